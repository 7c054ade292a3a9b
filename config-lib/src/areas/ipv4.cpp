#include "areas/ipv4.hpp"

#include <arpa/inet.h>

#include <cctype>

#include "areas/vlan.hpp"
#include "batch/line_guard.hpp"
#include "tables/config_traits.hpp"
#include "text/text.hpp"
#include "text/values.hpp"

namespace quarvel::ipv4 {

namespace {

std::optional<uint32_t> address_bits(std::string_view text) {
  const std::string s(text);  // inet_pton needs the terminating zero
  in_addr address{};
  if (::inet_pton(AF_INET, s.c_str(), &address) != 1) return std::nullopt;
  return ntohl(address.s_addr);
}

std::expected<void, Ipv4InputError> require(bool ok, Ipv4InputError::Kind kind) {
  if (!ok) return std::unexpected(Ipv4InputError{kind});
  return {};
}

bool is_blank_or_address(std::string_view text) {
  const std::string_view trimmed = text::trim(text);
  // A blank text holding a control character is still refused.
  return (trimmed.empty() && !text::has_control_char(text)) || is_address(text);
}

}  // namespace

IPv4Config default_config() {
  IPv4Config c;
  c.mode = "STATIC";
  c.address = "192.168.1.20";
  c.netmask = "255.255.255.0";
  c.gateway = "192.168.1.1";
  c.primary_dns = "192.168.1.1";
  c.secondary_dns = "8.8.8.8";
  c.applied_status = 0;
  return c;
}

bool is_address(std::string_view text) { return address_bits(text).has_value(); }

bool is_netmask(std::string_view text) {
  const auto mask = address_bits(text);
  if (!mask) return false;
  const uint32_t host = ~*mask;
  return (host & (host + 1)) == 0;
}

std::string Ipv4InputError::to_string() const {
  switch (kind) {
    case Kind::InvalidMode:
      return "IPv4 mode must be either \"dhcp\" or \"static\"";
    case Kind::InvalidAddress:
      return "IPv4 address must be a valid IPv4 address";
    case Kind::InvalidNetmask:
      return "Netmask invalid";
    case Kind::InvalidGateway:
      return "IPv4 gateway must be a valid IPv4 address";
    case Kind::InvalidDns1:
      return "IPv4 dns1 must be a valid IPv4 address";
    case Kind::InvalidDns2:
      break;
  }
  return "IPv4 dns2 must be a valid IPv4 address";
}

std::expected<std::string, Ipv4InputError> parse_mode(std::string_view text) {
  std::string mode(text::trim(text));
  for (char& c : mode) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (mode != "STATIC" && mode != "DHCP") {
    return std::unexpected(Ipv4InputError{Ipv4InputError::Kind::InvalidMode});
  }
  return mode;
}

std::expected<void, Ipv4InputError> check_address(std::string_view text) {
  return require(is_address(text), Ipv4InputError::Kind::InvalidAddress);
}

std::expected<void, Ipv4InputError> check_netmask(std::string_view text) {
  return require(is_netmask(text), Ipv4InputError::Kind::InvalidNetmask);
}

std::expected<void, Ipv4InputError> check_gateway(std::string_view text) {
  return require(is_address(text), Ipv4InputError::Kind::InvalidGateway);
}

std::expected<void, Ipv4InputError> check_dns1(std::string_view text) {
  return require(is_blank_or_address(text), Ipv4InputError::Kind::InvalidDns1);
}

std::expected<void, Ipv4InputError> check_dns2(std::string_view text) {
  return require(is_blank_or_address(text), Ipv4InputError::Kind::InvalidDns2);
}

std::expected<void, Ipv4InputError> check_config(const IPv4Config& config) {
  using Kind = Ipv4InputError::Kind;
  if (config.mode != "STATIC" && config.mode != "DHCP") {
    return std::unexpected(Ipv4InputError{Kind::InvalidMode});
  }
  // Under DHCP the static fields are kept but not sent; they may be left empty.
  const bool optional = config.mode == "DHCP";
  const auto fine = [&](const std::string& value, bool (*valid)(std::string_view)) {
    return valid(value) || (optional && value.empty());
  };
  if (!fine(config.address, is_address))
    return std::unexpected(Ipv4InputError{Kind::InvalidAddress});
  if (!fine(config.netmask, is_netmask))
    return std::unexpected(Ipv4InputError{Kind::InvalidNetmask});
  if (!fine(config.gateway, is_address))
    return std::unexpected(Ipv4InputError{Kind::InvalidGateway});
  if (auto ok = check_dns1(config.primary_dns); !ok) return ok;
  return check_dns2(config.secondary_dns);
}

std::string Ipv4ConflictError::to_string() const {
  if (kind == Kind::DbIssue) {
    return "IPv4 settings won't be applied due to db issue, please try updating previous value "
           "again";
  }
  return "Config can't apply ip/mask for vlan " + std::to_string(vlan) +
         ", due to conflict with system ip/mask please update mask or ip for either the vlan or "
         "system before apply, issue: " +
         issue;
}

std::expected<void, Ipv4ConflictError> vlan_conflicts(const IPv4Config& config,
                                                      std::span<const VlanConfig> vlans) {
  for (const auto& row : vlans) {
    // Only an interface that the switch really gets can clash.
    if (!vlan::has_own_address(row)) continue;
    const auto overlap = helpers::networks_overlap(config.address, config.netmask, row.ipv4_address,
                                                   row.ipv4_netmask);
    if (!overlap) {
      return std::unexpected(Ipv4ConflictError{Ipv4ConflictError::Kind::VlanConflict,
                                               overlap.error().to_string(), row.conf_mark_no});
    }
  }
  return {};
}

IcliLines build_lines(const IPv4Config& next, const std::optional<IPv4Config>& old, uint32_t vlan) {
  const std::string old_mode = old ? old->mode : std::string();
  const std::string m = std::to_string(vlan);
  IcliLines lines{"conf t"};
  if (next.mode == "STATIC") {
    if (old_mode == "STATIC" && old->gateway != next.gateway) {
      lines.push_back("no ip route 0.0.0.0 0.0.0.0 " + old->gateway);
    }
    lines.push_back("int vlan " + m);
    if (old_mode == "DHCP") lines.emplace_back("no ip address dhcp");
    lines.push_back("ip address " + next.address + " " + next.netmask);
    lines.emplace_back("exit");
    lines.push_back("ip route 0.0.0.0 0.0.0.0 " + next.gateway);
    const auto name_server = [&](int index, const std::string& now, const std::string& before) {
      const std::string_view server = text::trim(now);
      if (!server.empty()) {
        lines.push_back("ip name-server " + std::to_string(index) + " " + std::string(server));
      } else if (!text::trim(before).empty()) {
        lines.push_back("no ip name-server " + std::to_string(index));
      }
    };
    name_server(0, next.primary_dns, old ? old->primary_dns : std::string());
    name_server(1, next.secondary_dns, old ? old->secondary_dns : std::string());
    lines.emplace_back("end");
  } else {
    if (old_mode == "STATIC" && next.mode == "DHCP") {
      lines.push_back("no ip route 0.0.0.0 0.0.0.0 " + old->gateway);
    }
    lines.push_back("int vlan " + m);
    lines.emplace_back("ip address dhcp");
    lines.emplace_back("end");
  }
  line_guard::drop_unsafe_lines(lines, "APPLY IPV4");
  return lines;
}

namespace {
using Ipv4Table = SingleRowConfig<IPv4Config>;
}

std::expected<void, Ipv4ConflictError> check_vlan_conflicts(storage::ConfigDb& db) {
  const auto staged = Ipv4Table::load_staged_or_applied(db, true);
  const auto table = vlan::load_table(db);
  if (!staged || !table)
    return std::unexpected(Ipv4ConflictError{Ipv4ConflictError::Kind::DbIssue});
  std::vector<VlanConfig> vlans;
  vlans.reserve(table->size());
  for (const auto& entry : *table) {
    if (const VlanConfig* row = entry.current()) vlans.push_back(*row);
  }
  return vlan_conflicts(*staged, vlans);
}

IcliLines apply_icli(storage::ConfigDb& db, bool boot) {
  const auto applied = Ipv4Table::load_staged_or_applied(db, false);
  const auto table = vlan::load_table(db).value_or(vlan::VlanTable{});
  const uint32_t vlan = vlan::management_vlan_id(table, !boot);
  const uint32_t old_vlan = vlan::management_vlan_id(table, false);
  std::optional<IPv4Config> next = boot ? applied : Ipv4Table::load_staged_or_applied(db, true);
  // A moved management VLAN must get the switch's address even when the address
  // itself did not change; otherwise the switch would be left without it.
  if (!next && !boot && vlan != old_vlan) next = applied;
  if (!next) return {};
  return build_lines(*next, applied, vlan);
}

}  // namespace quarvel::ipv4
