#pragma once

// The VLAN area ("vlanconfigs"): new entries, the management VLAN, the port-letter and
// address checks, and the VLAN table's ICLI builder.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "batch/apply_types.hpp"
#include "tables/records.hpp"

namespace quarvel::port {
class InterfaceNames;
}

namespace quarvel::vlan {

// The address text that marks the switch's own address, kept in the IPv4 and IPv6
// tables; the VLAN whose `ipv4_address` holds it is the management VLAN.
inline constexpr std::string_view kSystem = "SYSTEM";

// A new entry for VLAN `vlan` with one letter per port: VLAN 1 is the untagged
// management VLAN, any other has no member. The first form counts the ports on its own
// connection; a failed count ends the running task.
VlanConfig new_config(int32_t vlan);
VlanConfig new_config(int32_t vlan, int32_t port_count);

// One VLAN's newest staged and newest applied rows.
struct VlanEntry {
  int32_t vlan = 0;
  std::optional<VlanConfig> staged;
  std::optional<VlanConfig> applied;

  // The staged row, else the applied row (nullptr when neither).
  const VlanConfig* current() const;
  // The row an apply reads: applied at boot, staged otherwise.
  const VlanConfig* for_apply(bool boot) const;
};

// Every VLAN with a staged or applied row, lowest number first.
using VlanTable = std::vector<VlanEntry>;

// The whole table in one read; nothing when the read fails.
std::optional<VlanTable> load_table(storage::ConfigDb& db);

// The management VLAN: the first VLAN whose row (staged, else applied, when `staged`;
// applied only otherwise) carries "SYSTEM" and is no staged deletion; 1 when none does.
uint32_t management_vlan_id(const VlanTable& table, bool staged);
uint32_t management_vlan_id(storage::ConfigDb& db, bool staged);

// The letter of port `port` (from 1) in a row; nothing beyond its letter list.
std::optional<char> port_letter(const VlanConfig& row, uint32_t port);

// True when port `port` has `letter` in the current row of any VLAN but `vlan`.
bool letter_elsewhere(const VlanTable& table, uint32_t port, int32_t vlan, char letter);
bool port_untagged_elsewhere(storage::ConfigDb& db, uint32_t port, int32_t vlan);
bool port_tagged_elsewhere(storage::ConfigDb& db, uint32_t port, int32_t vlan);

// Why a port may not take a letter in a VLAN.
struct VlanPortTagError {
  enum class Kind {
    PortZero,
    PortBeyondCount,
    InvalidTag,
    AlreadyQinQ,
    AlreadyUntagged,
    AlreadyDoubleTagged
  };
  Kind kind;
  int32_t vlan = 0;  // the other VLAN of the Already... kinds

  std::string to_string() const;
  bool operator==(const VlanPortTagError&) const = default;
};

// Whether port `port` may take `tag` in VLAN `vlan`; stores nothing. Only VLANs with a
// staged row can hold a port as U, D or Q against it.
std::expected<void, VlanPortTagError> check_port_tag(const VlanTable& table, int32_t port_count,
                                                     uint32_t port, std::string_view tag,
                                                     int32_t vlan);
// Each VLAN's row as the next apply leaves it (staged, else applied; nothing for a
// staged deletion), in the `staged` slot that check_port_tag reads: a port held U, D or
// Q by a VLAN that is only applied is as taken as one held by a staged VLAN.
VlanTable rows_in_force(VlanTable table);

// The same against the VLANs in force on the database: the VLAN command's check and the
// stage gate's rule. A failed count or read ends the running task.
std::expected<void, VlanPortTagError> check_port_tag(storage::ConfigDb& db, uint32_t port,
                                                     std::string_view tag, int32_t vlan);

// True when the row has an IPv4 interface of its own on the switch: enabled, IPv4 on,
// not a staged deletion, and a real address and netmask (not "SYSTEM").
bool has_own_address(const VlanConfig& row);

// Why a VLAN's IPv4 address is not applied.
struct VlanConflictError {
  enum class Kind { DbIssue, VlanConflict, SystemConflict };
  Kind kind;
  std::string issue;  // the overlap error's text
  int32_t vlan = 0;   // VlanConflict: the other VLAN

  std::string to_string() const;
  bool operator==(const VlanConflictError&) const = default;
};

// The address of `row` (VLAN `vlan`) against every other VLAN with an interface of its
// own and against the switch's own address.
std::expected<void, VlanConflictError> ip_conflicts(const VlanConfig& row, int32_t vlan,
                                                    const VlanTable& others_from,
                                                    const std::optional<IPv4Config>& system,
                                                    bool boot);
std::expected<void, VlanConflictError> check_ip_conflicts(storage::ConfigDb& db, int32_t vlan,
                                                          bool boot);

// A value that a writer of the VLAN table must refuse.
struct VlanInputError {
  enum class Kind { InvalidIpv4Address, InvalidIpv4Netmask, InvalidIpv6Address };
  Kind kind;

  std::string to_string() const;
  bool operator==(const VlanInputError&) const = default;
};

// A whole entry before a writer stages it: addresses are "SYSTEM" or real addresses
// (empty while their interface is off).
std::expected<void, VlanInputError> check_config(const VlanConfig& config);

// The lines of one VLAN (`row` being its row for this apply); refused addresses are
// left out and written to the switch log.
IcliLines vlan_block(const VlanConfig& row, const VlanTable& table,
                     const std::optional<IPv4Config>& system, bool boot,
                     const port::InterfaceNames& names);

// The VLAN table's ICLI builder: the VLANs with a staged row, or every applied VLAN.
IcliLines apply_icli(storage::ConfigDb& db, bool boot);

}  // namespace quarvel::vlan
