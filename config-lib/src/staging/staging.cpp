#include "staging/staging.hpp"

#include <cstdio>

#include "areas/credentials.hpp"
#include "areas/ntp_zones.hpp"
#include "areas/port.hpp"
#include "areas/storm_control.hpp"
#include "areas/switch.hpp"
#include "document/conversions.hpp"
#include "document/document_build.hpp"
#include "logging/switch_log.hpp"
#include "sql/transaction.hpp"
#include "staging/stage_support.hpp"
#include "staging/validate.hpp"
#include "tables/table_defaults.hpp"
#include "text/unicode_case.hpp"

namespace quarvel::webconfig {
namespace {

using bidir_data::parse_i32;
using Doc = ConfigDataJson;

template <int32_t Default>
constexpr auto int_or = [](const std::string& text) { return parse_i32(text).value_or(Default); };

#define QUARVEL_MEMBER(R, ...) QUARVEL_STAGE_MEMBER(Doc, R, __VA_ARGS__)

constexpr Member<Doc, SwitchConfig> kSwitch[] = {
    QUARVEL_MEMBER(SwitchConfig, "Switch_Name", switch_name, name, as_is),
    QUARVEL_MEMBER(SwitchConfig, "Switch_Hostname", switch_hostname, host_name, as_is),
    QUARVEL_MEMBER(SwitchConfig, "Switch_Revert_Timer", switch_revert_timer, revert_timer,
                   int_or<300>),
    QUARVEL_MEMBER(SwitchConfig, "Options_MAC_Aging", options_mac_aging, mac_aging_time,
                   int_or<300>),
    // Loop protection lives in the storm-control column the switch is sent; pause frames
    // stay on the switch record.
    QUARVEL_MEMBER(SwitchConfig, "Storm_Control_Pause_Frame", storm_control_pause_frame,
                   pause_frame, as_is),
};

// A new password is taken as typed; a digest only with an empty password, which it then
// replaces.
constexpr Member<Doc, CredentialsConfig> kCredentials[] = {
    QUARVEL_MEMBER(CredentialsConfig, "Credentials_Name", credentials_name, name, as_is),
    QUARVEL_MEMBER(CredentialsConfig, "Credentials_Password", credentials_password, password,
                   as_is),
    QUARVEL_MEMBER(CredentialsConfig, "Credentials_Console_Login", credentials_console_login,
                   console_login, as_is),
    {"Credentials_HashedPassword", "hashed_password",
     [](const Doc& d, CredentialsConfig& r) {
       if (!d.credentials_password.empty() || d.credentials_hashed_password.empty()) return;
       r.hashed_password = d.credentials_hashed_password;
       r.password.clear();
     }},
};

constexpr Member<Doc, DiscoveryConfig> kDiscovery[] = {
    QUARVEL_MEMBER(DiscoveryConfig, "Discovery_Ubiquiti", discovery_ubiquiti, ubiquiti, as_is),
    QUARVEL_MEMBER(DiscoveryConfig, "Discovery_Cisco", discovery_cisco, cisco, as_is),
    QUARVEL_MEMBER(DiscoveryConfig, "Discovery_LLDP", discovery_lldp, lldp, as_is),
    QUARVEL_MEMBER(DiscoveryConfig, "Discovery_Discovery_Tab", discovery_discovery_tab, tab, as_is),
    QUARVEL_MEMBER(DiscoveryConfig, "Discovery_Broadcast_On_Protocols",
                   discovery_broadcast_on_protocols, broadcast, as_is),
};

constexpr Member<Doc, IPv4Config> kIpv4[] = {
    QUARVEL_MEMBER(IPv4Config, "IPv4_Mode", ipv4_mode, mode, upper),
    QUARVEL_MEMBER(IPv4Config, "IPv4_Address", ipv4_address, address, as_is),
    QUARVEL_MEMBER(IPv4Config, "IPv4_Netmask", ipv4_netmask, netmask, as_is),
    QUARVEL_MEMBER(IPv4Config, "IPv4_Gateway", ipv4_gateway, gateway, as_is),
    QUARVEL_MEMBER(IPv4Config, "IPv4_Primary_DNS", ipv4_primary_dns, primary_dns, as_is),
    QUARVEL_MEMBER(IPv4Config, "IPv4_Secondary_DNS", ipv4_secondary_dns, secondary_dns, as_is),
};

constexpr Member<Doc, IPv6Config> kIpv6[] = {
    QUARVEL_MEMBER(IPv6Config, "IPv6_Mode", ipv6_mode, mode, upper),
    QUARVEL_MEMBER(IPv6Config, "IPv6_Address", ipv6_address, address, as_is),
    QUARVEL_MEMBER(IPv6Config, "IPv6_Gateway", ipv6_gateway, gateway, as_is),
    QUARVEL_MEMBER(IPv6Config, "IPv6_Primary_DNS", ipv6_primary_dns, primary_dns, as_is),
    QUARVEL_MEMBER(IPv6Config, "IPv6_Secondary_DNS", ipv6_secondary_dns, secondary_dns, as_is),
    QUARVEL_MEMBER(IPv6Config, "IPv6_Enable", ipv6_enable, enable, as_is),
};

constexpr Member<Doc, MirrorConfig> kMirror[] = {
    QUARVEL_MEMBER(MirrorConfig, "Mirror.Port", mirror.port, port, int_or<0>),
    QUARVEL_MEMBER(MirrorConfig, "Mirror.RemoteHost", mirror.remote_host, remote_host, as_is),
    QUARVEL_MEMBER(MirrorConfig, "Mirror.Filter_MAC", mirror.filter_mac, filter_mac, as_is),
    QUARVEL_MEMBER(MirrorConfig, "Mirror.Filter_IP", mirror.filter_ip, filter_ip, as_is),
    QUARVEL_MEMBER(MirrorConfig, "Mirror.Ports", mirror.ports, ports, bidir_data::join_commas),
};

constexpr Member<Doc, NtpConfig> kNtp[] = {
    QUARVEL_MEMBER(NtpConfig, "NTP_Host", ntp_host, host, as_is),
    QUARVEL_MEMBER(NtpConfig, "NTP_Zone", ntp_zone, zone, ntp::zone_name_from_label),
    QUARVEL_MEMBER(NtpConfig, "NTP_Enable", ntp_enable, enable, as_is),
};

constexpr Member<Doc, RadiusConfig> kRadius[] = {
    QUARVEL_MEMBER(RadiusConfig, "RADIUS_Host", radius_host, host, as_is),
    QUARVEL_MEMBER(RadiusConfig, "RADIUS_Secret", radius_secret, secret, as_is),
    QUARVEL_MEMBER(RadiusConfig, "RADIUS_Port", radius_port, port, int_or<1812>),
    QUARVEL_MEMBER(RadiusConfig, "RADIUS_Enable", radius_enable, enable, as_is),
};

constexpr Member<Doc, SMTPConfig> kSmtp[] = {
    QUARVEL_MEMBER(SMTPConfig, "SMTP_Host", smtp_host, host, as_is),
    QUARVEL_MEMBER(SMTPConfig, "SMTP_Address", smtp_address, address, as_is),
    QUARVEL_MEMBER(SMTPConfig, "SMTP_Password", smtp_password, password, as_is),
    QUARVEL_MEMBER(SMTPConfig, "SMTP_Username", smtp_username, username, as_is),
    QUARVEL_MEMBER(SMTPConfig, "SMTP_From_Address", smtp_from_address, from_address, as_is),
    QUARVEL_MEMBER(SMTPConfig, "SMTP_Port", smtp_port, port, int_or<25>),
    QUARVEL_MEMBER(SMTPConfig, "SMTP_Enable", smtp_enable, enable, as_is),
    QUARVEL_MEMBER(SMTPConfig, "SMTP_Secure", smtp_secure, secure,
                   [](const std::string& v) { return v != "NO"; }),
};

constexpr Member<Doc, SNMPConfig> kSnmp[] = {
    QUARVEL_MEMBER(SNMPConfig, "SNMP_Server_Community", snmp_server_community, community, as_is),
    QUARVEL_MEMBER(SNMPConfig, "SNMP_Server_Contact", snmp_server_contact, contact, as_is),
    QUARVEL_MEMBER(SNMPConfig, "SNMP_Server_Location", snmp_server_location, location, as_is),
    QUARVEL_MEMBER(SNMPConfig, "SNMP_Server_Enable", snmp_server_enable, enable, as_is),
    QUARVEL_MEMBER(SNMPConfig, "SNMP_Server_Version_1", snmp_server_version_1, version_1, as_is),
    QUARVEL_MEMBER(SNMPConfig, "SNMP_Server_Version_2c", snmp_server_version_2c, version_2c, as_is),
};

constexpr Member<Doc, SSHConfig> kSsh[] = {
    QUARVEL_MEMBER(SSHConfig, "SSH_Port", ssh_port, port, int_or<22>),
    QUARVEL_MEMBER(SSHConfig, "SSH_Enable", ssh_enable, enable, as_is),
    QUARVEL_MEMBER(SSHConfig, "SSH_Allow_Passwords", ssh_allow_passwords, allow_passwords, as_is),
    QUARVEL_MEMBER(SSHConfig, "SSH_Allow_Telnet", ssh_allow_telnet, allow_telnet, as_is),
};

constexpr Member<Doc, StormControlConfig> kStormControl[] = {
    QUARVEL_MEMBER(StormControlConfig, "Storm_Control_Broadcast", storm_control_broadcast,
                   broadcast, upper),
    QUARVEL_MEMBER(StormControlConfig, "Storm_Control_Multicast", storm_control_multicast,
                   multicast, upper),
    QUARVEL_MEMBER(StormControlConfig, "Storm_Control_Unicast", storm_control_unicast, unicast,
                   upper),
    QUARVEL_MEMBER(StormControlConfig, "Storm_Control_Loop_Protection",
                   storm_control_loop_protection, loop_protection, as_is),
};

constexpr Member<Doc, SyslogConfig> kSyslog[] = {
    QUARVEL_MEMBER(SyslogConfig, "Syslog_Host", syslog_host, host, as_is),
    QUARVEL_MEMBER(SyslogConfig, "Syslog_Port", syslog_port, port, as_is),
    QUARVEL_MEMBER(SyslogConfig, "Syslog_Exclude", syslog_exclude, exclude, as_is),
    QUARVEL_MEMBER(SyslogConfig, "Syslog_Buffer_Size", syslog_buffer_size, buffer_size,
                   int_or<128>),
    QUARVEL_MEMBER(SyslogConfig, "Syslog_Enable", syslog_enable, enable, as_is),
    QUARVEL_MEMBER(SyslogConfig, "Syslog_Log_Logins", syslog_log_logins, log_logins, as_is),
    QUARVEL_MEMBER(SyslogConfig, "Syslog_Log_Name", syslog_log_name, log_name, as_is),
};

constexpr Member<Doc, STPConfig> kStp[] = {
    QUARVEL_MEMBER(STPConfig, "STP_Version", stp_version, version, as_is),
    QUARVEL_MEMBER(STPConfig, "MSTP_Name", mstp_name, cist_regionname, as_is),
    QUARVEL_MEMBER(STPConfig, "MSTP_Revision", mstp_revision, cist_revision,
                   [](uint32_t v) { return static_cast<int32_t>(v); }),
    QUARVEL_MEMBER(STPConfig, "STP_Max_Age", stp_max_age, max_age, int_or<20>),
    QUARVEL_MEMBER(STPConfig, "STP_Hello_Time", stp_hello_time, hello_time, int_or<2>),
    QUARVEL_MEMBER(STPConfig, "STP_Forward_Delay", stp_forward_delay, forward_delay, int_or<15>),
    QUARVEL_MEMBER(STPConfig, "STP_Priority", stp_priority, priority, int_or<32768>),
    QUARVEL_MEMBER(STPConfig, "STP_Enable", stp_enable, enable, as_is),
    QUARVEL_MEMBER(STPConfig, "STP_LAG_Enable", stp_lag_enable, lag_enable, as_is),
};

constexpr Member<Doc, WebServerConfig> kWebServer[] = {
    QUARVEL_MEMBER(WebServerConfig, "HTTPS_Enable", https_enable, https_enable, as_is),
    QUARVEL_MEMBER(WebServerConfig, "HTTPS_Port", https_port, https_port, int_or<443>),
    QUARVEL_MEMBER(WebServerConfig, "HTTPS_Allow_HTTP", https_allow_http, allow_http, as_is),
    QUARVEL_MEMBER(WebServerConfig, "HTTPS_HTTP_Port", https_http_port, http_port, int_or<80>),
};

constexpr Member<Doc, AutoBackupConfig> kAutoBackup[] = {
    QUARVEL_MEMBER(AutoBackupConfig, "Auto_Backup_TFTP_URL", auto_backup_tftp_url, tftp_url, as_is),
    QUARVEL_MEMBER(AutoBackupConfig, "Auto_Backup_Enable", auto_backup_enable, enable, as_is),
};

constexpr Member<Doc, IgmpSnoopingConfig> kIgmp[] = {
    QUARVEL_MEMBER(IgmpSnoopingConfig, "Options_IGMP_Snooping", options_igmp_snooping, snooping,
                   as_is),
};

constexpr Member<Doc, LocationConfig> kLocation[] = {
    QUARVEL_MEMBER(LocationConfig, "Switch_Location", switch_location, name, as_is),
    QUARVEL_MEMBER(LocationConfig, "GPS_Latitude", gps_latitude, latitude, as_is),
    QUARVEL_MEMBER(LocationConfig, "GPS_Longitude", gps_longitude, longitude, as_is),
};

constexpr Member<Doc, PowerConfig> kPower[] = {
    QUARVEL_MEMBER(PowerConfig, "Power_Hibernate_Voltage", power_hibernate_voltage,
                   hibernate_voltage, int_or<9>),
    QUARVEL_MEMBER(PowerConfig, "Power_Wakeup_Voltage", power_wakeup_voltage, wakeup_voltage,
                   int_or<9>),
    QUARVEL_MEMBER(PowerConfig, "Power_Warning_Voltage", power_warning_voltage, warning_voltage,
                   int_or<9>),
};

constexpr Member<Doc, SerialConfig> kSerial[] = {
    QUARVEL_MEMBER(SerialConfig, "Serial_Mode", serial_mode, mode, upper),
    QUARVEL_MEMBER(SerialConfig, "Serial_Parity", serial_parity, parity, upper),
    QUARVEL_MEMBER(SerialConfig, "Serial_Baud_Rate", serial_baud_rate, baud, int_or<115200>),
    QUARVEL_MEMBER(SerialConfig, "Serial_Data_Bits", serial_data_bits, databits, int_or<8>),
    QUARVEL_MEMBER(SerialConfig, "Serial_Stop_Bits", serial_stop_bits, stopbits, int_or<1>),
    QUARVEL_MEMBER(SerialConfig, "Serial_TCP_Port", serial_tcp_port, tcpport, int_or<502>),
};

constexpr Member<Doc, LagConfig> kLag[] = {
    QUARVEL_MEMBER(LagConfig, "AggregationMode_DestinationMAC", aggregation_mode_destination_mac,
                   destination_mac, as_is),
    QUARVEL_MEMBER(LagConfig, "AggregationMode_SourceMAC", aggregation_mode_source_mac, source_mac,
                   as_is),
    QUARVEL_MEMBER(LagConfig, "AggregationMode_SourceDestinationIP",
                   aggregation_mode_source_destination_ip, source_destination_ip, as_is),
    QUARVEL_MEMBER(LagConfig, "AggregationMode_SourceDestinationPort",
                   aggregation_mode_source_destination_port, source_destination_port, as_is),
};

#undef QUARVEL_MEMBER

// A one-record table: with at least one changed member, the newest row (staged, else
// applied) with the changed members' columns replaced. A table with no row at all gets a
// whole row from `fresh` and every member of the post.
template <class R>
void plan_single(Plan& plan, const Doc& post, const Doc& base,
                 std::span<const Member<Doc, R>> members, R (*fresh)(const Doc&)) {
  auto changed = changed_members(members, post, base, R{});
  note_retyped(plan, members, changed, post, base, "");
  if (changed.empty()) return;
  for (const auto* member : changed) plan.changed.emplace_back(member->name);
  plan.writes.push_back(
      [&post, members, fresh, changed = std::move(changed)](
          storage::ConfigDb& db, stage_gate::ReferenceBatch& later) -> StageResult {
        auto current = current_row<R>(db);
        if (!current) return std::unexpected(current.error());
        R row;
        if (*current) {
          row = **current;
          for (const auto* member : changed) member->stage(post, row);
          // The post may set what is staged already.
          if (row == **current) return {};
        } else {
          row = fresh(post);
          for (const auto& member : members) member.stage(post, row);
        }
        return insert_staged(db, std::move(row), member_path_of(members, ""), &later);
      });
}

template <class R>
R empty_row(const Doc&) {
  return R{};
}

template <class R, R (*Default)()>
R default_row(const Doc&) {
  return Default();
}

SwitchConfig fresh_switch(const Doc& post) {
  SwitchConfig row = switch_cfg::default_config();
  row.config_version = static_cast<int32_t>(post.config_version);
  return row;
}

// The one-record tables in the order of the apply handlers.
void plan_single_tables(Plan& plan, const Doc& post, const Doc& base) {
  plan_single<SwitchConfig>(plan, post, base, kSwitch, fresh_switch);
  plan_single<CredentialsConfig>(plan, post, base, kCredentials,
                                 default_row<CredentialsConfig, credentials::default_config>);
  plan_single<DiscoveryConfig>(plan, post, base, kDiscovery,
                               default_row<DiscoveryConfig, discovery_default>);
  plan_single<IPv4Config>(plan, post, base, kIpv4, empty_row<IPv4Config>);
  plan_single<IPv6Config>(plan, post, base, kIpv6, empty_row<IPv6Config>);
  plan_single<MirrorConfig>(plan, post, base, kMirror, empty_row<MirrorConfig>);
  plan_single<NtpConfig>(plan, post, base, kNtp, empty_row<NtpConfig>);
  plan_single<RadiusConfig>(plan, post, base, kRadius, empty_row<RadiusConfig>);
  plan_single<SMTPConfig>(plan, post, base, kSmtp, empty_row<SMTPConfig>);
  plan_single<SNMPConfig>(plan, post, base, kSnmp, empty_row<SNMPConfig>);
  plan_single<SSHConfig>(plan, post, base, kSsh, empty_row<SSHConfig>);
  plan_single<StormControlConfig>(plan, post, base, kStormControl,
                                  default_row<StormControlConfig, storm_control::default_config>);
  plan_single<SyslogConfig>(plan, post, base, kSyslog, empty_row<SyslogConfig>);
  plan_single<STPConfig>(plan, post, base, kStp, empty_row<STPConfig>);
  plan_single<WebServerConfig>(plan, post, base, kWebServer, empty_row<WebServerConfig>);
  plan_single<AutoBackupConfig>(plan, post, base, kAutoBackup, empty_row<AutoBackupConfig>);
  plan_single<IgmpSnoopingConfig>(plan, post, base, kIgmp, empty_row<IgmpSnoopingConfig>);
  plan_single<LocationConfig>(plan, post, base, kLocation, empty_row<LocationConfig>);
  plan_single<PowerConfig>(plan, post, base, kPower, empty_row<PowerConfig>);
  plan_single<SerialConfig>(plan, post, base, kSerial, empty_row<SerialConfig>);
  plan_single<LagConfig>(plan, post, base, kLag, empty_row<LagConfig>);
}

// What `post` changes against `base`, in the order of the apply handlers: list tables
// first.
Plan plan_document(const Doc& post, const Doc& base, bool newest) {
  Plan plan;
  plan.newest = newest;
  plan_access_controls(plan, post, base);
  plan_ports(plan, post, base);
  plan_ping_watchdogs(plan, post, base);
  plan_port_bounces(plan, post, base);
  plan_ssh_keys(plan, post, base);
  plan_vlans(plan, post, base);
  plan_qos_rules(plan, post, base);
  plan_msti(plan, post, base);
  plan_single_tables(plan, post, base);
  return plan;
}

// A new staged switch row one version above the current one.
StageResult raise_version(storage::ConfigDb& db) {
  auto current = current_row<SwitchConfig>(db);
  if (!current) return std::unexpected(current.error());
  SwitchConfig row = current->value_or(switch_cfg::default_config());
  // The column keeps an unsigned 32-bit number: it wraps, it never overflows.
  row.config_version =
      static_cast<int32_t>(static_cast<uint32_t>(row.config_version) + uint32_t{1});
  row.id.reset();
  row.applied_status = 0;
  if (auto id = sql::insert(db, row); !id) {
    if (!logging::log_event(logging::log_file_path(), "ERROR STAGING CONFIG",
                            id.error().to_string())) {
      std::printf("Failed to log error\n");
    }
    return std::unexpected(StageError(StageError::Kind::DbFailure,
                                      std::string(SwitchConfig::kTable), id.error().to_string()));
  }
  return {};
}

// The port numbers of the switch, ascending.
std::expected<std::vector<int32_t>, StageError> switch_ports(storage::ConfigDb& db) {
  auto port_rows = applied_list<PortConfig>(db);
  if (!port_rows) return std::unexpected(port_rows.error());
  std::vector<int32_t> ports;
  ports.reserve(port_rows->size());
  for (const PortConfig& row : *port_rows) ports.push_back(row.conf_mark_no);
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  return ports;
}

// Checks what `post` changes against `base` and stages it, with the version row, in one
// transaction.
StageResult stage_against(storage::ConfigDb& db, const Doc& post, const Doc& base, bool newest) {
  const Plan plan = plan_document(post, base, newest);
  auto ports = switch_ports(db);
  if (!ports) return std::unexpected(ports.error());
  if (auto valid = bidir_data::validate_config_json(post, *ports, &plan); !valid) return valid;
  stage_gate::ReferenceBatch later;
  {
    // A full VLAN table is thousands of writes, each looking up its key's newest row.
    const storage::StagingReads reads(db);
    for (const auto& write : plan.writes) {
      if (auto r = write(db, later); !r) return r;
    }
  }
  if (auto judged = later.judge(db); !judged) return judged;
  return raise_version(db);
}

}  // namespace
}  // namespace quarvel::webconfig

