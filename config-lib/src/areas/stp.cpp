/*
 * Checks, edits and stages spanning-tree settings and builds the ICLI lines that carry them to the
 * switch. The bridge is one row. An instance keeps its port costs and priorities as two
 * comma-separated lists, where position n, counted from 1, belongs to port n. The setters parse a
 * text, replace one list entry and stage the whole instance as a new row. The apply functions
 * later read the rows, look up the port names and append the lines, which pass the line guard
 * before they are returned.
 */
#include "areas/stp.hpp"

#include <algorithm>

#include "areas/port.hpp"
#include "batch/line_guard.hpp"
#include "tables/column_rules.hpp"
#include "tables/config_traits.hpp"
#include "text/text.hpp"
#include "text/values.hpp"

namespace quarvel::stp {

namespace {

constexpr std::string_view kBridgeTag = "APPLY STP";
constexpr std::string_view kMstiTag = "APPLY STPMSTI";

std::string join(const std::vector<std::string_view>& pieces) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i != 0) out += ',';
    out += pieces[i];
  }
  return out;
}

// "<port> <value>" split at single blanks after trimming: exactly two pieces.
std::optional<std::pair<std::string_view, std::string_view>> two_words(std::string_view text) {
  // Only the ends are trimmed, so "3  128" with two blanks inside splits into three pieces, the
  // middle one empty, and is refused.
  const auto pieces = area_support::split(text::trim(text), ' ');
  if (pieces.size() != 2) return std::nullopt;
  return std::pair{pieces[0], pieces[1]};
}

// The checked value is only passed through to the result. A port below 1 is refused before
// port_count runs, which may cost a database read.
std::expected<std::pair<int32_t, int32_t>, MstiPortValueError> check_port(
    std::string_view port_text, int32_t value, const PortCount& port_count) {
  using Kind = MstiPortValueError::Kind;
  const auto port = helpers::parse_decimal<int32_t>(port_text);
  if (!port) return std::unexpected(MstiPortValueError{Kind::PortNotNumber});
  if (*port < 1 || *port > port_count()) {
    return std::unexpected(MstiPortValueError{Kind::PortOutOfRange});
  }
  return std::pair{*port, value};
}

std::optional<int32_t> path_cost_value(std::string_view text) {
  // The word becomes 0, which path_cost_item turns back into "AUTO" when the entry is stored.
  if (text::iequals(text, "AUTO")) return 0;
  const auto cost = helpers::parse_decimal<int32_t>(text);
  if (!cost || !column_rules::kPathCost.allows(*cost)) return std::nullopt;
  return cost;
}

}  // namespace

STPConfig default_config() {
  STPConfig c;
  c.enable = true;
  c.forward_delay = 15;
  c.hello_time = 2;
  c.max_age = 20;
  c.priority = 32768;
  c.version = "RSTP";
  c.lag_enable = true;
  c.cist_revision = 0;
  return c;
}

bool port_step_needed(const STPConfig& config, const std::optional<STPConfig>& applied, bool boot) {
  if (boot) return false;
  // Only the on/off switch counts. A new timer or version alone does not send the port lines
  // again, because those lines depend on the bridge through this switch only.
  return !applied || applied->enable != config.enable;
}

IcliLines icli_lines(const STPConfig& config, const std::vector<NamedPort>& ports) {
  IcliLines lines{"conf t"};
  // A bridge that is off gets no mode or timer lines, but the aggregation block and the ports
  // still follow, so that spanning tree is turned off there too.
  if (config.enable) {
    lines.push_back("spanning-tree mode ", text::ascii_lower(config.version));
    lines.push_back("spanning-tree mst max-age ", config.max_age);
    lines.push_back("spanning-tree mst hello-time ", config.hello_time);
    lines.push_back("spanning-tree mst forward-time ", config.forward_delay);
    lines.push_back("spanning-tree mst 0 priority ", config.priority);
  }
  lines.push_back("spanning-tree aggregation");
  // The bridge switch overrides lag_enable here, just as it overrides each port's own setting in
  // the loop below.
  lines.push_back(config.enable && config.lag_enable ? "spanning-tree" : "no spanning-tree");
  lines.push_back("exit");
  for (const auto& [interface, row] : ports) {
    lines.push_back(interface);
    port::append_stp_lines(lines, row, config.enable && row.stp);
  }
  lines.push_back("end");
  // Runs after everything has been added, so that the version text, the interface names and the
  // port lines are all covered.
  line_guard::drop_unsafe_lines(lines, kBridgeTag);
  return lines;
}

