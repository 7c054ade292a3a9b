/*
 * Checks administrators' QoS rule entries, stages them and turns stored rules into ICLI "qos qce"
 * blocks. value_for_type is the shared core: it picks a check by rule type and returns the
 * normalised value, and both the setters and the block builder go through it, so a stored value is
 * checked again when it is sent. Each setter validates its text, changes the caller's rule and
 * hands it to store(). VLAN numbers are passed around as ascending lists because they are looked
 * up by binary search. Errors travel as a QosRuleInputError kind, while failed key reads throw
 * TaskAbort.
 */
#include "areas/qos.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <vector>

#include "areas/area_support.hpp"
#include "areas/port.hpp"
#include "db/config_db.hpp"
#include "logging/switch_log.hpp"
#include "sql/executor.hpp"
#include "tables/column_rules.hpp"
#include "tables/config_traits.hpp"
#include "text/text.hpp"
#include "text/unicode_case.hpp"
#include "text/values.hpp"

namespace quarvel::qos {

namespace {

using Kind = QosRuleInputError::Kind;

std::unexpected<QosRuleInputError> fail(Kind kind) {
  return std::unexpected(QosRuleInputError{kind});
}

// A plain decimal number 0 .. max (an optional sign, no blanks).
std::optional<int32_t> number(std::string_view text, int32_t max) {
  const auto value = helpers::parse_decimal<int32_t>(text);
  if (!value || *value < 0 || *value > max) return std::nullopt;
  return value;
}

// Empty parts are kept: "a::b" gives "a", "", "b", and an empty text gives one empty part. Callers
// can therefore count the parts to detect a missing or surplus separator.
std::vector<std::string_view> split(std::string_view text, char at) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(at, start);
    // Without a further separator `end` is npos, and npos - start still exceeds what is left, so
    // substr takes the rest.
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Takes lower-case digits only, as value_for_type folds its text first. More than 32 bits' worth
// of value makes from_chars report an error, which becomes nullopt rather than a wrapped number.
std::optional<uint32_t> hex_number(std::string_view text) {
  if (text.empty() || text.find_first_not_of("0123456789abcdef") != std::string_view::npos) {
    return std::nullopt;
  }
  uint32_t value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// A number or a range "a-b" (a <= b) of numbers 0 .. max.
std::optional<std::string> number_or_range(std::string_view v, int32_t max) {
  // Any "-" selects the range form, so a minus sign never reaches number() from here. The result
  // is rebuilt from the parsed numbers, giving one spelling per value.
  if (v.find('-') == std::string_view::npos) {
    const auto n = number(v, max);
    if (!n) return std::nullopt;
    return std::to_string(*n);
  }
  const auto parts = split(v, '-');
  // "10-20" gives two parts and passes; "1-2-3" gives three and is refused. Equal ends such as
  // "5-5" are allowed.
  if (parts.size() != 2) return std::nullopt;
  const auto first = number(parts[0], max);
  const auto last = number(parts[1], max);
  if (!first || !last || *last < *first) return std::nullopt;
  return std::to_string(*first) + "-" + std::to_string(*last);
}

std::optional<std::string> ether_type(std::string_view v) {
  // The prefix is mandatory: "88cc" is refused, "0x88cc" accepted. An "0x" further inside passes
  // this test but fails in hex_number, because "x" is no hex digit.
  if (v.find("0x") == std::string_view::npos) return std::nullopt;
  while (v.starts_with("0x")) v.remove_prefix(2);
  const auto value = hex_number(v);
  // Values below 0x600 are lengths in an Ethernet frame, not types; 0x86dd, the IPv6 type, is
  // excluded as well.
  if (!value || *value < 0x600 || *value > 0xffff || *value == 0x86dd) return std::nullopt;
  return "0x" + std::string(v);
}

// Six groups separated by colons, each at most 0xff. A single digit is enough for a group, so
// "2:5a:7c:ff:ff:ff" passes and keeps that spelling.
bool source_mac(std::string_view v) {
  const auto groups = split(v, ':');
  return groups.size() == 6 && std::ranges::all_of(groups, [](std::string_view g) {
           const auto value = hex_number(g);
           return value && *value <= 0xff;
         });
}

// `vlans` must be sorted ascending for the binary search. One unknown VLAN refuses the whole list;
// order and repeats are kept, so "3,1" stays "3,1" when both exist.
std::optional<std::string> vlan_list(std::string_view v, std::span<const int32_t> vlans) {
  std::string out;
  for (const auto part : split(v, ',')) {
    const auto id = helpers::parse_decimal<int32_t>(part);
    if (!id || !std::ranges::binary_search(vlans, *id)) return std::nullopt;
    if (!out.empty()) out += ',';
    out += std::to_string(*id);
  }
  return out;
}

// One to four dot-separated groups of one to three digits, each at most 255.
bool short_ipv4(std::string_view v) {
  const auto groups = split(v, '.');
  return groups.size() <= 4 && std::ranges::all_of(groups, [](std::string_view g) {
           // The digit test comes before parsing because parse_decimal also takes a sign, which
           // would let "+12" through. The fallback 256 makes a failed parse miss the limit.
           return !g.empty() && g.size() <= 3 &&
                  g.find_first_not_of("0123456789") == std::string_view::npos &&
                  helpers::parse_decimal<int>(g).value_or(256) <= 255;
         });
}

bool source_ip(std::string_view v) {
  const size_t slash = v.find('/');
  if (slash == std::string_view::npos) return short_ipv4(v);
  const std::string_view prefix = v.substr(slash + 1);
  return short_ipv4(v.substr(0, slash)) && !prefix.empty() && prefix.size() <= 2 &&
         prefix.find_first_not_of("0123456789") == std::string_view::npos &&
         helpers::parse_decimal<int>(prefix).value_or(33) <= 32;
}

// The fixed text between the interface part and the value of a rule line.
std::string_view icli_tail(std::string_view type) {
  // Entries are matched to kRuleTypes by position, so both arrays must be kept in the same order.
  // An unlisted type gives an empty tail.
  static constexpr std::array<std::string_view, 9> kTails{
      " action cos 0 frame-type etype ",
      " action cos 0 smac ",
      " action cos 0 frame-type ipv4 dscp ",
      " action cos 0 tag vid ",
      " action cos 0 tag pcp ",
      " action cos 0 frame-type ipv4 proto ",
      " action cos 0 frame-type ipv4 sip ",
      " action cos 0 frame-type ipv4 proto tcp dport ",
      " action cos 0 frame-type ipv4 proto udp dport ",
  };
  const auto it = std::ranges::find(kRuleTypes, type);
  return it == kRuleTypes.end() ? std::string_view() : kTails[it - kRuleTypes.begin()];
}

}  // namespace

std::string QosRuleInputError::to_string() const {
  switch (kind) {
    case Kind::InvalidType:
      return "Values <ether, source mac, dscp, vlan id, pcp, ip protocol, source ip, destination "
             "tcp port, destionation udp port>";
    case Kind::InvalidStoredType:
      return "An Invalid Qos Rule Type has been set, please delete this rule and select a valid "
             "type";
    case Kind::InvalidPortSelection:
      return "Port selection should be either \"all\" or a number between 1 and the port count";
    case Kind::PortOutOfRange:
      return "Port Number must higher than 0 and less than or equal to the port count";
    case Kind::QueueOutOfRange:
      return "Queue Number must be a number from 0 to 7";
    case Kind::SaveFailed:
      return "Error saving config";
    case Kind::TypeNotSet:
      return "Must set Qos type before entering a value";
    case Kind::EmptyValue:
      return "Qos Value must not be empty";
    case Kind::InvalidSourceIp:
      return "Source IP Qos Rule Value must be either IP address or network: examples "
             "192.168.1.1 or 192.168.1.0/24";
    case Kind::InvalidEtherType:
      return "Ether Qos Rule Value must be an hex value between <0x600-0xfff>, <0x801-0x86dc>, "
             "<0x86de-0xffff>";
    case Kind::InvalidSourceMac:
      return "Source MAC Qos Rule Value must be a MAC address of form XX:XX:XX:XX:XX:XX (for "
             "example 02:5A:7C:FF:FF:FF )";
    case Kind::InvalidDscp:
      return "DSCP Qos Rule Value must be a value from 0 to 63 or a range such as 10-20";
    case Kind::InvalidVlanId:
      return "Vlan Id Qos Rule Value be a valid vlan id or a command separated list of valid "
             "id's, example 1,2,3 if 1 2 and 3 are all valid vlans";
    case Kind::InvalidPcp:
      return "PCP Qos Rule Value be a a number from 0 to 7 or a range such as 1-3";
    case Kind::InvalidIpProtocol:
      return "IP Protocol Qos Rule Value be a a number from 0 to 255";
    case Kind::InvalidTcpPort:
      return "Destination TCP Port Qos Rule Value be a a number from 1 to 65535";
    case Kind::InvalidUdpPort:
      // Leaves the switch for the final return, which also gives a kind outside the enumeration a
      // text.
      break;
  }
  return "Destination UDP Port Qos Rule Value be a a number from 1 to 65535";
}

// Starts as an enabled, unapplied ETHER rule on all ports (port 0) with no value set here. Nothing
// is stored until a setter stages it.
QosRuleConfig new_rule(int32_t rule) {
  QosRuleConfig r;
  r.conf_mark_no = rule;
  r.port = 0;
  r.qos_type = "ETHER";
  r.queue = 0;
  r.enable = true;
  r.applied_status = 0;
  r.marked_delete = 0;
  return r;
}

QosResult<std::string> parse_type(std::string_view text) {
  std::string type = text::to_upper_unicode(text::trim_unicode(text));
  if (std::ranges::find(kRuleTypes, type) == kRuleTypes.end()) return fail(Kind::InvalidType);
  return type;
}

namespace {

// The port count is only asked for once the text is a positive number.
template <class CountPorts>
QosResult<int32_t> parse_port_with(std::string_view text, const CountPorts& count_ports) {
  const std::string_view trimmed = text::trim_unicode(text);
  // Port 0 is the stored form of "all". Typing 0 does not select it: that number is below 1 and
  // gives PortOutOfRange.
  if (text::to_upper_unicode(trimmed) == "ALL") return 0;
  const auto port = helpers::parse_decimal<int32_t>(trimmed);
  if (!port) return fail(Kind::InvalidPortSelection);
  // The order matters: for a number below 1 the short circuit skips count_ports(), which in the
  // database overload opens a connection.
  if (*port < 1 || *port > count_ports()) return fail(Kind::PortOutOfRange);
  return *port;
}

}  // namespace

QosResult<int32_t> parse_port(std::string_view text, int32_t port_count) {
  return parse_port_with(text, [&] { return port_count; });
}

QosResult<int32_t> parse_port(std::string_view text) {
  return parse_port_with(text, [] {
    auto db = storage::open_config_db(false);
    return port::port_count(db);
  });
}

// Returns the text to store, or the error kind belonging to the type. `type` must be spelled as in
// kRuleTypes, which parse_type ensures; `vlans` must be ascending and matters only for "VLAN ID".
QosResult<std::string> value_for_type(std::string_view type, std::string_view value,
                                      std::span<const int32_t> vlans) {
  // Every accepted value is ASCII and no other character lower-cases into one that a
  // value accepts, so ASCII folding decides exactly as full folding would.
  const std::string v = text::ascii_lower(text::trim_unicode(value));
  if (v.empty()) return fail(Kind::EmptyValue);
  const auto result = [&](std::optional<std::string> ok, Kind kind) -> QosResult<std::string> {
    if (!ok) return fail(kind);
    return *std::move(ok);
  };
  // number() already limits the value to 0 .. high; the extra test is for ranges that start above
  // 0.
  const auto in_range = [&](int32_t low, int32_t high) -> std::optional<std::string> {
    const auto n = number(v, high);
    if (!n || *n < low) return std::nullopt;
    return std::to_string(*n);
  };
  if (type == "ETHER") return result(ether_type(v), Kind::InvalidEtherType);
  if (type == "SOURCE MAC")
    return result(source_mac(v) ? std::optional(v) : std::nullopt, Kind::InvalidSourceMac);
  if (type == "DSCP") {
    return result(number_or_range(v, column_rules::kQosDscp.high), Kind::InvalidDscp);
  }
  if (type == "VLAN ID") return result(vlan_list(v, vlans), Kind::InvalidVlanId);
  if (type == "PCP")
    return result(number_or_range(v, column_rules::kQosPcp.high), Kind::InvalidPcp);
  if (type == "IP PROTOCOL") {
    return result(in_range(column_rules::kQosIpProtocol.low, column_rules::kQosIpProtocol.high),
                  Kind::InvalidIpProtocol);
  }
  if (type == "SOURCE IP")
    return result(source_ip(v) ? std::optional(v) : std::nullopt, Kind::InvalidSourceIp);
  const auto ip_port = [&] {
    return in_range(column_rules::kIpPort.low, column_rules::kIpPort.high);
  };
  if (type == "DESTINATION TCP PORT") return result(ip_port(), Kind::InvalidTcpPort);
  if (type == "DESTINATION UDP PORT") return result(ip_port(), Kind::InvalidUdpPort);
  // Reached when a stored row holds a type outside the list. The separate kind tells the
  // administrator to delete the rule, whereas InvalidType answers a mistyped entry.
  return fail(Kind::InvalidStoredType);
}

QosResult<void> check_rule(const QosRuleConfig& rule, std::span<const int32_t> vlans,
                           int32_t port_count) {
  // The checks run in a fixed order and the first failure is reported. Type comes before value
  // because the type decides how the value is read.
  if (std::ranges::find(kRuleTypes, rule.qos_type) == kRuleTypes.end())
    return fail(Kind::InvalidType);
  if (rule.port < 0 || rule.port > port_count) return fail(Kind::PortOutOfRange);
  if (!column_rules::kQosQueue.allows(rule.queue)) return fail(Kind::QueueOutOfRange);
  // Only the verdict is used; the normalised text is dropped and rule.value stays as given.
  // append_rule_block normalises it again when building the line.
  if (const auto value = value_for_type(rule.qos_type, rule.value, vlans); !value) {
    return std::unexpected(value.error());
  }
  return {};
}

namespace {

void append_rule_block(IcliLines& lines, const QosRuleConfig& row, std::span<const int32_t> vlans,
                       const port::InterfaceNames& names) {
  // A staged deletion removes the rule, whatever its last content.
  if (row.marked_delete == 1 || !row.enable) {
    // A disabled rule takes this path too: rule 7 gives "conf t", "no qos qce 7", "end". Since it
    // precedes the value checks, an unusable value cannot block a removal.
    lines.push_back("conf t");
    lines.push_back("no qos qce ", row.conf_mark_no);
    lines.push_back("end");
    return;
  }
  // Tested ahead of value_for_type so that this case is logged; other refused values are skipped
  // without a log entry.
  if (text::has_control_char(row.value)) {
    // Writers refuse such a value; one that came in another way is left out.
    (void)logging::log_event(logging::log_file_path(),
                             "APPLY QOSRULE " + std::to_string(row.conf_mark_no),
                             "rule left out, its value holds a control character");
    return;
  }
  // The row's own type decides, so the line and its check always agree.
  auto value = value_for_type(row.qos_type, row.value, vlans);
  // Returns before "conf t" is added, so a refused rule leaves no half-open block. This happens,
  // for instance, when a listed VLAN is not among `vlans`.
  if (!value) return;
  // Stored with colons, sent with dashes: "02:5a:7c:ff:ff:ff" becomes "02-5a-7c-ff-ff-ff". It has
  // to follow the check, which splits at colons.
  if (row.qos_type == "SOURCE MAC") std::ranges::replace(*value, ':', '-');
  const auto tail = icli_tail(row.qos_type);
  lines.push_back("conf t");
  if (row.port == 0) {
    // Rule 3 for all ports with DSCP "10-20" becomes "qos qce 3 int * action cos 0 frame-type ipv4
    // dscp 10-20".
    lines.push_back("qos qce ", row.conf_mark_no, " int *", tail, *value);
  } else {
    lines.push_back("qos qce ", row.conf_mark_no, ' ', names(row.port), tail, *value);
  }
  lines.push_back("end");
}

}  // namespace

IcliLines rule_block(const QosRuleConfig& row, std::span<const int32_t> vlans,
                     const port::InterfaceNames& names) {
  IcliLines lines;
  append_rule_block(lines, row, vlans, names);
  return lines;
}

// ---- On the database -------------------------------------------------------------

namespace {

using Rules = MultiRowConfig<QosRuleConfig>;

// Every key of a list table (staged or applied), ascending. A check cannot answer
// without them, so a failed read ends the running task.
template <class R>
std::vector<int32_t> keys_or_abort(storage::ConfigDb& db) {
  auto rows = config_traits::all_rows<R>(db);
  if (!rows) {
    throw TaskAbort("Reading " + std::string(R::kTable) + " failed: " + rows.error().to_string());
  }
  std::vector<int32_t> keys;
  keys.reserve(rows->size());
  for (const auto& row : *rows) keys.push_back(row.conf_mark_no);
  // Sorting serves both the duplicate removal, as a key can have a staged and an applied row, and
  // the callers' binary searches.
  std::ranges::sort(keys);
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// The rule may have been loaded from an applied row, so its row id and status are reset before
// staging. The caller's object keeps these changes, and the setter's new field, even when saving
// fails.
QosResult<void> store(QosRuleConfig& rule, storage::ConfigDb& db) {
  rule.id.reset();
  rule.applied_status = 0;
  if (!Rules::stage(db, rule)) return fail(Kind::SaveFailed);
  return {};
}

}  // namespace

QosRuleConfig staged_or_new(int32_t rule) {
  // A staged row wins over the applied one, so successive edits build on each other instead of
  // restarting from the applied state.
  if (auto staged = Rules::load_staged_or_applied(true, rule)) return *std::move(staged);
  if (auto applied = Rules::load_staged_or_applied(false, rule)) return *std::move(applied);
  return new_rule(rule);
}

QosResult<std::string> check_value(storage::ConfigDb& db, int32_t rule, std::string_view value) {
  if (text::trim_unicode(value).empty()) return fail(Kind::EmptyValue);
  const std::string type = staged_or_new(rule).qos_type;
  // A rule without any row still gets type "ETHER" from new_rule, so the type alone cannot show
  // whether one was chosen; the key lookup can.
  if (!std::ranges::binary_search(keys_or_abort<QosRuleConfig>(db), rule)) {
    return fail(Kind::TypeNotSet);
  }
  return value_for_type(type, value, keys_or_abort<VlanConfig>(db));
}

QosResult<void> set_type(QosRuleConfig& rule, storage::ConfigDb& db, std::string text) {
  auto type = parse_type(text);
  if (!type) return std::unexpected(type.error());
  rule.qos_type = *std::move(type);
  return store(rule, db);
}

QosResult<void> set_value(QosRuleConfig& rule, storage::ConfigDb& db, std::string text) {
  // The value is checked against the type held in the database, not rule.qos_type, so a type
  // changed only in the caller's object has no effect here.
  auto value = check_value(db, rule.conf_mark_no, text);
  if (!value) return std::unexpected(value.error());
  rule.value = *std::move(value);
  return store(rule, db);
}

QosResult<void> set_port(QosRuleConfig& rule, storage::ConfigDb& db, std::string text) {
  const auto port = parse_port(text);
  if (!port) return std::unexpected(port.error());
  rule.port = *port;
  return store(rule, db);
}

QosResult<void> set_queue(QosRuleConfig& rule, storage::ConfigDb& db, uint32_t queue) {
  // The range is checked before the cast to the signed field.
  if (!column_rules::kQosQueue.allows(queue)) return fail(Kind::QueueOutOfRange);
  rule.queue = static_cast<int32_t>(queue);
  return store(rule, db);
}

IcliLines apply_icli(storage::ConfigDb& db, bool boot) {
  // Every rule's newest row of the state to send, in one read.
  auto rows = Rules::state_rows(db, !boot);
  if (!rows || rows->empty()) return {};
  const std::vector<int32_t> vlans = MultiRowConfig<VlanConfig>::mark_nos(db);
  const auto names = port::interface_names(db);
  IcliLines lines;
  // Reduces the rows to the newest of each rule, so an older row cannot send a second, conflicting
  // block.
  const auto newest = area_support::newest_per_key(*std::move(rows));
  // A block has at most three lines.
  lines.reserve(3 * newest.size());
  for (const auto& row : newest) append_rule_block(lines, row, vlans, names);
  return lines;
}

}  // namespace quarvel::qos
