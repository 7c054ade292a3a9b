#pragma once

// The port area: the per-port entries of "portconfigs", the checks the writers call
// before staging them, the ICLI naming of a port and the port table's ICLI builder.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/apply_types.hpp"
#include "sql/db_error.hpp"
#include "switch_access/board_info.hpp"
#include "tables/records.hpp"

namespace quarvel::port {

// The default entry of port `port` (not stored).
PortConfig new_config(int32_t port);

// Largest stored shaper or policer rate (kbps); a rate text is refused above it.
inline constexpr int64_t kMaxRateLimit = 13107099;

// An administrator's rate text ("10M", "2048", ...): a size of 1024 .. 13107099K.
bool is_valid_rate_limit(std::string_view rate);

// The ICLI speed and duplex words of a stored link setting; ("auto", "auto") for a text
// outside the table.
std::pair<std::string_view, std::string_view> speed_duplex(std::string_view link);

// The interface line of a port: SFP cages by cage number, copper ports by port number
// and copper speed (2.5G on every model but the legacy one).
std::string interface_line(int32_t port, int32_t sfp_no, bool copper_2g5);

// Names ports for ICLI from the applied port rows and the board model, both read once.
// A port without an applied row is named as a copper port.
class InterfaceNames {
 public:
  InterfaceNames(std::vector<std::pair<int32_t, int32_t>> sfp_by_port,
                 switch_access::ModelResult<bool> copper_2g5);

  // When the model is unknown a copper port is named as 1G and the first such naming
  // is written to the switch log.
  std::string operator()(int32_t port) const;

 private:
  std::vector<std::pair<int32_t, int32_t>> sfp_by_port_;  // sorted by port
  switch_access::ModelResult<bool> copper_2g5_;
  mutable bool model_logged_ = false;
};

// The names of every applied port on the board in use.
InterfaceNames interface_names(storage::ConfigDb& db);
// The same from the applied rows already read, newest row of each port only.
InterfaceNames interface_names(std::span<const PortConfig> newest_applied);

// The interface line of one port ("int 2.5GigabitEthernet 1/5"); the one place that
// names a port for ICLI. The first form opens its own connection.
std::string interface_name(int32_t port);
std::string interface_name(storage::ConfigDb& db, int32_t port);

// The number of ports: distinct port numbers among the applied rows, so that staged
// rows never inflate it. The second form ends the running task when the read fails.
std::expected<int32_t, sql::DbError> count_ports(storage::ConfigDb& db);
int32_t port_count(storage::ConfigDb& db);

// The PoE modes port `port` takes on this board: "OFF", then those of the model's PoE
// ranges that hold the port; every mode of column_rules::kPoeModes when the model cannot
// be read.
std::vector<std::string> poe_modes(uint32_t port);

// Why a port's allowed-VLAN list is refused: not a comma list of numbers, or a VLAN
// that does not exist (`vlan`).
struct AllowedVlansError {
  enum class Kind { NotAList, NoSuchVlan };
  Kind kind;
  int32_t vlan = 0;

  std::string to_string() const;
  bool operator==(const AllowedVlansError&) const = default;
};

// An allowed-VLAN list: empty (none set), or VLAN numbers among `known` (sorted)
// separated by ",", the whole without surrounding blanks.
std::expected<void, AllowedVlansError> check_allowed_vlans(std::string_view list,
                                                           std::span<const int32_t> known);

// A value that a writer of the port table must refuse.
struct PortInputError {
  enum class Kind { InvalidRateLimit, InvalidPathCost, InvalidLagRole, InvalidLagTimeout };
  Kind kind;

  std::string to_string() const;
  bool operator==(const PortInputError&) const = default;
};

// The stored form of an administrator's entry, surrounding blanks removed:
// a rate as kbps; the path cost "AUTO" (any case) or 1 .. 200000000 in decimal; the
// LACP role ACTIVE, PASSIVE or STATIC and timeout FAST or SLOW, in upper case.
std::expected<int64_t, PortInputError> parse_rate_limit(std::string_view text);
std::expected<std::string, PortInputError> parse_path_cost(std::string_view text);
std::expected<std::string, PortInputError> parse_lag_role(std::string_view text);
std::expected<std::string, PortInputError> parse_lag_timeout(std::string_view text);

// Checks a whole entry before a writer stages it: the texts that the builder puts
// into ICLI lines must be stored forms of the parsers above, the rates 0 (off) or in
// the stored range.
std::expected<void, PortInputError> check_config(const PortConfig& config);

// A port's spanning-tree lines (inside its interface mode): on with its cost and priority
// when `on`, else off.
void append_stp_lines(IcliLines& lines, const PortConfig& row, bool on);

// One port's block, "conf t" ... "end".
IcliLines port_block(const PortConfig& row, std::string_view interface, bool stp_on);

// The blocks of `rows` in order, lines that would carry a control character left out
// and logged.
IcliLines build_lines(std::span<const PortConfig> rows, bool stp_on, const InterfaceNames& names);

// The port table's ICLI builder: the staged ports (boot false) or every applied port.
IcliLines apply_icli(storage::ConfigDb& db, bool boot);

}  // namespace quarvel::port
