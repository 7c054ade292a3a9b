#pragma once

// The switch's own IPv6 settings ("ipv6configs"): defaults, writer checks and the ICLI
// builder.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "batch/apply_types.hpp"
#include "tables/records.hpp"

namespace quarvel::ipv6 {

// The factory record (not stored).
IPv6Config default_config();

// An IPv6 address without a prefix length ("2601::1").
bool is_address(std::string_view text);
// An IPv6 address with a prefix length of 0 to 128 ("2601::1/64").
bool is_cidr_address(std::string_view text);

// A value that a writer of the IPv6 table must refuse.
struct Ipv6InputError {
  enum class Kind { InvalidMode, InvalidAddress };
  Kind kind;

  std::string to_string() const;
  bool operator==(const Ipv6InputError&) const = default;
};

// "STATIC" or "DHCP", from any letter case with blanks around.
std::expected<std::string, Ipv6InputError> parse_mode(std::string_view text);
std::expected<void, Ipv6InputError> check_address(std::string_view text);
// A record before a writer stages it: a known mode, and an address in CIDR form
// (it may stay empty unless a static address is switched on).
std::expected<void, Ipv6InputError> check_config(const IPv6Config& config);

// The lines that put `row` on the management VLAN `vlan`.
IcliLines build_lines(const IPv6Config& row, uint32_t vlan);

// The IPv6 table's ICLI builder. Outside boot it sends the staged row, or the applied
// row again when only the management VLAN moved.
IcliLines apply_icli(storage::ConfigDb& db, bool boot);

}  // namespace quarvel::ipv6