namespace quarvel::bidir_data {

StageResult stage_credentials_json(storage::ConfigDb& db, const ConfigDataJson& doc) {
  return sql::in_transaction(db, [&]() -> StageResult {
    ConfigDataJson base = build_config_json(db);
    base.credentials_hashed_password.clear();
    webconfig::Plan plan;
    webconfig::plan_single<CredentialsConfig>(
        plan, doc, base, webconfig::kCredentials,
        webconfig::default_row<CredentialsConfig, credentials::default_config>);
    stage_gate::ReferenceBatch later;
    for (const auto& write : plan.writes) {
      if (auto r = write(db, later); !r) return r;
    }
    return later.judge(db);
  });
}

StageResult stage_config_json(storage::ConfigDb& db, const ConfigDataJson& doc) {
  return sql::in_transaction(db, [&]() -> StageResult {
    // The base is the page as served for the applied version.
    ConfigDataJson base = build_config_json(db);
    base.credentials_hashed_password.clear();
    if (doc.config_version != base.config_version) {
      return std::unexpected(
          StageError(StageError::Kind::Stale, "Config_Version",
                     "the configuration was applied since this page was loaded (version " +
                         std::to_string(base.config_version) +
                         "); reload the page and make the changes again"));
    }
    return webconfig::stage_against(db, doc, base, false);
  });
}

StageResult stage_restored_config_json(storage::ConfigDb& db, const ConfigDataJson& doc) {
  return sql::in_transaction(db, [&]() -> StageResult {
    return webconfig::stage_against(db, doc, build_newest_config_json(db), true);
  });
}

}  // namespace quarvel::bidir_data
