/*
 * Checks port settings and turns stored port rows into ICLI blocks. On the way in, the parse
 * functions bring typed text into its stored spelling, and the record check runs the same
 * functions to see that a row already has it. On the way out, the table builder collects the rows
 * to send, the applied rows that tell which ports sit in an SFP cage, and the spanning-tree
 * switch, then writes one block per port. Interface names depend on the cage number first and on
 * the switch model only for copper ports.
 */
#include "areas/port.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "areas/area_support.hpp"
#include "batch/line_guard.hpp"
#include "logging/switch_log.hpp"
#include "tables/column_rules.hpp"
#include "tables/config_traits.hpp"
#include "text/text.hpp"
#include "text/values.hpp"

namespace quarvel::port {

namespace {

bool is_rate_suffix(char c) {
  return c == 'K' || c == 'M' || c == 'G' || c == 'k' || c == 'm' || c == 'g';
}

// Returns the upper-case spelling that is stored, so " passive " becomes "PASSIVE". The words
// passed in must be upper case themselves, or they could never match.
std::expected<std::string, PortInputError> one_of(std::string_view text,
                                                  std::initializer_list<std::string_view> words,
                                                  PortInputError::Kind kind) {
  std::string upper = text::ascii_upper(text::trim(text));
  if (std::find(words.begin(), words.end(), upper) == words.end()) {
    return std::unexpected(PortInputError{kind});
  }
  return upper;
}

}  // namespace

// The words and limits are in the form check_config demands, so a new row passes that check
// unchanged. A rate of 0 means no limit, and an SFP number of 0 means a copper port.
PortConfig new_config(int32_t port) {
  PortConfig c;
  c.conf_mark_no = port;
  c.name = "Port " + std::to_string(port);
  c.enable = true;
  c.link = "AUTO";
  c.poe = "OFF";
  c.flow_control = "NONE";
  c.mtu = 1528;
  c.tx_limit = 0;
  c.rx_limit = 0;
  c.stp = true;
  c.stp_priority = 128;
  c.stp_path_cost = "AUTO";
  c.stats = true;
  c.isolation = false;
  c.dhcp_snooping = false;
  c.shutdown = false;
  c.updated_sfp2 = true;
  c.qos_sched = "STRICT";
  c.poe_smart = true;
  c.lag_enable = false;
  c.lag_priority = 32768;
  c.lag_timeout = "FAST";
  c.lag_role = "ACTIVE";
  c.lag_key = 0;
  c.bounce = 1;
  c.sfp_no = 0;
  c.applied_status = 0;
  c.marked_delete = 0;
  return c;
}

bool is_valid_rate_limit(std::string_view rate) {
  if (rate.empty()) return false;
  // In front of a suffix only a whole number is accepted, so "1.5M" is refused here. Text without
  // a suffix is left to the size parser.
  if (is_rate_suffix(rate.back()) &&
      !helpers::parse_decimal<int32_t>(rate.substr(0, rate.size() - 1))) {
    return false;
  }
  // The stored value is the size in K (integer division), 1 .. kMaxRateLimit; the
  // unsigned difference also refuses every size below 1024.
  const auto exact = helpers::parse_size_exact(rate);
  if (!exact) return false;
  const auto size = static_cast<uint64_t>(*exact);
  // Widened before the multiplication, so the product is computed in 64 bits.
  constexpr uint64_t kSpan = static_cast<uint64_t>(kMaxRateLimit) * 1024;
  // One comparison covers both ends. Size 1023 wraps round to a huge number and fails, and 1024
  // gives 0 and passes. The largest size that passes is kMaxRateLimit * 1024 + 1023, which still
  // divides down to kMaxRateLimit.
  return size - 1024 < kSpan;
}

// Translates the stored link word into the switch's speed and duplex words. "auto-1g" is an
// internal marker that append_port_block turns into a speed list; it is not sent itself. The views
// point at constants and stay valid after the call.
std::pair<std::string_view, std::string_view> speed_duplex(std::string_view link) {
  struct Row {
    std::string_view link, speed, duplex;
  };
  static constexpr std::array<Row, 13> kTable{{
      {"AUTO", "auto", "full"},
      {"10M-H", "10", "half"},
      {"10M-F", "10", "full"},
      {"10M-AUTO", "10", "auto"},
      {"100M-H", "100", "half"},
      {"100M-F", "100", "full"},
      {"100M-AUTO", "100", "auto"},
      {"1G", "1000", "auto"},
      {"1G-H", "1000", "half"},
      {"1G-F", "1000", "full"},
      {"1G-AUTO", "auto-1g", "auto"},
      {"2.5G", "2500", "auto"},
      {"10G", "10g", "auto"},
  }};
  for (const auto& row : kTable) {
    if (row.link == link) return {row.speed, row.duplex};
  }
  // A link word that is not in the table falls back to plain autonegotiation, which
  // append_port_block writes as "speed auto".
  return {"auto", "auto"};
}

// The cage number replaces the port number: port 9 in cage 1 is "int 10GigabitEthernet 1/1", while
// copper port 3 is "int GigabitEthernet 1/3".
std::string interface_line(int32_t port, int32_t sfp_no, bool copper_2g5) {
  if (sfp_no != 0) return "int 10GigabitEthernet 1/" + std::to_string(sfp_no);
  return (copper_2g5 ? "int 2.5GigabitEthernet 1/" : "int GigabitEthernet 1/") +
         std::to_string(port);
}

InterfaceNames::InterfaceNames(std::vector<std::pair<int32_t, int32_t>> sfp_by_port,
                               switch_access::ModelResult<bool> copper_2g5)
    : sfp_by_port_(std::move(sfp_by_port)), copper_2g5_(std::move(copper_2g5)) {
  // The lookup below is a binary search and needs the pairs in port order.
  std::ranges::sort(sfp_by_port_);
}

std::string InterfaceNames::operator()(int32_t port) const {
  // INT32_MIN sorts before any real cage number, so the search lands on the first pair of this
  // port. A port without a pair counts as copper.
  const auto it =
      std::ranges::lower_bound(sfp_by_port_, std::pair<int32_t, int32_t>{port, INT32_MIN});
  const int32_t sfp_no = (it != sfp_by_port_.end() && it->first == port) ? it->second : 0;
  // The model matters for copper ports alone, so an unknown model is not logged for an SFP port.
  // The flag limits the message to one per object, however many ports are named.
  if (sfp_no == 0 && !copper_2g5_ && !model_logged_) {
    model_logged_ = true;
    // Nothing more to do when even the log cannot be written: the name stays 1G.
    (void)logging::log_event(logging::log_file_path(), "PORT-UTILS",
                             "unable to parse model type, defaulting to 1G");
  }
  return interface_line(port, sfp_no, copper_2g5_.value_or(false));
}

// Prefers the modes the switch reports for this port and falls back to the general list when they
// cannot be had.
std::vector<std::string> poe_modes(uint32_t port) {
  if (auto modes = switch_access::poe_modes_for_port(port)) return std::move(*modes);
  return {column_rules::kPoeModes.begin(), column_rules::kPoeModes.end()};
}

std::string AllowedVlansError::to_string() const {
  if (kind == Kind::NoSuchVlan) return "Vlan " + std::to_string(vlan) + " does not exist";
  return "Enter a comma delimited set of vlans (example: 1,3,5 )";
}

// `known` must be sorted in ascending order, because it is searched by halves. Checking stops at
// the first bad piece: with VLANs 1 and 3 known, "1,7" reports VLAN 7. An empty or blank list is
// accepted.
std::expected<void, AllowedVlansError> check_allowed_vlans(std::string_view list,
                                                           std::span<const int32_t> known) {
  const std::string_view trimmed = text::trim(list);
  if (trimmed.empty()) return {};
  for (std::string_view piece : area_support::split(trimmed, ',')) {
    const auto vlan = helpers::parse_decimal<int32_t>(piece);
    if (!vlan) return std::unexpected(AllowedVlansError{AllowedVlansError::Kind::NotAList});
    if (!std::ranges::binary_search(known, *vlan)) {
      return std::unexpected(AllowedVlansError{AllowedVlansError::Kind::NoSuchVlan, *vlan});
    }
  }
  return {};
}

std::string PortInputError::to_string() const {
  switch (kind) {
    case Kind::InvalidRateLimit:
      return "Set limit, can enter values such as 10K, 10M, 10G, etc, must be greater than "
             "1024kbps";
    case Kind::InvalidPathCost:
      return "Choose between <1-200000000,auto>";
    case Kind::InvalidLagRole:
      return "Choose between <active, passive, static>";
    case Kind::InvalidLagTimeout:
      // Leaves the switch for the last return, which also gives the function a result on every
      // path.
      break;
  }
  return "Choose between <fast,slow>";
}

// The text is checked first, so the division works on a size known to be in range. Division drops
// the remainder: a size of 2047 is stored as 1.
std::expected<int64_t, PortInputError> parse_rate_limit(std::string_view text) {
  const std::string_view rate = text::trim(text);
  if (!is_valid_rate_limit(rate)) {
    return std::unexpected(PortInputError{PortInputError::Kind::InvalidRateLimit});
  }
  return helpers::parse_size(rate) / 1024;
}

std::expected<std::string, PortInputError> parse_path_cost(std::string_view text) {
  const std::string_view cost = text::trim(text);
  if (text::iequals(cost, "AUTO")) return std::string("AUTO");
  const auto value = helpers::parse_decimal<int64_t>(cost);
  if (!value || !column_rules::kPathCost.allows(*value)) {
    return std::unexpected(PortInputError{PortInputError::Kind::InvalidPathCost});
  }
  // Written back from the number, so that equal costs are stored with the same text.
  return std::to_string(*value);
}

std::expected<std::string, PortInputError> parse_lag_role(std::string_view text) {
  return one_of(text, {"ACTIVE", "PASSIVE", "STATIC"}, PortInputError::Kind::InvalidLagRole);
}

std::expected<std::string, PortInputError> parse_lag_timeout(std::string_view text) {
  return one_of(text, {"FAST", "SLOW"}, PortInputError::Kind::InvalidLagTimeout);
}

// Unlike the parse functions, which correct spelling, this accepts a row only if its text is
// already in stored form. Fields are tested in a fixed order and the first failure is reported.
std::expected<void, PortInputError> check_config(const PortConfig& config) {
  using Kind = PortInputError::Kind;
  // Parsing must succeed and change nothing: "auto" parses to "AUTO", differs from what is stored,
  // and is refused.
  const auto stored_form = [](const auto& parsed, std::string_view stored) {
    return parsed && *parsed == stored;
  };
  for (const int64_t rate : {config.tx_limit, config.rx_limit}) {
    // Zero is allowed here although parse_rate_limit refuses it, because a stored 0 is how a port
    // has no limit.
    if (rate < 0 || rate > kMaxRateLimit)
      return std::unexpected(PortInputError{Kind::InvalidRateLimit});
  }
  if (!stored_form(parse_path_cost(config.stp_path_cost), config.stp_path_cost)) {
    return std::unexpected(PortInputError{Kind::InvalidPathCost});
  }
  if (!stored_form(parse_lag_role(config.lag_role), config.lag_role)) {
    return std::unexpected(PortInputError{Kind::InvalidLagRole});
  }
  if (!stored_form(parse_lag_timeout(config.lag_timeout), config.lag_timeout)) {
    return std::unexpected(PortInputError{Kind::InvalidLagTimeout});
  }
  return {};
}

namespace {

// Writes one complete block, from entering configuration mode to leaving it. Nearly every setting
// is sent in its "on" or its "off" form, so that a value from an earlier apply does not survive on
// the switch.
void append_port_block(IcliLines& lines, const PortConfig& row, std::string_view interface,
                       bool stp_on) {
  lines.push_back("conf t");
  lines.push_back(interface);
  // A disabled port gets just these four lines; its other settings are sent once it is enabled
  // again.
  if (!row.enable) {
    lines.push_back("shutdown");
    lines.push_back("end");
    return;
  }
  lines.push_back("mtu ", row.mtu);
  const auto [speed, duplex] = speed_duplex(row.link);
  const bool copper = row.sfp_no == 0;
  if (speed == "auto-1g") {
    // "1G-AUTO" ends here: autonegotiation, but with the offered speeds spelled out.
    lines.push_back("speed auto 10 100 1000");
  } else if (speed == "auto") {
    if (duplex == "half" && copper) {
      lines.push_back("speed auto no-fdx");
    } else if (duplex == "full" && copper) {
      // The stored "AUTO" on a copper port ends here, with half duplex ruled out. On an SFP port
      // the same word gives plain "speed auto".
      lines.push_back("speed auto no-hdx");
    } else {
      lines.push_back("speed auto");
    }
  } else {
    lines.push_back("speed ", speed);
    // "100M-F" gives "speed 100" and "duplex full"; "1G" has duplex "auto" and gives the speed
    // line alone.
    if (duplex != "auto") lines.push_back("duplex ", duplex);
  }
  if (row.tx_limit != 0) {
    lines.push_back("qos shaper ", row.tx_limit);
  } else {
    lines.push_back("no qos shaper");
  }
  if (row.rx_limit != 0) {
    lines.push_back("qos policer ", row.rx_limit);
  } else {
    lines.push_back("no qos policer");
  }
  lines.push_back(row.flow_control == "NONE" ? "flowcontrol off" : "flowcontrol on");
  lines.push_back(row.isolation ? "pvlan isolation" : "no pvlan isolation");
  // Spanning tree runs on the port only if both the switch-wide setting and the port's own flag
  // are on.
  append_stp_lines(lines, row, stp_on && row.stp);
  // Old membership is cleared before a new one is set, so a port that moves from group 2 to group
  // 3 does not stay in both.
  lines.push_back("no lacp");
  static constexpr std::string_view kNoGroups[] = {
      "no aggregation group 1", "no aggregation group 2", "no aggregation group 3",
      "no aggregation group 4", "no aggregation group 5", "no aggregation group 6",
      "no aggregation group 7"};
  for (const auto group : kNoGroups) lines.push_back(group);
  if (row.lag_enable) {
    // A static group runs without LACP, so the port keeps the "no lacp" sent above and its
    // priority and timeout are not sent.
    if (row.lag_role == "STATIC") {
      lines.push_back("aggregation group ", row.lag_key, " mode on");
    } else {
      lines.push_back("aggregation group ", row.lag_key, " mode ", text::ascii_lower(row.lag_role));
      lines.push_back("lacp");
      lines.push_back("lacp port-priority ", row.lag_priority);
      lines.push_back("lacp timeout ", text::ascii_lower(row.lag_timeout));
    }
  }
  // Needed even for a port that was never down in the stored rows, since it undoes a "shutdown"
  // from an earlier block.
  lines.push_back("no shutdown");
  lines.push_back("end");
}

}  // namespace

// Adds lines for the interface already selected; the caller supplies "conf t", the interface line
// and "end". The cost is stored as "AUTO" or a number and the switch takes it in lower case.
void append_stp_lines(IcliLines& lines, const PortConfig& row, bool on) {
  if (!on) {
    lines.push_back("no spanning-tree");
    return;
  }
  lines.push_back("spanning-tree");
  lines.push_back("spanning-tree mst 0 cost ", text::ascii_lower(row.stp_path_cost));
  lines.push_back("spanning-tree mst 0 port-priority ", row.stp_priority);
}

IcliLines port_block(const PortConfig& row, std::string_view interface, bool stp_on) {
  IcliLines lines;
  append_port_block(lines, row, interface, stp_on);
  return lines;
}

IcliLines build_lines(std::span<const PortConfig> rows, bool stp_on, const InterfaceNames& names) {
  IcliLines lines;
  // An estimate, not a limit: a plain port with spanning tree takes 21 lines, and one with LACP
  // and a fixed duplex 26.
  lines.reserve(rows.size() * 24);
  for (const auto& row : rows) {
    // Marks where this port's lines begin, so the guard looks at them alone and logs under the
    // right port number.
    const std::size_t first = lines.size();
    append_port_block(lines, row, names(row.conf_mark_no), stp_on);
    line_guard::drop_unsafe_lines(lines, "APPLY PORT " + std::to_string(row.conf_mark_no), first);
  }
  return lines;
}

namespace {

using Ports = MultiRowConfig<PortConfig>;
using Rows = std::vector<PortConfig>;

// A port's SFP cage from its newest applied row; 0 (copper) without one.
int32_t applied_sfp_no(std::optional<PortConfig> row) { return row ? row->sfp_no : 0; }

std::string name_from(int32_t port, int32_t sfp_no) {
  // An SFP cage is named without asking for the model.
  if (sfp_no != 0) return interface_line(port, sfp_no, true);
  // The empty list makes the lookup treat the port as copper, which is right here because its cage
  // number is 0.
  return InterfaceNames({}, switch_access::model_is_zp8())(port);
}

}  // namespace

// Asks for the model once for the whole set of ports. The span should hold one row per port, as
// newest_per_key delivers it.
InterfaceNames interface_names(std::span<const PortConfig> newest_applied) {
  std::vector<std::pair<int32_t, int32_t>> sfp_by_port;
  sfp_by_port.reserve(newest_applied.size());
  for (const auto& row : newest_applied) sfp_by_port.emplace_back(row.conf_mark_no, row.sfp_no);
  return InterfaceNames(std::move(sfp_by_port), switch_access::model_is_zp8());
}

InterfaceNames interface_names(storage::ConfigDb& db) {
  // If the applied rows cannot be read, the list is empty and each port is named as copper.
  return interface_names(area_support::newest_per_key(Ports::list_applied(db).value_or(Rows{})));
}

std::string interface_name(int32_t port) {
  return name_from(port, applied_sfp_no(Ports::load_staged_or_applied(false, port)));
}

std::string interface_name(storage::ConfigDb& db, int32_t port) {
  return name_from(port, applied_sfp_no(Ports::load_staged_or_applied(db, false, port)));
}

std::expected<int32_t, sql::DbError> count_ports(storage::ConfigDb& db) {
  auto rows = Ports::state_rows(db, false);
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<int32_t> ports;
  ports.reserve(rows->size());
  for (const auto& row : *rows) ports.push_back(row.conf_mark_no);
  // unique removes neighbours only, so the sort must come first: 2,1,2 becomes 1,2,2 and counts as
  // 2 ports.
  std::ranges::sort(ports);
  return static_cast<int32_t>(
      std::ranges::distance(ports.begin(), std::unique(ports.begin(), ports.end())));
}

// For callers that cannot go on without the number: a database error becomes an exception instead
// of a count of 0.
int32_t port_count(storage::ConfigDb& db) {
  auto count = count_ports(db);
  if (!count) throw TaskAbort("Counting the ports failed: " + count.error().to_string());
  return *count;
}

// Outside boot only staged ports are sent, and with nothing staged the function ends before it
// reads the applied rows or the model. At boot every applied port is sent.
IcliLines apply_icli(storage::ConfigDb& db, bool boot) {
  Rows rows;
  if (!boot) {
    std::vector<int32_t> keys = Ports::staged_mark_nos(db);
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    rows.reserve(keys.size());
    for (const int32_t key : keys) {
      // A row that went between the key list and this read (another apply or a
      // discard) has nothing left to send.
      if (auto row = Ports::load_staged_or_applied(db, true, key)) rows.push_back(*std::move(row));
    }
    if (rows.empty()) return {};
  }
  // At boot the applied rows are both what is sent and what names the ports: one read.
  const Rows applied = area_support::newest_per_key(Ports::list_applied(db).value_or(Rows{}));
  if (boot) rows = applied;
  if (rows.empty()) return {};

  // The spanning-tree switch: staged, else applied; on when the table has no row.
  std::optional<STPConfig> stp = SingleRowConfig<STPConfig>::load_staged_or_applied(db, !boot);
  // At boot the first load has already read the applied row, so a second try would find nothing
  // new.
  if (!stp && !boot) stp = SingleRowConfig<STPConfig>::load_staged_or_applied(db, false);
  const bool stp_on = !stp || stp->enable;
  return build_lines(rows, stp_on, interface_names(applied));
}

}  // namespace quarvel::port