std::string StpValueError::to_string() const {
  switch (kind) {
    case Kind::InvalidVersion:
      break;
  }
  return "Enter a value between STP, RSTP, or MSTP";
}

std::expected<void, StpValueError> check_version(std::string_view version) {
  for (std::string_view known : {"STP", "RSTP", "MSTP"}) {
    if (text::iequals(version, known)) return {};
  }
  return std::unexpected(StpValueError{StpValueError::Kind::InvalidVersion});
}

// UpdateFailed leaves the switch for the shared text at the end. The switch has no default label,
// so a compiler that warns about unhandled enum values points out a kind added later.
std::string MstiVlanListError::to_string() const {
  switch (kind) {
    case Kind::VlanNotFound:
      return "Vlan " + std::to_string(vlan) + " does not exist";
    case Kind::InvalidList:
      return "Input must be a comma separated list of vlans (example:  1,2,3,4 ) or a single "
             "vlan (example 5 )";
    case Kind::UpdateFailed:
      break;
  }
  return "Updating config failed";
}

std::string MstiPortValueError::to_string() const {
  switch (kind) {
    case Kind::PriorityInputFormat:
      return "Enter port number followed by a space and then the priority (example: \"3 "
             "32768\")";
    case Kind::PathCostInputFormat:
      return "Enter port number followed by a space and then the path_cost (example: \"3 "
             "auto\")";
    case Kind::PortOutOfRange:
      return "Port must be greater than or equal to 1 and less than or equal to the total port "
             "count";
    case Kind::PortNotNumber:
      return "Port must be a number";
    case Kind::InvalidPriority:
      return "valid priorities: "
             "<0,4096,8192,12288,16384,20480,24576,28672,32768,36864,40960,45056,49152,53248,"
             "57344,61440>";
    case Kind::InvalidPathCost:
      return "valid path_costs: <1-200000000,auto>";
    case Kind::UpdateFailed:
      break;
  }
  return "Updating config failed";
}

// Three ports give priorities "128,128,128" and costs "0,0,0". Both lists must keep one entry per
// port, since later edits and the line builder find a port by its position alone. A count of 0
// leaves both lists as they were created.
STPMstiConfig msti_config_for_ports(int32_t number, int64_t port_count) {
  STPMstiConfig c;
  c.conf_mark_no = number;
  for (int64_t i = 0; i < port_count; ++i) {
    if (i != 0) {
      c.priorities += ',';
      c.path_costs += ',';
    }
    c.priorities += "128";
    c.path_costs += '0';
  }
  return c;
}

std::expected<void, MstiVlanListError> check_vlan_list(std::string_view list,
                                                       const std::vector<int32_t>& known_vlans) {
  using Kind = MstiVlanListError::Kind;
  const std::string_view trimmed = text::trim(list);
  // The control character check looks at the untrimmed list because set_vlan_list stores the text
  // as entered. Checking only the trimmed text would let a line break at either end into the
  // stored row.
  if (text::has_control_char(list) || trimmed.empty()) {
    return std::unexpected(MstiVlanListError{Kind::InvalidList});
  }
  // The first bad piece decides the error: if VLAN 99 is unknown, "99,x" reports 99 as not found
  // and never reaches "x". An empty piece, as in "1,,2", is no number and makes the list invalid.
  for (std::string_view piece : area_support::split(trimmed, ',')) {
    const auto vlan = helpers::parse_decimal<int32_t>(piece);
    if (!vlan) return std::unexpected(MstiVlanListError{Kind::InvalidList});
    // The binary search relies on known_vlans being in ascending order; with another order it
    // could miss a VLAN that exists.
    if (!std::binary_search(known_vlans.begin(), known_vlans.end(), *vlan)) {
      return std::unexpected(MstiVlanListError{Kind::VlanNotFound, *vlan});
    }
  }
  return {};
}

