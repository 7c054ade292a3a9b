#include "areas/ipv6.hpp"

#include <arpa/inet.h>

#include "areas/ipv4.hpp"
#include "areas/vlan.hpp"
#include "batch/line_guard.hpp"
#include "tables/config_traits.hpp"
#include "text/values.hpp"

namespace quarvel::ipv6 {

IPv6Config default_config() {
  IPv6Config c;
  c.applied_status = 0;
  c.enable = false;
  c.mode = "DHCP";
  return c;
}

bool is_address(std::string_view text) {
  const std::string address(text);  // inet_pton needs the terminating zero
  in6_addr bits{};
  return ::inet_pton(AF_INET6, address.c_str(), &bits) == 1;
}

bool is_cidr_address(std::string_view text) {
  const size_t slash = text.find('/');
  if (slash == std::string_view::npos || !is_address(text.substr(0, slash))) return false;
  const std::string_view prefix = text.substr(slash + 1);
  // Digits only: no sign, no blanks.
  if (prefix.empty() || prefix.size() > 3 ||
      prefix.find_first_not_of("0123456789") != prefix.npos) {
    return false;
  }
  return helpers::parse_decimal<int>(prefix).value_or(999) <= 128;
}

std::string Ipv6InputError::to_string() const {
  if (kind == Kind::InvalidMode) return "IPv6 mode must be either \"dhcp\" or \"static\"";
  return "IPv6 address must be a valid CIDR IPv6 address (for example 2601::1/64, "
         "25:1200::FF34/128 )";
}

std::expected<std::string, Ipv6InputError> parse_mode(std::string_view text) {
  // The same two modes as IPv4.
  auto mode = ipv4::parse_mode(text);
  if (!mode) return std::unexpected(Ipv6InputError{Ipv6InputError::Kind::InvalidMode});
  return *std::move(mode);
}

std::expected<void, Ipv6InputError> check_address(std::string_view text) {
  if (!is_cidr_address(text))
    return std::unexpected(Ipv6InputError{Ipv6InputError::Kind::InvalidAddress});
  return {};
}

std::expected<void, Ipv6InputError> check_config(const IPv6Config& config) {
  if (config.mode != "STATIC" && config.mode != "DHCP") {
    return std::unexpected(Ipv6InputError{Ipv6InputError::Kind::InvalidMode});
  }
  const bool needed = config.enable && config.mode == "STATIC";
  if (config.address.empty() && !needed) return {};
  return check_address(config.address);
}

IcliLines build_lines(const IPv6Config& row, uint32_t vlan) {
  IcliLines lines{"conf t", "int vlan " + std::to_string(vlan)};
  if (!row.enable) {
    lines.emplace_back("no ipv6 address");
  } else if (row.mode == "DHCP") {
    lines.emplace_back("no ipv6 address");
    lines.emplace_back("ipv6 address dhcp");
  } else if (row.mode == "STATIC") {
    lines.emplace_back("no ipv6 address");
    lines.push_back("ipv6 address " + row.address);
  }
  lines.emplace_back("end");
  line_guard::drop_unsafe_lines(lines, "APPLY IPV6");
  return lines;
}

IcliLines apply_icli(storage::ConfigDb& db, bool boot) {
  using Ipv6Table = SingleRowConfig<IPv6Config>;
  const auto table = vlan::load_table(db).value_or(vlan::VlanTable{});
  const uint32_t vlan = vlan::management_vlan_id(table, !boot);
  std::optional<IPv6Config> row = Ipv6Table::load_staged_or_applied(db, !boot);
  // The management VLAN moved: its new interface gets the applied address again.
  if (!row && !boot && vlan != vlan::management_vlan_id(table, false)) {
    row = Ipv6Table::load_staged_or_applied(db, false);
  }
  if (!row) return {};
  return build_lines(*row, vlan);
}

}  // namespace quarvel::ipv6
