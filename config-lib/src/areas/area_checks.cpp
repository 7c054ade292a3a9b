// The stage gate's checks (tables/stage_gate.hpp): they are the areas' own checks, so
// they live with the areas.

#include "tables/stage_gate.hpp"

#include <numeric>
#include <vector>

#include "areas/access_control.hpp"
#include "areas/credentials_check.hpp"
#include "areas/ipv4.hpp"
#include "areas/ipv6.hpp"
#include "areas/ntp.hpp"
#include "areas/ntp_zones.hpp"
#include "areas/port.hpp"
#include "areas/qos.hpp"
#include "areas/radius.hpp"
#include "areas/shell_text.hpp"
#include "areas/snmp.hpp"
#include "areas/ssh_keys.hpp"
#include "areas/storm_control.hpp"
#include "areas/stp.hpp"
#include "areas/vlan.hpp"
#include "tables/records.hpp"

namespace quarvel {

std::string StageError::to_string() const {
  if (kind == Kind::DbFailure) return std::string(table) + ": " + reason;
  return std::string(table) + "." + std::string(column) + ": " + reason;
}

namespace stage_gate {

namespace {

// Every VLAN number an administrator can create: the gate checks a VLAN list's form,
// whether the VLANs exist is the writer's question.
const std::vector<int32_t>& any_vlan() {
  static const std::vector<int32_t> vlans = [] {
    std::vector<int32_t> all(4094);
    std::iota(all.begin(), all.end(), 1);
    return all;
  }();
  return vlans;
}

// The area check's failure as a refusal of `column`.
template <class R, class E>
GateResult refused(std::string_view column, const std::expected<void, E>& checked) {
  if (checked) return {};
  return refuse(R::kTable, column, checked.error().to_string());
}

}  // namespace

GateResult refuse(std::string_view table, std::string_view column, std::string reason) {
  return std::unexpected(StageError{StageError::Kind::Refused, table, column, std::move(reason)});
}

GateResult check_text(std::string_view table, std::string_view column, std::string_view value) {
  if (!shell_text::has_control(value)) return {};
  return refuse(table, column, "must not hold a line break or other control character");
}

GateResult area_check(const AccessControlConfig& row) {
  using R = AccessControlConfig;
  // A new entry has no address until one is set; the builder sends nothing for it.
  if (!row.ip.empty()) {
    if (auto r = refused<R>("ip", access_control::check_ip(row.ip)); !r) return r;
  }
  return refused<R>("description", access_control::check_description(row.description));
}

GateResult area_check(const CredentialsConfig& row) {
  using R = CredentialsConfig;
  if (auto r = refused<R>("name", credentials::check_name(row.name)); !r) return r;
  return refused<R>("password", credentials::check_password(row.password));
}

GateResult area_check(const IPv4Config& row) {
  const auto checked = ipv4::check_config(row);
  if (checked) return {};
  using Kind = ipv4::Ipv4InputError::Kind;
  const std::string_view column = [&]() -> std::string_view {
    switch (checked.error().kind) {
      case Kind::InvalidMode:
        return "mode";
      case Kind::InvalidAddress:
        return "address";
      case Kind::InvalidNetmask:
        return "netmask";
      case Kind::InvalidGateway:
        return "gateway";
      case Kind::InvalidDns1:
        return "primary_dns";
      case Kind::InvalidDns2:
        return "secondary_dns";
    }
    return {};
  }();
  return refused<IPv4Config>(column, checked);
}

GateResult area_check(const IPv6Config& row) {
  const auto checked = ipv6::check_config(row);
  const bool mode = !checked && checked.error().kind == ipv6::Ipv6InputError::Kind::InvalidMode;
  return refused<IPv6Config>(mode ? "mode" : "address", checked);
}

GateResult area_check(const NtpConfig& row) {
  if (auto r = refused<NtpConfig>("host", ntp::check_host(row.host)); !r) return r;
  if (ntp::is_valid_zone(row.zone)) return {};
  return refuse(NtpConfig::kTable, "zone", "not a known time zone");
}

GateResult area_check(const PortConfig& row) {
  const auto checked = port::check_config(row);
  if (checked) return {};
  using Kind = port::PortInputError::Kind;
  const std::string_view column = [&]() -> std::string_view {
    switch (checked.error().kind) {
      case Kind::InvalidRateLimit:
        return row.tx_limit < 0 || row.tx_limit > port::kMaxRateLimit ? "tx_limit" : "rx_limit";
      case Kind::InvalidPathCost:
        return "stp_path_cost";
      case Kind::InvalidLagRole:
        return "lag_role";
      case Kind::InvalidLagTimeout:
        return "lag_timeout";
    }
    return {};
  }();
  return refused<PortConfig>(column, checked);
}

GateResult area_check(const QosRuleConfig& row) {
  // The port count is the writer's to check. The value may not suit the type: a rule gets
  // its value after its type, and a changed type keeps the old value, which the builder
  // then leaves out.
  const auto checked = qos::check_rule(row, {}, INT32_MAX);
  if (checked) return {};
  using Kind = qos::QosRuleInputError::Kind;
  switch (checked.error().kind) {
    case Kind::InvalidType:
      return refused<QosRuleConfig>("qos_type", checked);
    case Kind::PortOutOfRange:
      return refused<QosRuleConfig>("port", checked);
    case Kind::QueueOutOfRange:
      return refused<QosRuleConfig>("queue", checked);
    default:
      return {};
  }
}

GateResult area_check(const RadiusConfig& row) {
  using R = RadiusConfig;
  // No server is configured until a host is set.
  if (!row.host.empty()) {
    if (auto r = refused<R>("host", radius::check_host(row.host)); !r) return r;
  }
  return refused<R>("secret", radius::check_secret(row.secret));
}

GateResult area_check(const SNMPConfig& row) {
  using R = SNMPConfig;
  if (auto r = refused<R>("community", snmp::check_community(row.community)); !r) return r;
  if (auto r = refused<R>("contact", snmp::check_contact(row.contact)); !r) return r;
  return refused<R>("location", snmp::check_location(row.location));
}

GateResult area_check(const SSHKeys& row) {
  return refused<SSHKeys>("key", ssh_keys::check_key(row.key));
}

GateResult area_check(const StormControlConfig& row) {
  using R = StormControlConfig;
  if (auto r = refused<R>("broadcast", storm_control::check_limit(row.broadcast)); !r) return r;
  if (auto r = refused<R>("multicast", storm_control::check_limit(row.multicast)); !r) return r;
  return refused<R>("unicast", storm_control::check_limit(row.unicast));
}

GateResult area_check(const STPConfig& row) {
  return refused<STPConfig>("version", stp::check_version(row.version));
}

GateResult area_check(const STPMstiConfig& row) {
  // A new instance maps no VLAN yet.
  if (row.vlan_list.empty()) return {};
  return refused<STPMstiConfig>("vlan_list", stp::check_vlan_list(row.vlan_list, any_vlan()));
}

GateResult area_check(const VlanConfig& row) {
  const auto checked = vlan::check_config(row);
  if (checked) return {};
  using Kind = vlan::VlanInputError::Kind;
  const std::string_view column = [&]() -> std::string_view {
    switch (checked.error().kind) {
      case Kind::InvalidIpv4Address:
        return "ipv4_address";
      case Kind::InvalidIpv4Netmask:
        return "ipv4_netmask";
      case Kind::InvalidIpv6Address:
        return "ipv6_address";
    }
    return {};
  }();
  return refused<VlanConfig>(column, checked);
}

}  // namespace stage_gate
}  // namespace quarvel