// The priority is checked before the port, so a text with both wrong reports the priority.
std::expected<std::pair<int32_t, int32_t>, MstiPortValueError> parse_port_priority(
    std::string_view text, const PortCount& port_count) {
  using Kind = MstiPortValueError::Kind;
  const auto words = two_words(text);
  if (!words) return std::unexpected(MstiPortValueError{Kind::PriorityInputFormat});
  const auto priority = helpers::parse_decimal<int32_t>(words->second);
  if (!priority || !column_rules::kPortStpPriority.allows(*priority)) {
    return std::unexpected(MstiPortValueError{Kind::InvalidPriority});
  }
  return check_port(words->first, *priority, port_count);
}

// Works in the same order as parse_port_priority. "3 auto" gives the pair 3 and 0, provided that
// port 3 exists.
std::expected<std::pair<int32_t, int32_t>, MstiPortValueError> parse_port_path_cost(
    std::string_view text, const PortCount& port_count) {
  using Kind = MstiPortValueError::Kind;
  const auto words = two_words(text);
  if (!words) return std::unexpected(MstiPortValueError{Kind::PathCostInputFormat});
  const auto cost = path_cost_value(words->second);
  if (!cost) return std::unexpected(MstiPortValueError{Kind::InvalidPathCost});
  return check_port(words->first, *cost, port_count);
}

// With list "128,128,128", port 2 and item "64" the result is "128,64,128". The entries are views
// into `list` and `item`, and join copies them into a new string, so a caller may assign the
// result back to the same list.
std::string replace_entry(std::string_view list, int32_t port, std::string_view item) {
  auto entries = area_support::split(list, ',');
  if (port < 1 || static_cast<std::size_t>(port) > entries.size()) return std::string(list);
  entries[static_cast<std::size_t>(port) - 1] = item;
  return join(entries);
}

std::string path_cost_item(int32_t cost) { return cost == 0 ? "AUTO" : std::to_string(cost); }

