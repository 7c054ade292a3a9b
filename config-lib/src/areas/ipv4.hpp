#pragma once

// The switch's own IPv4 settings ("ipv4configs"): defaults, the checks the writers call,
// the check of the management address against the VLAN interfaces and the ICLI builder.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "batch/apply_types.hpp"
#include "tables/records.hpp"

namespace quarvel::ipv4 {

// The factory record (not stored).
IPv4Config default_config();

// Dotted-decimal IPv4 address, four groups without leading zeros.
bool is_address(std::string_view text);
// An address whose bits are a run of ones followed only by zeros.
bool is_netmask(std::string_view text);

// A value that a writer of the IPv4 table must refuse.
struct Ipv4InputError {
  enum class Kind {
    InvalidMode,
    InvalidAddress,
    InvalidNetmask,
    InvalidGateway,
    InvalidDns1,
    InvalidDns2
  };
  Kind kind;

  std::string to_string() const;
  bool operator==(const Ipv4InputError&) const = default;
};

// "STATIC" or "DHCP", from any letter case with blanks around.
std::expected<std::string, Ipv4InputError> parse_mode(std::string_view text);
std::expected<void, Ipv4InputError> check_address(std::string_view text);
std::expected<void, Ipv4InputError> check_netmask(std::string_view text);
std::expected<void, Ipv4InputError> check_gateway(std::string_view text);
// A name server may also be blank: the builder then sends none.
std::expected<void, Ipv4InputError> check_dns1(std::string_view text);
std::expected<void, Ipv4InputError> check_dns2(std::string_view text);
// Every field of a record before a writer stages it.
std::expected<void, Ipv4InputError> check_config(const IPv4Config& config);

// Why a staged management address would clash with a VLAN interface.
struct Ipv4ConflictError {
  enum class Kind { DbIssue, VlanConflict };
  Kind kind;
  std::string issue;  // VlanConflict: the overlap error's text
  int32_t vlan = 0;   // VlanConflict: the VLAN number

  std::string to_string() const;
  bool operator==(const Ipv4ConflictError&) const = default;
};

// The address and netmask of `config` against the interface of every VLAN in `vlans`
// (each VLAN's current row) that has an address of its own.
std::expected<void, Ipv4ConflictError> vlan_conflicts(const IPv4Config& config,
                                                      std::span<const VlanConfig> vlans);

// The staged IPv4 row against the VLAN interfaces; a failed read ends the running task.
std::expected<void, Ipv4ConflictError> check_vlan_conflicts(storage::ConfigDb& db);

// The lines that move the switch from `old` (the applied row, if any) to `next` on the
// management VLAN `vlan`. The interface of a management VLAN that moved away is removed
// by the VLAN builder, before the VLAN blocks.
IcliLines build_lines(const IPv4Config& next, const std::optional<IPv4Config>& old, uint32_t vlan);

// The IPv4 table's ICLI builder. Outside boot it sends the staged row, or the applied
// row again when only the management VLAN moved.
IcliLines apply_icli(storage::ConfigDb& db, bool boot);

}  // namespace quarvel::ipv4
