#include "document/members.hpp"

#include <type_traits>
#include <vector>

#include "areas/area_support.hpp"
#include "areas/ntp_zones.hpp"
#include "areas/port.hpp"
#include "document/conversions.hpp"

namespace quarvel::bidir_data {
namespace {

using Doc = ConfigDataJson;

// A number the page shows as text; one that does not read stages the default.
template <int32_t Default>
constexpr auto int_or = [](const std::string& text) { return parse_i32(text).value_or(Default); };

// "DHCP" as stored, any other mode in title case.
std::string ipv4_mode_text(const std::string& mode) {
  return mode == "DHCP" ? mode : title_case(mode);
}

std::vector<std::string> comma_items(const std::string& list) {
  std::vector<std::string> items;
  if (list.empty()) return items;
  for (std::string_view piece : area_support::split(list, ',')) items.emplace_back(piece);
  return items;
}

#define QUARVEL_MEMBER(R, ...) QUARVEL_MEMBER_BOTH_WAYS(Doc, R, __VA_ARGS__)

constexpr Member<Doc, SwitchConfig> kSwitch[] = {
    QUARVEL_MEMBER(SwitchConfig, "Switch_Name", switch_name, name, as_is, as_is),
    QUARVEL_MEMBER(SwitchConfig, "Switch_Hostname", switch_hostname, host_name, as_is, as_is),
    QUARVEL_MEMBER(SwitchConfig, "Switch_Revert_Timer", switch_revert_timer, revert_timer,
                   int_or<300>, decimal),
    QUARVEL_MEMBER(SwitchConfig, "Options_MAC_Aging", options_mac_aging, mac_aging_time,
                   int_or<300>, decimal),
    // Loop protection lives in the storm-control column the switch is sent; pause frames
    // stay on the switch record.
    QUARVEL_MEMBER(SwitchConfig, "Storm_Control_Pause_Frame", storm_control_pause_frame,
                   pause_frame, as_is, as_is),
};

// A new password is taken as typed; a digest only with an empty password, which it then
// replaces.
constexpr Member<Doc, CredentialsConfig> kCredentials[] = {
    QUARVEL_MEMBER(CredentialsConfig, "Credentials_Name", credentials_name, name, as_is, as_is),
    QUARVEL_MEMBER(CredentialsConfig, "Credentials_Password", credentials_password, password, as_is,
                   as_is),
    QUARVEL_MEMBER(CredentialsConfig, "Credentials_Console_Login", credentials_console_login,
                   console_login, as_is, as_is),
    {"Credentials_HashedPassword", "hashed_password",
     [](const Doc& d, CredentialsConfig& r) {
       if (!d.credentials_password.empty() || d.credentials_hashed_password.empty()) return;
       r.hashed_password = d.credentials_hashed_password;
       r.password.clear();
     },
     nullptr,
     [](const CredentialsConfig& r, Doc& d) { d.credentials_hashed_password = r.hashed_password; }},
};

constexpr Member<Doc, DiscoveryConfig> kDiscovery[] = {
    QUARVEL_MEMBER(DiscoveryConfig, "Discovery_Ubiquiti", discovery_ubiquiti, ubiquiti, as_is,
                   as_is),
    QUARVEL_MEMBER(DiscoveryConfig, "Discovery_Cisco", discovery_cisco, cisco, as_is, as_is),
    QUARVEL_MEMBER(DiscoveryConfig, "Discovery_LLDP", discovery_lldp, lldp, as_is, as_is),
    QUARVEL_MEMBER(DiscoveryConfig, "Discovery_Discovery_Tab", discovery_discovery_tab, tab, as_is,
                   as_is),
    QUARVEL_MEMBER(DiscoveryConfig, "Discovery_Broadcast_On_Protocols",
                   discovery_broadcast_on_protocols, broadcast, as_is, as_is),
};

constexpr Member<Doc, IPv4Config> kIpv4[] = {
    QUARVEL_MEMBER(IPv4Config, "IPv4_Mode", ipv4_mode, mode, upper, ipv4_mode_text),
    QUARVEL_MEMBER(IPv4Config, "IPv4_Address", ipv4_address, address, as_is, as_is),
    QUARVEL_MEMBER(IPv4Config, "IPv4_Netmask", ipv4_netmask, netmask, as_is, as_is),
    QUARVEL_MEMBER(IPv4Config, "IPv4_Gateway", ipv4_gateway, gateway, as_is, as_is),
    QUARVEL_MEMBER(IPv4Config, "IPv4_Primary_DNS", ipv4_primary_dns, primary_dns, as_is, as_is),
    QUARVEL_MEMBER(IPv4Config, "IPv4_Secondary_DNS", ipv4_secondary_dns, secondary_dns, as_is,
                   as_is),
};

constexpr Member<Doc, IPv6Config> kIpv6[] = {
    QUARVEL_MEMBER(IPv6Config, "IPv6_Mode", ipv6_mode, mode, upper, as_is),
    QUARVEL_MEMBER(IPv6Config, "IPv6_Address", ipv6_address, address, as_is, as_is),
    QUARVEL_MEMBER(IPv6Config, "IPv6_Gateway", ipv6_gateway, gateway, as_is, as_is),
    QUARVEL_MEMBER(IPv6Config, "IPv6_Primary_DNS", ipv6_primary_dns, primary_dns, as_is, as_is),
    QUARVEL_MEMBER(IPv6Config, "IPv6_Secondary_DNS", ipv6_secondary_dns, secondary_dns, as_is,
                   as_is),
    QUARVEL_MEMBER(IPv6Config, "IPv6_Enable", ipv6_enable, enable, as_is, as_is),
};

constexpr Member<Doc, MirrorConfig> kMirror[] = {
    QUARVEL_MEMBER(MirrorConfig, "Mirror.Port", mirror.port, port, int_or<0>, decimal),
    QUARVEL_MEMBER(MirrorConfig, "Mirror.RemoteHost", mirror.remote_host, remote_host, as_is,
                   as_is),
    QUARVEL_MEMBER(MirrorConfig, "Mirror.Filter_MAC", mirror.filter_mac, filter_mac, as_is, as_is),
    QUARVEL_MEMBER(MirrorConfig, "Mirror.Filter_IP", mirror.filter_ip, filter_ip, as_is, as_is),
    QUARVEL_MEMBER(MirrorConfig, "Mirror.Ports", mirror.ports, ports, join_commas, comma_items),
};

constexpr Member<Doc, NtpConfig> kNtp[] = {
    QUARVEL_MEMBER(NtpConfig, "NTP_Host", ntp_host, host, as_is, as_is),
    QUARVEL_MEMBER(NtpConfig, "NTP_Zone", ntp_zone, zone, ntp::zone_name_from_label,
                   ntp::zone_name_from_label),
    QUARVEL_MEMBER(NtpConfig, "NTP_Enable", ntp_enable, enable, as_is, as_is),
};

constexpr Member<Doc, RadiusConfig> kRadius[] = {
    QUARVEL_MEMBER(RadiusConfig, "RADIUS_Host", radius_host, host, as_is, as_is),
    QUARVEL_MEMBER(RadiusConfig, "RADIUS_Secret", radius_secret, secret, as_is, as_is),
    QUARVEL_MEMBER(RadiusConfig, "RADIUS_Port", radius_port, port, int_or<1812>, decimal),
    QUARVEL_MEMBER(RadiusConfig, "RADIUS_Enable", radius_enable, enable, as_is, as_is),
};

constexpr Member<Doc, SMTPConfig> kSmtp[] = {
    QUARVEL_MEMBER(SMTPConfig, "SMTP_Host", smtp_host, host, as_is, as_is),
    QUARVEL_MEMBER(SMTPConfig, "SMTP_Address", smtp_address, address, as_is, as_is),
    QUARVEL_MEMBER(SMTPConfig, "SMTP_Password", smtp_password, password, as_is, as_is),
    QUARVEL_MEMBER(SMTPConfig, "SMTP_Username", smtp_username, username, as_is, as_is),
    QUARVEL_MEMBER(SMTPConfig, "SMTP_From_Address", smtp_from_address, from_address, as_is, as_is),
    QUARVEL_MEMBER(SMTPConfig, "SMTP_Port", smtp_port, port, int_or<25>, decimal),
    QUARVEL_MEMBER(SMTPConfig, "SMTP_Enable", smtp_enable, enable, as_is, as_is),
    QUARVEL_MEMBER(
        SMTPConfig, "SMTP_Secure", smtp_secure, secure,
        [](const std::string& v) { return v != "NO"; },
        [](bool v) { return std::string(v ? "YES" : "NO"); }),
};

constexpr Member<Doc, SNMPConfig> kSnmp[] = {
    QUARVEL_MEMBER(SNMPConfig, "SNMP_Server_Community", snmp_server_community, community, as_is,
                   as_is),
    QUARVEL_MEMBER(SNMPConfig, "SNMP_Server_Contact", snmp_server_contact, contact, as_is, as_is),
    QUARVEL_MEMBER(SNMPConfig, "SNMP_Server_Location", snmp_server_location, location, as_is,
                   as_is),
    QUARVEL_MEMBER(SNMPConfig, "SNMP_Server_Enable", snmp_server_enable, enable, as_is, as_is),
    QUARVEL_MEMBER(SNMPConfig, "SNMP_Server_Version_1", snmp_server_version_1, version_1, as_is,
                   as_is),
    QUARVEL_MEMBER(SNMPConfig, "SNMP_Server_Version_2c", snmp_server_version_2c, version_2c, as_is,
                   as_is),
};

constexpr Member<Doc, SSHConfig> kSsh[] = {
    QUARVEL_MEMBER(SSHConfig, "SSH_Port", ssh_port, port, int_or<22>, decimal),
    QUARVEL_MEMBER(SSHConfig, "SSH_Enable", ssh_enable, enable, as_is, as_is),
    QUARVEL_MEMBER(SSHConfig, "SSH_Allow_Passwords", ssh_allow_passwords, allow_passwords, as_is,
                   as_is),
    QUARVEL_MEMBER(SSHConfig, "SSH_Allow_Telnet", ssh_allow_telnet, allow_telnet, as_is, as_is),
};

constexpr Member<Doc, StormControlConfig> kStormControl[] = {
    QUARVEL_MEMBER(StormControlConfig, "Storm_Control_Broadcast", storm_control_broadcast,
                   broadcast, upper, title_case),
    QUARVEL_MEMBER(StormControlConfig, "Storm_Control_Multicast", storm_control_multicast,
                   multicast, upper, title_case),
    QUARVEL_MEMBER(StormControlConfig, "Storm_Control_Unicast", storm_control_unicast, unicast,
                   upper, title_case),
    QUARVEL_MEMBER(StormControlConfig, "Storm_Control_Loop_Protection",
                   storm_control_loop_protection, loop_protection, as_is, as_is),
};

constexpr Member<Doc, SyslogConfig> kSyslog[] = {
    QUARVEL_MEMBER(SyslogConfig, "Syslog_Host", syslog_host, host, as_is, as_is),
    QUARVEL_MEMBER(SyslogConfig, "Syslog_Port", syslog_port, port, as_is, as_is),
    QUARVEL_MEMBER(SyslogConfig, "Syslog_Exclude", syslog_exclude, exclude, as_is, as_is),
    QUARVEL_MEMBER(SyslogConfig, "Syslog_Buffer_Size", syslog_buffer_size, buffer_size, int_or<128>,
                   decimal),
    QUARVEL_MEMBER(SyslogConfig, "Syslog_Enable", syslog_enable, enable, as_is, as_is),
    QUARVEL_MEMBER(SyslogConfig, "Syslog_Log_Logins", syslog_log_logins, log_logins, as_is, as_is),
    QUARVEL_MEMBER(SyslogConfig, "Syslog_Log_Name", syslog_log_name, log_name, as_is, as_is),
};

constexpr Member<Doc, STPConfig> kStp[] = {
    QUARVEL_MEMBER(STPConfig, "STP_Version", stp_version, version, as_is, as_is),
    QUARVEL_MEMBER(STPConfig, "MSTP_Name", mstp_name, cist_regionname, as_is, as_is),
    QUARVEL_MEMBER(
        STPConfig, "MSTP_Revision", mstp_revision, cist_revision,
        [](uint32_t v) { return static_cast<int32_t>(v); },
        [](int32_t v) { return static_cast<uint32_t>(v); }),
    QUARVEL_MEMBER(STPConfig, "STP_Max_Age", stp_max_age, max_age, int_or<20>, decimal),
    QUARVEL_MEMBER(STPConfig, "STP_Hello_Time", stp_hello_time, hello_time, int_or<2>, decimal),
    QUARVEL_MEMBER(STPConfig, "STP_Forward_Delay", stp_forward_delay, forward_delay, int_or<15>,
                   decimal),
    QUARVEL_MEMBER(STPConfig, "STP_Priority", stp_priority, priority, int_or<32768>, decimal),
    QUARVEL_MEMBER(STPConfig, "STP_Enable", stp_enable, enable, as_is, as_is),
    QUARVEL_MEMBER(STPConfig, "STP_LAG_Enable", stp_lag_enable, lag_enable, as_is, as_is),
};

constexpr Member<Doc, WebServerConfig> kWebServer[] = {
    QUARVEL_MEMBER(WebServerConfig, "HTTPS_Enable", https_enable, https_enable, as_is, as_is),
    QUARVEL_MEMBER(WebServerConfig, "HTTPS_Port", https_port, https_port, int_or<443>, decimal),
    QUARVEL_MEMBER(WebServerConfig, "HTTPS_Allow_HTTP", https_allow_http, allow_http, as_is, as_is),
    QUARVEL_MEMBER(WebServerConfig, "HTTPS_HTTP_Port", https_http_port, http_port, int_or<80>,
                   decimal),
};

constexpr Member<Doc, AutoBackupConfig> kAutoBackup[] = {
    QUARVEL_MEMBER(AutoBackupConfig, "Auto_Backup_TFTP_URL", auto_backup_tftp_url, tftp_url, as_is,
                   as_is),
    QUARVEL_MEMBER(AutoBackupConfig, "Auto_Backup_Enable", auto_backup_enable, enable, as_is,
                   as_is),
};

constexpr Member<Doc, IgmpSnoopingConfig> kIgmp[] = {
    QUARVEL_MEMBER(IgmpSnoopingConfig, "Options_IGMP_Snooping", options_igmp_snooping, snooping,
                   as_is, as_is),
};

constexpr Member<Doc, LocationConfig> kLocation[] = {
    QUARVEL_MEMBER(LocationConfig, "Switch_Location", switch_location, name, as_is, as_is),
    QUARVEL_MEMBER(LocationConfig, "GPS_Latitude", gps_latitude, latitude, as_is, as_is),
    QUARVEL_MEMBER(LocationConfig, "GPS_Longitude", gps_longitude, longitude, as_is, as_is),
};

constexpr Member<Doc, PowerConfig> kPower[] = {
    QUARVEL_MEMBER(PowerConfig, "Power_Hibernate_Voltage", power_hibernate_voltage,
                   hibernate_voltage, int_or<9>, decimal),
    QUARVEL_MEMBER(PowerConfig, "Power_Wakeup_Voltage", power_wakeup_voltage, wakeup_voltage,
                   int_or<9>, decimal),
    QUARVEL_MEMBER(PowerConfig, "Power_Warning_Voltage", power_warning_voltage, warning_voltage,
                   int_or<9>, decimal),
};

constexpr Member<Doc, SerialConfig> kSerial[] = {
    QUARVEL_MEMBER(SerialConfig, "Serial_Mode", serial_mode, mode, upper, title_case),
    QUARVEL_MEMBER(SerialConfig, "Serial_Parity", serial_parity, parity, upper, as_is),
    QUARVEL_MEMBER(SerialConfig, "Serial_Baud_Rate", serial_baud_rate, baud, int_or<115200>,
                   decimal),
    QUARVEL_MEMBER(SerialConfig, "Serial_Data_Bits", serial_data_bits, databits, int_or<8>,
                   decimal),
    QUARVEL_MEMBER(SerialConfig, "Serial_Stop_Bits", serial_stop_bits, stopbits, int_or<1>,
                   decimal),
    QUARVEL_MEMBER(SerialConfig, "Serial_TCP_Port", serial_tcp_port, tcpport, int_or<502>, decimal),
};

constexpr Member<Doc, LagConfig> kLag[] = {
    QUARVEL_MEMBER(LagConfig, "AggregationMode_DestinationMAC", aggregation_mode_destination_mac,
                   destination_mac, as_is, as_is),
    QUARVEL_MEMBER(LagConfig, "AggregationMode_SourceMAC", aggregation_mode_source_mac, source_mac,
                   as_is, as_is),
    QUARVEL_MEMBER(LagConfig, "AggregationMode_SourceDestinationIP",
                   aggregation_mode_source_destination_ip, source_destination_ip, as_is, as_is),
    QUARVEL_MEMBER(LagConfig, "AggregationMode_SourceDestinationPort",
                   aggregation_mode_source_destination_port, source_destination_port, as_is, as_is),
};

#undef QUARVEL_MEMBER

// The lists' entries.

#define QUARVEL_ENTRY(E, R, json, field, col) \
  QUARVEL_MEMBER_BOTH_WAYS(E, R, json, field, col, as_is, as_is)

// The address is the entry's key: it sets the column of a new entry only.
constexpr Member<AccessControlJson, AccessControlConfig> kAccessControl[] = {
    QUARVEL_MEMBER_BOTH_WAYS(
        AccessControlJson, AccessControlConfig, "IP", ip, ip,
        [](const std::string& v) { return std::string(text::trim_unicode(v)); }, as_is),
    QUARVEL_ENTRY(AccessControlJson, AccessControlConfig, "Description", description, description),
    QUARVEL_ENTRY(AccessControlJson, AccessControlConfig, "Enable", enable, enable),
};

constexpr Member<PingWatchdogJson, PingWatchdogConfig> kWatchdog[] = {
#define QUARVEL_WATCHDOG(json, field) \
  QUARVEL_ENTRY(PingWatchdogJson, PingWatchdogConfig, json, field, field)
    QUARVEL_WATCHDOG("Port", port),
    QUARVEL_WATCHDOG("Description", description),
    QUARVEL_WATCHDOG("Enable", enable),
    QUARVEL_WATCHDOG("NotifyOnBounce", notify_on_bounce),
    QUARVEL_WATCHDOG("Hostname", hostname),
    QUARVEL_WATCHDOG("StartupDelay", startup_delay),
    QUARVEL_WATCHDOG("PingInterval", ping_interval),
    QUARVEL_WATCHDOG("FailureThreshold", failure_threshold),
    QUARVEL_WATCHDOG("CutPowerFor", cut_power_for),
    QUARVEL_WATCHDOG("Link", link),
    QUARVEL_WATCHDOG("Action", action),
#undef QUARVEL_WATCHDOG
};

constexpr Member<PortBounceJson, PortBounceConfig> kBounce[] = {
#define QUARVEL_BOUNCE(json, field) \
  QUARVEL_ENTRY(PortBounceJson, PortBounceConfig, json, field, field)
    QUARVEL_BOUNCE("Port", port),
    QUARVEL_BOUNCE("Enable", enable),
    QUARVEL_BOUNCE("Description", description),
    QUARVEL_BOUNCE("CutPowerFor", cut_power_for),
    QUARVEL_BOUNCE("ScheduleType", schedule_type),
    QUARVEL_BOUNCE("Hour", hour),
    QUARVEL_BOUNCE("Weekday", weekday),
    QUARVEL_BOUNCE("DayOfTheMonth", day_of_the_month),
#undef QUARVEL_BOUNCE
};

// The queue was checked before staging; a text that is no number keeps queue 0.
constexpr Member<QosRuleJson, QosRuleConfig> kQosRule[] = {
    QUARVEL_ENTRY(QosRuleJson, QosRuleConfig, "Port", port, port),
    QUARVEL_MEMBER_BOTH_WAYS(QosRuleJson, QosRuleConfig, "Type", type, qos_type, upper, as_is),
    QUARVEL_ENTRY(QosRuleJson, QosRuleConfig, "Value", value, value),
    QUARVEL_MEMBER_BOTH_WAYS(QosRuleJson, QosRuleConfig, "Queue", queue, queue, int_or<0>, decimal),
    QUARVEL_ENTRY(QosRuleJson, QosRuleConfig, "Enable", enable, enable),
};

// A number the document shows as an empty text when 0; one that does not read takes the
// default row's value.
template <auto Column>
void port_number(const std::string& text, PortConfig& r) {
  using T = std::remove_cvref_t<decltype(r.*Column)>;
  const PortConfig defaults = port::new_config(r.conf_mark_no);
  if constexpr (std::is_same_v<T, int64_t>) {
    r.*Column = text.empty() ? 0 : parse_i64(text).value_or(defaults.*Column);
  } else {
    r.*Column = parse_i32(text).value_or(defaults.*Column);
  }
}

std::string decimal_or_empty(int64_t value) { return value == 0 ? std::string() : decimal(value); }

// The port's number is its key, shown by the build.
constexpr Member<PortJson, PortConfig> kPort[] = {
#define QUARVEL_PORT(json, field, col, ...) \
  QUARVEL_MEMBER_BOTH_WAYS(PortJson, PortConfig, json, field, col, __VA_ARGS__)
#define QUARVEL_PORT_NUMBER(json, field, col, to_member)                                     \
  Member<PortJson, PortConfig> {                                                             \
    json, #col,                                                                              \
        [](const PortJson& e, PortConfig& r) { port_number<&PortConfig::col>(e.field, r); }, \
        [](const PortJson& a, const PortJson& b) { return a.field == b.field; },             \
        [](const PortConfig& r, PortJson& e) { e.field = to_member(r.col); }                 \
  }
    QUARVEL_PORT("Name", name, name, as_is, as_is),
    QUARVEL_PORT("Enable", enable, enable, as_is, as_is),
    // The page shows a copper port's "1G" as "1G-F": the same setting.
    {"Link", "link",
     [](const PortJson& e, PortConfig& r) {
       r.link = upper(e.link);
       if (r.sfp_no == 0 && r.link == "1G-F") r.link = "1G";
     },
     nullptr,
     [](const PortConfig& r, PortJson& e) { e.link = link_speed_text(r.link, r.sfp_no == 0); }},
    QUARVEL_PORT(
        "PoE", poe, poe, [](const std::string& v) { return normalize_poe_mode(upper(v)); },
        [](const std::string& v) {
          return v == "OFF" ? std::string("Off") : text::to_upper_unicode(normalize_poe_mode(v));
        }),
    QUARVEL_PORT(
        "FlowControl", flow_control, flow_control,
        [](bool v) { return std::string(v ? "BOTH" : "NONE"); },
        [](const std::string& v) { return v != "NONE"; }),
    QUARVEL_PORT_NUMBER("MTU", mtu, mtu, decimal),
    QUARVEL_PORT_NUMBER("TxLimit", tx_limit, tx_limit, decimal_or_empty),
    QUARVEL_PORT_NUMBER("RxLimit", rx_limit, rx_limit, decimal_or_empty),
    QUARVEL_PORT("STP", stp, stp, as_is, as_is),
    QUARVEL_PORT_NUMBER("STPPriority", stp_priority, stp_priority, decimal),
    // The document shows AUTO as an empty path cost.
    QUARVEL_PORT(
        "STP_Path_Cost", stp_path_cost, stp_path_cost,
        [](const std::string& v) { return v.empty() ? std::string("AUTO") : upper(v); },
        [](const std::string& v) { return v == "AUTO" ? std::string() : v; }),
    QUARVEL_PORT("Stats", stats, stats, as_is, as_is),
    QUARVEL_PORT("Isolation", isolation, isolation, as_is, as_is),
    QUARVEL_PORT("AllowedVLANs", allowed_vlans, allowed_vlans, as_is, as_is),
    QUARVEL_PORT("DHCP_Snooping", dhcp_snooping, dhcp_snooping, as_is, as_is),
    QUARVEL_PORT_NUMBER("Shutdown_Voltage", shutdown_voltage, shutdown_voltage, decimal_or_empty),
    QUARVEL_PORT_NUMBER("Restart_Voltage", restart_voltage, restart_voltage, decimal_or_empty),
    QUARVEL_PORT("Shutdown_Time", shutdown_time, shutdown_time, as_is, as_is),
    QUARVEL_PORT("Startup_Time", startup_time, startup_time, as_is, as_is),
    QUARVEL_PORT("Boot_Start_Delay", boot_start_delay, boot_start_delay, as_is, as_is),
    QUARVEL_PORT("Updated_SFP2", updated_sfp2, updated_sfp2, as_is, as_is),
    QUARVEL_PORT("QoSSched", qos_sched, qos_sched, upper, title_case),
    QUARVEL_PORT("PoE_Smart", poe_smart, poe_smart, as_is, as_is),
#undef QUARVEL_PORT_NUMBER
#undef QUARVEL_PORT
};

// The VLAN's number is its key, shown by the build.
constexpr Member<VlanJson, VlanConfig> kVlan[] = {
#define QUARVEL_VLAN(json, field, col) QUARVEL_ENTRY(VlanJson, VlanConfig, json, field, col)
    QUARVEL_VLAN("Enable", enable, enable),
    QUARVEL_VLAN("Name", name, description),
    QUARVEL_VLAN("PortSettings", port_settings, port_tags),
    QUARVEL_VLAN("IGMP_Querier", igmp_querier, enable_querier),
    QUARVEL_VLAN("IPv4_Enable", ipv4_enable, ipv4_enable),
    QUARVEL_VLAN("IPv4_Address", ipv4_address, ipv4_address),
    QUARVEL_VLAN("IPv4_Netmask", ipv4_netmask, ipv4_netmask),
    QUARVEL_VLAN("IPv6_Enable", ipv6_enable, ipv6_enable),
    QUARVEL_VLAN("IPv6_Address", ipv6_address, ipv6_address),
#undef QUARVEL_VLAN
};

#undef QUARVEL_ENTRY

}  // namespace

template <>
std::span<const Member<Doc, SwitchConfig>> document_members() {
  return kSwitch;
}
template <>
std::span<const Member<Doc, CredentialsConfig>> document_members() {
  return kCredentials;
}
template <>
std::span<const Member<Doc, DiscoveryConfig>> document_members() {
  return kDiscovery;
}
template <>
std::span<const Member<Doc, IPv4Config>> document_members() {
  return kIpv4;
}
template <>
std::span<const Member<Doc, IPv6Config>> document_members() {
  return kIpv6;
}
template <>
std::span<const Member<Doc, MirrorConfig>> document_members() {
  return kMirror;
}
template <>
std::span<const Member<Doc, NtpConfig>> document_members() {
  return kNtp;
}
template <>
std::span<const Member<Doc, RadiusConfig>> document_members() {
  return kRadius;
}
template <>
std::span<const Member<Doc, SMTPConfig>> document_members() {
  return kSmtp;
}
template <>
std::span<const Member<Doc, SNMPConfig>> document_members() {
  return kSnmp;
}
template <>
std::span<const Member<Doc, SSHConfig>> document_members() {
  return kSsh;
}
template <>
std::span<const Member<Doc, StormControlConfig>> document_members() {
  return kStormControl;
}
template <>
std::span<const Member<Doc, SyslogConfig>> document_members() {
  return kSyslog;
}
template <>
std::span<const Member<Doc, STPConfig>> document_members() {
  return kStp;
}
template <>
std::span<const Member<Doc, WebServerConfig>> document_members() {
  return kWebServer;
}
template <>
std::span<const Member<Doc, AutoBackupConfig>> document_members() {
  return kAutoBackup;
}
template <>
std::span<const Member<Doc, IgmpSnoopingConfig>> document_members() {
  return kIgmp;
}
template <>
std::span<const Member<Doc, LocationConfig>> document_members() {
  return kLocation;
}
template <>
std::span<const Member<Doc, PowerConfig>> document_members() {
  return kPower;
}
template <>
std::span<const Member<Doc, SerialConfig>> document_members() {
  return kSerial;
}
template <>
std::span<const Member<Doc, LagConfig>> document_members() {
  return kLag;
}

template <>
std::span<const Member<AccessControlJson, AccessControlConfig>> entry_members() {
  return kAccessControl;
}
template <>
std::span<const Member<PingWatchdogJson, PingWatchdogConfig>> entry_members() {
  return kWatchdog;
}
template <>
std::span<const Member<PortBounceJson, PortBounceConfig>> entry_members() {
  return kBounce;
}
template <>
std::span<const Member<QosRuleJson, QosRuleConfig>> entry_members() {
  return kQosRule;
}

template <>
std::span<const Member<PortJson, PortConfig>> entry_members() {
  return kPort;
}
template <>
std::span<const Member<VlanJson, VlanConfig>> entry_members() {
  return kVlan;
}

}  // namespace quarvel::bidir_data