namespace {

// The port names by position (from 1), asked once for every instance.
using PortNames = std::vector<std::optional<std::string>>;

PortNames name_ports(std::size_t count, const area_support::PortNamer& interface_name) {
  PortNames names;
  names.reserve(count);
  // A port without a name still takes up its place as an empty optional. Leaving it out would
  // shift the names after it onto the wrong ports.
  for (std::size_t i = 0; i < count; ++i)
    names.push_back(interface_name(static_cast<int32_t>(i + 1)));
  return names;
}

// As many as `area_support::split` gives for the shorter list.
std::size_t entry_count(const STPMstiConfig& instance) {
  const auto count = [](std::string_view list) {
    // Counting commas avoids a split just to get the size. Three costs and two priorities give 2,
    // and an empty list counts as 1.
    return static_cast<std::size_t>(std::ranges::count(list, ',')) + 1;
  };
  return std::min(count(instance.path_costs), count(instance.priorities));
}

void append_msti_lines(IcliLines& lines, int32_t number, const STPMstiConfig& instance,
                       const PortNames& names) {
  const std::string mst = "spanning-tree mst " + std::to_string(number);
  const bool deleted = instance.marked_delete == 1;
  // Remembers where this instance's lines start, so that the guard at the end goes over these
  // alone and not again over those of earlier instances in the same list.
  const std::size_t first = lines.size();
  // An instance that is not deleted and has an empty VLAN list sends no mapping line; its port
  // blocks still follow.
  if (deleted) {
    lines.push_back("conf t");
    lines.push_back("no ", mst, " vlan");
    lines.push_back("end");
  } else if (!instance.vlan_list.empty()) {
    lines.push_back("conf t");
    lines.push_back(mst, " vlan ", instance.vlan_list);
    lines.push_back("end");
  }
  const auto costs = area_support::split(instance.path_costs, ',');
  const auto priorities = area_support::split(instance.priorities, ',');
  // The names may cover more ports than this instance has, since apply_msti_icli shares them
  // between instances. The smallest of the three sizes keeps each index below valid.
  const std::size_t ports = std::min({costs.size(), priorities.size(), names.size()});
  for (std::size_t i = 0; i < ports; ++i) {
    if (!names[i]) continue;
    // Both spellings of the automatic cost occur in stored lists: new instances start with "0",
    // and edits write "AUTO".
    const bool automatic = costs[i] == "0" || text::iequals(costs[i], "AUTO");
    const std::string_view cost = deleted || automatic ? "auto" : costs[i];
    const std::string_view priority = deleted ? "128" : priorities[i];
    lines.push_back("conf t");
    lines.push_back(*names[i]);
    lines.push_back(mst, " cost ", cost);
    lines.push_back(mst, " port-priority ", priority);
    lines.push_back("end");
  }
  line_guard::drop_unsafe_lines(lines, kMstiTag, first);
}

}  // namespace

IcliLines msti_icli_lines(int32_t number, const STPMstiConfig& instance,
                          const area_support::PortNamer& interface_name) {
  IcliLines lines;
  append_msti_lines(lines, number, instance, name_ports(entry_count(instance), interface_name));
  return lines;
}

namespace {

// Stages `instance` as a new row of its table.
bool stage(STPMstiConfig& instance, storage::ConfigDb& db) {
  // Without its old id the record goes in as a new row, and status 0 marks it as not yet applied.
  // The deletion mark is left as it is.
  instance.id.reset();
  instance.applied_status = 0;
  return MultiRowConfig<STPMstiConfig>::stage(db, instance).has_value();
}

// The common path of the two port setters. `list` must be a field of `instance`, because staging
// writes the instance and would miss a change made elsewhere. Parsing comes first, so a refused
// text changes nothing.
template <class Parse>
std::expected<void, MstiPortValueError> set_entry(STPMstiConfig& instance, storage::ConfigDb& db,
                                                  std::string& list, Parse&& parse,
                                                  std::string (*item)(int32_t)) {
  const auto parsed = parse();
  if (!parsed) return std::unexpected(parsed.error());
  list = replace_entry(list, parsed->first, item(parsed->second));
  if (!stage(instance, db)) {
    return std::unexpected(MstiPortValueError{MstiPortValueError::Kind::UpdateFailed});
  }
  return {};
}

}  // namespace

IcliLines apply_icli(storage::ConfigDb& db, bool boot) {
  using Table = SingleRowConfig<STPConfig>;
  auto row = Table::load_staged_or_applied(db, !boot);
  if (!row) return {};
  std::vector<NamedPort> ports;
  // The second load asks for the applied row only, to compare its switch with that of the row
  // about to be sent. If they agree, `ports` stays empty and only the bridge lines go out.
  if (port_step_needed(*row, Table::load_staged_or_applied(db, false), boot)) {
    using Ports = MultiRowConfig<PortConfig>;
    const auto staged = Ports::staged_mark_nos(db);
    const auto name = area_support::applied_port_namer(db);
    for (int32_t port : Ports::mark_nos(db)) {
      // A port with a staged change is left to the port area; sending its applied row here would
      // put old settings on the switch.
      if (std::binary_search(staged.begin(), staged.end(), port)) continue;
      auto applied = Ports::load_staged_or_applied(db, false, port);
      if (!applied) continue;
      auto interface = name(port);
      if (!interface) continue;
      ports.push_back({std::move(*interface), std::move(*applied)});
    }
  }
  return icli_lines(*row, ports);
}

