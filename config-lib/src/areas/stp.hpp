#pragma once

// Spanning tree: the bridge settings (stpconfigs) and the multiple spanning-tree
// instances (stpmsticonfigs, keyed by the instance number).

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "areas/area_support.hpp"
#include "batch/apply_types.hpp"
#include "tables/records.hpp"

namespace quarvel::stp {

// ---- Bridge settings ---------------------------------------------------------------

// RSTP on, forward delay 15, hello 2, max age 20, priority 32768, on aggregations.
STPConfig default_config();

// A port's interface line with its applied row, for the per-port step.
struct NamedPort {
  std::string interface;
  PortConfig row;
};

// True when the bridge builder must also send the ports' lines: outside boot, when
// the on/off switch differs from the applied one (or nothing is applied yet).
bool port_step_needed(const STPConfig& config, const std::optional<STPConfig>& applied, bool boot);

// "conf t", the mode and timer lines when enabled, the aggregation block, then for each
// of `ports` its interface line with its spanning-tree lines, and "end".
IcliLines icli_lines(const STPConfig& config, const std::vector<NamedPort>& ports);

struct StpValueError {
  enum class Kind { InvalidVersion };
  Kind kind;

  std::string to_string() const;
  bool operator==(const StpValueError&) const = default;
};

// STP, RSTP or MSTP in any letter case (sent in lower case).
std::expected<void, StpValueError> check_version(std::string_view version);

// The bridge table's ICLI builder. Outside boot, when the on/off switch changed, the
// applied ports without a staged change get their lines too; the port area sends the
// others.
IcliLines apply_icli(storage::ConfigDb& db, bool boot);

// ---- Instances ---------------------------------------------------------------------

struct MstiVlanListError {
  enum class Kind { VlanNotFound, InvalidList, UpdateFailed };
  Kind kind;
  int32_t vlan = 0;  // VlanNotFound

  std::string to_string() const;
  bool operator==(const MstiVlanListError&) const = default;
};

struct MstiPortValueError {
  enum class Kind {
    PriorityInputFormat,
    PathCostInputFormat,
    PortOutOfRange,
    PortNotNumber,
    InvalidPriority,
    InvalidPathCost,
    UpdateFailed,
  };
  Kind kind;

  std::string to_string() const;
  bool operator==(const MstiPortValueError&) const = default;
};

// Instance `number` with priority 128 and automatic cost for each of `port_count` ports.
STPMstiConfig msti_config_for_ports(int32_t number, int64_t port_count);

// A list of VLAN ids separated by "," (no blanks inside, leading and trailing white
// space allowed); each must be one of `known_vlans` (ascending).
std::expected<void, MstiVlanListError> check_vlan_list(std::string_view list,
                                                       const std::vector<int32_t>& known_vlans);

// "<port> <priority>" and "<port> <cost or auto>" (cost 0 stands for auto). The port
// count is asked only once everything else has passed.
using PortCount = std::function<int64_t()>;
std::expected<std::pair<int32_t, int32_t>, MstiPortValueError> parse_port_priority(
    std::string_view text, const PortCount& port_count);
std::expected<std::pair<int32_t, int32_t>, MstiPortValueError> parse_port_path_cost(
    std::string_view text, const PortCount& port_count);

// `list` with entry `port` (from 1) replaced by `item`; unchanged when it is shorter.
std::string replace_entry(std::string_view list, int32_t port, std::string_view item);

// The stored item of a port's path cost: "AUTO" for the automatic cost (0), else the
// number. An item "0", stored before, reads as automatic too.
std::string path_cost_item(int32_t cost);

// The lines of instance `number`: its VLAN mapping and one block per port position
// that the switch knows. A staged deletion removes the mapping and puts every port back
// to automatic cost and priority 128.
IcliLines msti_icli_lines(int32_t number, const STPMstiConfig& instance,
                          const area_support::PortNamer& interface_name);

// ---- Instances on the database ------------------------------------------------------

// A new instance with one entry per port, counted on a connection of its own. A count
// that fails, or finds no port, ends the running task.
STPMstiConfig new_msti_config(int32_t number);

// The list check against the VLANs that have a staged or an applied row.
std::expected<void, MstiVlanListError> check_vlan_list(storage::ConfigDb& db,
                                                       std::string_view list);

// The parsers counting the ports on `db`, or for the path cost on a connection of its
// own. A failed count ends the running task.
std::expected<std::pair<int32_t, int32_t>, MstiPortValueError> parse_port_priority(
    storage::ConfigDb& db, std::string_view text);
std::expected<std::pair<int32_t, int32_t>, MstiPortValueError> parse_port_path_cost(
    std::string_view text);

// Each checks the text, changes `instance` (the instance's newest state) and stages it
// as a new row; a staged deletion stays one. On an error the record is untouched, except
// after a failed insert, when it holds the new values and the table does not.
std::expected<void, MstiVlanListError> set_vlan_list(STPMstiConfig& instance, storage::ConfigDb& db,
                                                     std::string_view list);
std::expected<void, MstiPortValueError> set_port_priority(STPMstiConfig& instance,
                                                          storage::ConfigDb& db,
                                                          std::string_view text);
std::expected<void, MstiPortValueError> set_port_path_cost(STPMstiConfig& instance,
                                                           storage::ConfigDb& db,
                                                           std::string_view text);

// The instance table's ICLI builder: every staged instance (boot false) or every
// applied one (boot true), in instance order.
IcliLines apply_msti_icli(storage::ConfigDb& db, bool boot);

}  // namespace quarvel::stp