STPMstiConfig new_msti_config(int32_t number) {
  static constexpr std::string_view kNoPorts = "PortConfig not defined before generating VLANs";
  auto db = storage::open_config_db(false);
  const auto count = port::count_ports(db);
  // A failed count adds its cause to the message, while a count of zero gives the bare text. Both
  // stop here, before an instance without port entries can be built.
  if (!count) throw TaskAbort(std::string(kNoPorts) + ": " + count.error().to_string());
  if (*count == 0) throw TaskAbort(std::string(kNoPorts));
  return msti_config_for_ports(number, *count);
}

std::expected<void, MstiVlanListError> check_vlan_list(storage::ConfigDb& db,
                                                       std::string_view list) {
  return check_vlan_list(list, area_support::vlan_ids(db));
}

std::expected<std::pair<int32_t, int32_t>, MstiPortValueError> parse_port_priority(
    storage::ConfigDb& db, std::string_view text) {
  return parse_port_priority(text, [&] { return int64_t{port::port_count(db)}; });
}

std::expected<std::pair<int32_t, int32_t>, MstiPortValueError> parse_port_path_cost(
    std::string_view text) {
  return parse_port_path_cost(text, [] {
    auto db = storage::open_config_db(false);
    return int64_t{port::port_count(db)};
  });
}

std::expected<void, MstiVlanListError> set_vlan_list(STPMstiConfig& instance, storage::ConfigDb& db,
                                                     std::string_view list) {
  if (auto checked = check_vlan_list(db, list); !checked) return checked;
  // Assigned only after the check has passed, and before staging, which writes the whole record.
  instance.vlan_list = std::string(list);
  if (!stage(instance, db)) {
    return std::unexpected(MstiVlanListError{MstiVlanListError::Kind::UpdateFailed});
  }
  return {};
}

std::expected<void, MstiPortValueError> set_port_priority(STPMstiConfig& instance,
                                                          storage::ConfigDb& db,
                                                          std::string_view text) {
  // The parser is handed over as a callable so that set_entry decides when it runs. The second
  // lambda captures nothing, which lets it convert to the plain function pointer set_entry takes.
  return set_entry(
      instance, db, instance.priorities, [&] { return parse_port_priority(db, text); },
      [](int32_t priority) { return std::to_string(priority); });
}

std::expected<void, MstiPortValueError> set_port_path_cost(STPMstiConfig& instance,
                                                           storage::ConfigDb& db,
                                                           std::string_view text) {
  return set_entry(
      instance, db, instance.path_costs, [&] { return parse_port_path_cost(text); },
      path_cost_item);
}

IcliLines apply_msti_icli(storage::ConfigDb& db, bool boot) {
  using Table = MultiRowConfig<STPMstiConfig>;
  // Every instance's newest row of the state to send, in one read.
  auto rows = Table::state_rows(db, !boot);
  // A failed read and an empty table end the same way, with no lines.
  if (!rows || rows->empty()) return {};
  const auto newest = area_support::newest_per_key(*std::move(rows));
  std::size_t ports = 0;
  // The names are looked up once, for the longest instance. Four instances with 14 ports each need
  // 14 lookups instead of 56.
  for (const auto& row : newest) ports = std::max(ports, entry_count(row));
  const auto names = name_ports(ports, area_support::applied_port_namer(db));
  IcliLines lines;
  // Room for three mapping lines and five lines per port: two instances with 14 ports reserve 2 *
  // (3 + 70) = 146. Skipped ports and empty mappings only make the real number smaller.
  lines.reserve(newest.size() * (3 + 5 * ports));
  for (const auto& row : newest) append_msti_lines(lines, row.conf_mark_no, row, names);
  return lines;
}

}  // namespace quarvel::stp
