/*
 * Maps the configuration document to the table rows, member by member, in constant tables. An
 * entry names a JSON member and its column and holds small functions that set the column from the
 * document, compare two documents, show the column and, for number texts, refuse what does not
 * read. The document build fetches a table through the accessors at the end and runs its show
 * functions; staging goes the other way. Refusals have to be asked for before the setters run,
 * because a number setter turns unreadable text into 0. The tables never change and live as long
 * as the program, so the returned spans stay valid.
 */
#include "document/members.hpp"

#include <type_traits>
#include <utility>
#include <vector>

#include "areas/area_support.hpp"
#include "areas/ntp_zones.hpp"
#include "document/conversions.hpp"
#include "tables/column_rules.hpp"
#include "text/text.hpp"

namespace quarvel::bidir_data {
namespace {

using Doc = ConfigDataJson;

// The conversions every writer of these columns applies, the CLI's commands too.
std::string stored_word(const std::string& v) { return column_rules::word_of(v); }
// Makes an owned string of what text::trim leaves. The SNMP texts use it on their way into the
// row; the access-control address goes through text::trim_unicode instead.
std::string trimmed(const std::string& v) { return std::string(text::trim(v)); }

// `where` locates the fault inside a member that holds several values, such as "[2]" for the third
// mirror port. Left empty, the refusal concerns the member as a whole.
std::optional<Refusal> not_a_number(std::string where = {}) {
  return Refusal{.where = std::move(where), .reason = "not a number"};
}

// Why a number member's text is refused; an empty text may stand for 0.
template <class T = int32_t>
std::optional<Refusal> number_refusal(const std::string& text, bool empty_is_zero = false) {
  // Accepted before the parser sees it. This belongs to columns whose 0 is shown as an empty text,
  // so that a document sent back unchanged is not refused.
  if (empty_is_zero && text.empty()) return std::nullopt;
  // The width tested here has to be the width the setter parses with. If they differed, a text
  // could pass this check, fail in the setter and be stored as 0 by its value_or.
  const bool reads =
      std::is_same_v<T, int64_t> ? parse_i64(text).has_value() : parse_i32(text).has_value();
  if (reads) return std::nullopt;
  return not_a_number();
}

// "DHCP" as stored, any other mode in title case.
std::string ipv4_mode_text(const std::string& mode) {
  // title_case alone would turn "DHCP" into "Dhcp". A stored "STATIC" does go through it and is
  // shown as "Static".
  return mode == "DHCP" ? mode : title_case(mode);
}

// The inverse of join_commas: "1,5" gives the items "1" and "5", and joining these gives "1,5"
// again.
std::vector<std::string> comma_items(const std::string& list) {
  std::vector<std::string> items;
  // join_commas writes an empty list as an empty text, so an empty text has to come back as no
  // items, not as one item without content.
  if (list.empty()) return items;
  for (std::string_view piece : area_support::split(list, ',')) items.emplace_back(piece);
  return items;
}

// Fixes the entry type to the whole document. Of the two conversions that end the argument list,
// the first leads from the document to the column and the second from the column to the document;
// swapping them changes what is stored.
#define QUARVEL_MEMBER(R, ...) QUARVEL_MEMBER_BOTH_WAYS(Doc, R, __VA_ARGS__)

// A member of `E` shown as a decimal text that sets the number column `col`; a text that
// does not read is refused before anything is staged.
#define QUARVEL_NUMBER_OF(E, R, json, field, col)                                 \
  Member<E, R> {                                                                  \
    json, #col, [](const E& e, R& r) { r.col = parse_i32(e.field).value_or(0); }, \
        [](const E& a, const E& b) { return a.field == b.field; },                \
        [](const R& r, E& e) { e.field = decimal(r.col); },                       \
        [](const E& e) { return number_refusal(e.field); }                        \
  }
// A number member of the document itself. number_refusal is called without its empty-text
// exception here. Two documents are compared by text and not by value, so "+80" and "80" count as
// different although both set the column to 80.
#define QUARVEL_NUMBER(R, ...) QUARVEL_NUMBER_OF(Doc, R, __VA_ARGS__)

// Config_Version and PortCount have only one conversion, toward the document, because nothing
// posted may set them. The revert timer and the MAC aging time are number columns shown as decimal
// texts, so a posted "abc" is refused rather than stored as 0.
constexpr Member<Doc, SwitchConfig> kSwitch[] = {
    QUARVEL_MEMBER(SwitchConfig, "Switch_Name", switch_name, name, as_is, as_is),
    // Written by the switch: the version is staged with every post, the count never.
    QUARVEL_MEMBER_SHOWN(Doc, SwitchConfig, "Config_Version", config_version, config_version,
                         static_cast<uint32_t>),
    QUARVEL_MEMBER_SHOWN(Doc, SwitchConfig, "PortCount", port_count, port_count,
                         static_cast<uint32_t>),
    QUARVEL_MEMBER(SwitchConfig, "Switch_Hostname", switch_hostname, host_name, as_is, as_is),
    QUARVEL_NUMBER(SwitchConfig, "Switch_Revert_Timer", switch_revert_timer, revert_timer),
    QUARVEL_NUMBER(SwitchConfig, "Options_MAC_Aging", options_mac_aging, mac_aging_time),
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
       // With a typed password, or without a digest, the row's digest is left as it is. Password
       // "x" with digest "h" therefore ignores "h", an empty password with "h" stores "h", and
       // both empty change nothing here.
       if (!d.credentials_password.empty() || d.credentials_hashed_password.empty()) return;
       r.hashed_password = d.credentials_hashed_password;
       // A row that already carries a password would otherwise hold it beside the new digest, with
       // nothing to tell which of the two counts.
       r.password.clear();
     },
     nullptr,
     [](const CredentialsConfig& r, Doc& d) { d.credentials_hashed_password = r.hashed_password; }},
};

// Values are the same on both sides, so no conversion is involved. Only the names differ: the long
// Discovery_Broadcast_On_Protocols sets the column `broadcast`, and Discovery_Discovery_Tab sets
// `tab`.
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

// The mode is stored in upper case and shown through ipv4_mode_text: a posted "static" is stored
// as "STATIC" and shown as "Static", while "dhcp" is stored and shown as "DHCP". Addresses,
// netmask and gateway are copied as text; this table does not parse them.
constexpr Member<Doc, IPv4Config> kIpv4[] = {
    QUARVEL_MEMBER(IPv4Config, "IPv4_Mode", ipv4_mode, mode, upper, ipv4_mode_text),
    QUARVEL_MEMBER(IPv4Config, "IPv4_Address", ipv4_address, address, as_is, as_is),
    QUARVEL_MEMBER(IPv4Config, "IPv4_Netmask", ipv4_netmask, netmask, as_is, as_is),
    QUARVEL_MEMBER(IPv4Config, "IPv4_Gateway", ipv4_gateway, gateway, as_is, as_is),
    QUARVEL_MEMBER(IPv4Config, "IPv4_Primary_DNS", ipv4_primary_dns, primary_dns, as_is, as_is),
    QUARVEL_MEMBER(IPv4Config, "IPv4_Secondary_DNS", ipv4_secondary_dns, secondary_dns, as_is,
                   as_is),
};

// Unlike the IPv4 mode, this one is shown exactly as stored: a posted "static" comes back as
// "STATIC". Giving it a title-case conversion would change the document's text for rows that have
// not changed.
constexpr Member<Doc, IPv6Config> kIpv6[] = {
    QUARVEL_MEMBER(IPv6Config, "IPv6_Mode", ipv6_mode, mode, upper, as_is),
    QUARVEL_MEMBER(IPv6Config, "IPv6_Address", ipv6_address, address, as_is, as_is),
    QUARVEL_MEMBER(IPv6Config, "IPv6_Gateway", ipv6_gateway, gateway, as_is, as_is),
    QUARVEL_MEMBER(IPv6Config, "IPv6_Primary_DNS", ipv6_primary_dns, primary_dns, as_is, as_is),
    QUARVEL_MEMBER(IPv6Config, "IPv6_Secondary_DNS", ipv6_secondary_dns, secondary_dns, as_is,
                   as_is),
    QUARVEL_MEMBER(IPv6Config, "IPv6_Enable", ipv6_enable, enable, as_is, as_is),
};

// These members sit in the nested `mirror` object, which works because the macros paste the field
// as a path, `e.mirror.port`. The port list is a vector in the document but one comma-separated
// text in the row, so {"1", "5"} is stored as "1,5".
constexpr Member<Doc, MirrorConfig> kMirror[] = {
    QUARVEL_NUMBER(MirrorConfig, "Mirror.Port", mirror.port, port),
    QUARVEL_MEMBER(MirrorConfig, "Mirror.RemoteHost", mirror.remote_host, remote_host, as_is,
                   as_is),
    QUARVEL_MEMBER(MirrorConfig, "Mirror.Filter_MAC", mirror.filter_mac, filter_mac, as_is, as_is),
    QUARVEL_MEMBER(MirrorConfig, "Mirror.Filter_IP", mirror.filter_ip, filter_ip, as_is, as_is),
    {"Mirror.Ports", "ports",
     [](const Doc& d, MirrorConfig& r) { r.ports = join_commas(d.mirror.ports); },
     [](const Doc& a, const Doc& b) { return a.mirror.ports == b.mirror.ports; },
     [](const MirrorConfig& r, Doc& d) { d.mirror.ports = comma_items(r.ports); },
     [](const Doc& d) -> std::optional<Refusal> {
       // Checking the items one by one also keeps the stored text reversible: an item "1,2" does
       // not read as a number, and if it were stored it would come back as two ports.
       const auto& ports = d.mirror.ports;
       for (size_t i = 0; i < ports.size(); ++i) {
         // The first bad item ends the search and is named by its index from 0: {"1", "x", "3"} is
         // refused at "[1]".
         if (!parse_i32(ports[i])) return not_a_number("[" + std::to_string(i) + "]");
       }
       // An empty list gets here without entering the loop, so clearing all mirrored ports is
       // accepted and stores an empty text.
       return std::nullopt;
     }},
};

// The zone uses one conversion in both directions, so a label still held by a row is shown as a
// zone name too. For that to be stable, a name that is already converted has to pass through it
// unchanged.
constexpr Member<Doc, NtpConfig> kNtp[] = {
    QUARVEL_MEMBER(NtpConfig, "NTP_Host", ntp_host, host, as_is, as_is),
    QUARVEL_MEMBER(NtpConfig, "NTP_Zone", ntp_zone, zone, ntp::zone_name_from_label,
                   ntp::zone_name_from_label),
    QUARVEL_MEMBER(NtpConfig, "NTP_Enable", ntp_enable, enable, as_is, as_is),
};

// RADIUS_Port is a decimal text over a number column, "1812" in the document and 1812 in the row.
// The other members are carried over unconverted.
constexpr Member<Doc, RadiusConfig> kRadius[] = {
    QUARVEL_MEMBER(RadiusConfig, "RADIUS_Host", radius_host, host, as_is, as_is),
    QUARVEL_MEMBER(RadiusConfig, "RADIUS_Secret", radius_secret, secret, as_is, as_is),
    QUARVEL_NUMBER(RadiusConfig, "RADIUS_Port", radius_port, port),
    QUARVEL_MEMBER(RadiusConfig, "RADIUS_Enable", radius_enable, enable, as_is, as_is),
};

// SMTP_Secure is a text in the document and a flag in the row. Only the exact text "NO" clears the
// flag, so "no" or an empty text sets it. Toward the document the flag becomes "YES" or "NO"
// again, so these two texts survive a round trip.
constexpr Member<Doc, SMTPConfig> kSmtp[] = {
    QUARVEL_MEMBER(SMTPConfig, "SMTP_Host", smtp_host, host, as_is, as_is),
    QUARVEL_MEMBER(SMTPConfig, "SMTP_Address", smtp_address, address, as_is, as_is),
    QUARVEL_MEMBER(SMTPConfig, "SMTP_Password", smtp_password, password, as_is, as_is),
    QUARVEL_MEMBER(SMTPConfig, "SMTP_Username", smtp_username, username, as_is, as_is),
    QUARVEL_MEMBER(SMTPConfig, "SMTP_From_Address", smtp_from_address, from_address, as_is, as_is),
    QUARVEL_NUMBER(SMTPConfig, "SMTP_Port", smtp_port, port),
    QUARVEL_MEMBER(SMTPConfig, "SMTP_Enable", smtp_enable, enable, as_is, as_is),
    QUARVEL_MEMBER(
        SMTPConfig, "SMTP_Secure", smtp_secure, secure,
        [](const std::string& v) { return v != "NO"; },
        [](bool v) { return std::string(v ? "YES" : "NO"); }),
};

// Community, contact and location are trimmed on the way in only: " public " is stored as
// "public". What the row holds is shown untouched, so a blank at the end of a value stored by
// other means would still appear.
constexpr Member<Doc, SNMPConfig> kSnmp[] = {
    QUARVEL_MEMBER(SNMPConfig, "SNMP_Server_Community", snmp_server_community, community, trimmed,
                   as_is),
    QUARVEL_MEMBER(SNMPConfig, "SNMP_Server_Contact", snmp_server_contact, contact, trimmed, as_is),
    QUARVEL_MEMBER(SNMPConfig, "SNMP_Server_Location", snmp_server_location, location, trimmed,
                   as_is),
    QUARVEL_MEMBER(SNMPConfig, "SNMP_Server_Enable", snmp_server_enable, enable, as_is, as_is),
    QUARVEL_MEMBER(SNMPConfig, "SNMP_Server_Version_1", snmp_server_version_1, version_1, as_is,
                   as_is),
    QUARVEL_MEMBER(SNMPConfig, "SNMP_Server_Version_2c", snmp_server_version_2c, version_2c, as_is,
                   as_is),
};

// The port is a number behind a decimal text and can be refused; the three switches are copied and
// have no refusal of their own in this table.
constexpr Member<Doc, SSHConfig> kSsh[] = {
    QUARVEL_NUMBER(SSHConfig, "SSH_Port", ssh_port, port),
    QUARVEL_MEMBER(SSHConfig, "SSH_Enable", ssh_enable, enable, as_is, as_is),
    QUARVEL_MEMBER(SSHConfig, "SSH_Allow_Passwords", ssh_allow_passwords, allow_passwords, as_is,
                   as_is),
    QUARVEL_MEMBER(SSHConfig, "SSH_Allow_Telnet", ssh_allow_telnet, allow_telnet, as_is, as_is),
};

// The three levels are stored through stored_word and shown in title case, so a stored "OFF"
// appears as "Off". A shown text that is posted back unchanged has to reach the stored word again,
// which makes stored_word responsible for undoing title_case.
constexpr Member<Doc, StormControlConfig> kStormControl[] = {
    QUARVEL_MEMBER(StormControlConfig, "Storm_Control_Broadcast", storm_control_broadcast,
                   broadcast, stored_word, title_case),
    QUARVEL_MEMBER(StormControlConfig, "Storm_Control_Multicast", storm_control_multicast,
                   multicast, stored_word, title_case),
    QUARVEL_MEMBER(StormControlConfig, "Storm_Control_Unicast", storm_control_unicast, unicast,
                   stored_word, title_case),
    QUARVEL_MEMBER(StormControlConfig, "Storm_Control_Loop_Protection",
                   storm_control_loop_protection, loop_protection, as_is, as_is),
};

// Syslog_Port is carried over unconverted, whereas the RADIUS, SMTP and SSH ports are decimal
// texts over number columns. Here only the buffer size goes through number_refusal.
constexpr Member<Doc, SyslogConfig> kSyslog[] = {
    QUARVEL_MEMBER(SyslogConfig, "Syslog_Host", syslog_host, host, as_is, as_is),
    QUARVEL_MEMBER(SyslogConfig, "Syslog_Port", syslog_port, port, as_is, as_is),
    QUARVEL_MEMBER(SyslogConfig, "Syslog_Exclude", syslog_exclude, exclude, as_is, as_is),
    QUARVEL_NUMBER(SyslogConfig, "Syslog_Buffer_Size", syslog_buffer_size, buffer_size),
    QUARVEL_MEMBER(SyslogConfig, "Syslog_Enable", syslog_enable, enable, as_is, as_is),
    QUARVEL_MEMBER(SyslogConfig, "Syslog_Log_Logins", syslog_log_logins, log_logins, as_is, as_is),
    QUARVEL_MEMBER(SyslogConfig, "Syslog_Log_Name", syslog_log_name, log_name, as_is, as_is),
};

// MSTP_Revision is unsigned in the document and signed in the row. The two casts undo each other
// over the whole range: 4294967295 is stored as -1 and shown as 4294967295 again. The timers and
// the priority are decimal texts, and MSTP_Name fills the column cist_regionname.
constexpr Member<Doc, STPConfig> kStp[] = {
    QUARVEL_MEMBER(STPConfig, "STP_Version", stp_version, version, as_is, as_is),
    QUARVEL_MEMBER(STPConfig, "MSTP_Name", mstp_name, cist_regionname, as_is, as_is),
    QUARVEL_MEMBER(
        STPConfig, "MSTP_Revision", mstp_revision, cist_revision,
        [](uint32_t v) { return static_cast<int32_t>(v); },
        [](int32_t v) { return static_cast<uint32_t>(v); }),
    QUARVEL_NUMBER(STPConfig, "STP_Max_Age", stp_max_age, max_age),
    QUARVEL_NUMBER(STPConfig, "STP_Hello_Time", stp_hello_time, hello_time),
    QUARVEL_NUMBER(STPConfig, "STP_Forward_Delay", stp_forward_delay, forward_delay),
    QUARVEL_NUMBER(STPConfig, "STP_Priority", stp_priority, priority),
    QUARVEL_MEMBER(STPConfig, "STP_Enable", stp_enable, enable, as_is, as_is),
    QUARVEL_MEMBER(STPConfig, "STP_LAG_Enable", stp_lag_enable, lag_enable, as_is, as_is),
};

// The names are easy to mix up: HTTPS_Port sets https_port, while HTTPS_HTTP_Port sets http_port,
// the port that goes with HTTPS_Allow_HTTP. Both are number texts and are refused separately.
constexpr Member<Doc, WebServerConfig> kWebServer[] = {
    QUARVEL_MEMBER(WebServerConfig, "HTTPS_Enable", https_enable, https_enable, as_is, as_is),
    QUARVEL_NUMBER(WebServerConfig, "HTTPS_Port", https_port, https_port),
    QUARVEL_MEMBER(WebServerConfig, "HTTPS_Allow_HTTP", https_allow_http, allow_http, as_is, as_is),
    QUARVEL_NUMBER(WebServerConfig, "HTTPS_HTTP_Port", https_http_port, http_port),
};

// The address is stored as typed; nothing in this table takes it apart or refuses it.
constexpr Member<Doc, AutoBackupConfig> kAutoBackup[] = {
    QUARVEL_MEMBER(AutoBackupConfig, "Auto_Backup_TFTP_URL", auto_backup_tftp_url, tftp_url, as_is,
                   as_is),
    QUARVEL_MEMBER(AutoBackupConfig, "Auto_Backup_Enable", auto_backup_enable, enable, as_is,
                   as_is),
};

// The document's "Options_" prefix does not name a table: Options_IGMP_Snooping lives in this
// record, Options_MAC_Aging on the switch record.
constexpr Member<Doc, IgmpSnoopingConfig> kIgmp[] = {
    QUARVEL_MEMBER(IgmpSnoopingConfig, "Options_IGMP_Snooping", options_igmp_snooping, snooping,
                   as_is, as_is),
};

// Switch_Location sets the `name` column of the location record, not the switch's own `name`,
// which belongs to Switch_Name. The coordinates are copied without conversion.
constexpr Member<Doc, LocationConfig> kLocation[] = {
    QUARVEL_MEMBER(LocationConfig, "Switch_Location", switch_location, name, as_is, as_is),
    QUARVEL_MEMBER(LocationConfig, "GPS_Latitude", gps_latitude, latitude, as_is, as_is),
    QUARVEL_MEMBER(LocationConfig, "GPS_Longitude", gps_longitude, longitude, as_is, as_is),
};

// The voltages are whole numbers. A text such as "47.5" is refused, because parse_i32 takes an
// optional sign and digits only.
constexpr Member<Doc, PowerConfig> kPower[] = {
    QUARVEL_NUMBER(PowerConfig, "Power_Hibernate_Voltage", power_hibernate_voltage,
                   hibernate_voltage),
    QUARVEL_NUMBER(PowerConfig, "Power_Wakeup_Voltage", power_wakeup_voltage, wakeup_voltage),
    QUARVEL_NUMBER(PowerConfig, "Power_Warning_Voltage", power_warning_voltage, warning_voltage),
};

// Mode and parity are both stored in upper case but shown differently: a posted "none" comes back
// as "None" for the mode and as "NONE" for the parity. The remaining members are number texts,
// each checked by itself.
constexpr Member<Doc, SerialConfig> kSerial[] = {
    QUARVEL_MEMBER(SerialConfig, "Serial_Mode", serial_mode, mode, upper, title_case),
    QUARVEL_MEMBER(SerialConfig, "Serial_Parity", serial_parity, parity, upper, as_is),
    QUARVEL_NUMBER(SerialConfig, "Serial_Baud_Rate", serial_baud_rate, baud),
    QUARVEL_NUMBER(SerialConfig, "Serial_Data_Bits", serial_data_bits, databits),
    QUARVEL_NUMBER(SerialConfig, "Serial_Stop_Bits", serial_stop_bits, stopbits),
    QUARVEL_NUMBER(SerialConfig, "Serial_TCP_Port", serial_tcp_port, tcpport),
};

// These settings exist once for the whole switch. The link-aggregation values of a single port are
// columns of PortConfig and are shown through kLacp.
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

// The local macro uses one name for both the document field and the column, so a field renamed on
// one side only no longer compiles. Action stands outside it because its text is brought to the
// stored word on the way in and shown as stored.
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
    QUARVEL_MEMBER_BOTH_WAYS(PingWatchdogJson, PingWatchdogConfig, "Action", action, action,
                             stored_word, as_is),
#undef QUARVEL_WATCHDOG
};

// Field and column share their names throughout and the values are copied unchanged, so these
// entries need neither a conversion nor a refusal.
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

// Type is stored in upper case, "dscp" as "DSCP", in a column with another name, qos_type. Queue
// is the only number text; it uses QUARVEL_NUMBER_OF directly because the short form is bound to
// the whole document.
constexpr Member<QosRuleJson, QosRuleConfig> kQosRule[] = {
    QUARVEL_ENTRY(QosRuleJson, QosRuleConfig, "Port", port, port),
    QUARVEL_MEMBER_BOTH_WAYS(QosRuleJson, QosRuleConfig, "Type", type, qos_type, upper, as_is),
    QUARVEL_ENTRY(QosRuleJson, QosRuleConfig, "Value", value, value),
    QUARVEL_NUMBER_OF(QosRuleJson, QosRuleConfig, "Queue", queue, queue),
    QUARVEL_ENTRY(QosRuleJson, QosRuleConfig, "Enable", enable, enable),
};

// Applying a member pointer to an lvalue yields a reference type. Without remove_cvref_t the
// result would be `int64_t&`, the comparisons with int64_t would fail, and wide columns would be
// parsed as 32-bit numbers.
template <auto Column>
using PortColumn = std::remove_cvref_t<decltype(std::declval<PortConfig&>().*Column)>;

// A number, which the document shows as an empty text when 0 (`ShownEmpty`); a text that
// does not read is refused before anything is staged.
template <auto Column>
void port_number(const std::string& text, PortConfig& r) {
  // Chosen at compile time from the column itself. port_number_refusal derives its width from the
  // same PortColumn, so check and setter agree even when a column changes its type.
  if constexpr (std::is_same_v<PortColumn<Column>, int64_t>) {
    // The fallback serves the empty text that ShownEmpty columns accept, which is how clearing a
    // limit stores 0. Other unreadable texts are expected to have been refused earlier.
    r.*Column = parse_i64(text).value_or(0);
  } else {
    r.*Column = parse_i32(text).value_or(0);
  }
}

// The counterpart of port_number. ShownEmpty has to be the same value that shown_number gets for
// the column, which QUARVEL_PORT_NUMBER ensures by passing one argument to both.
template <auto Column, bool ShownEmpty>
std::optional<Refusal> port_number_refusal(const std::string& text) {
  // With ShownEmpty, as for TxLimit, an empty text passes at once. For the MTU the flag is false
  // and an empty text goes to the parser like any other.
  return number_refusal<PortColumn<Column>>(text, ShownEmpty);
}

// Takes 64 bits so that one function serves both column widths; a 32-bit value widens without
// loss.
template <bool ShownEmpty>
std::string shown_number(int64_t value) {
  // A TxLimit of 0 is shown as an empty text, an MTU of 0 as "0". Posting "0" for TxLimit is
  // accepted too and stores the same 0, but it is shown as empty afterwards.
  return ShownEmpty && value == 0 ? std::string() : decimal(value);
}

// The port's number is its key: pairing uses it, nothing stages it.
constexpr Member<PortJson, PortConfig> kPort[] = {
#define QUARVEL_PORT(json, field, col, ...) \
  QUARVEL_MEMBER_BOTH_WAYS(PortJson, PortConfig, json, field, col, __VA_ARGS__)
#define QUARVEL_PORT_NUMBER(json, field, col, shown_empty)                                    \
  Member<PortJson, PortConfig> {                                                              \
    json, #col,                                                                               \
        [](const PortJson& e, PortConfig& r) { port_number<&PortConfig::col>(e.field, r); },  \
        [](const PortJson& a, const PortJson& b) { return a.field == b.field; },              \
        [](const PortConfig& r, PortJson& e) { e.field = shown_number<shown_empty>(r.col); }, \
        [](const PortJson& e) {                                                               \
          return port_number_refusal<&PortConfig::col, shown_empty>(e.field);                 \
        }                                                                                     \
  }
    QUARVEL_MEMBER_SHOWN(PortJson, PortConfig, "Number", number, conf_mark_no,
                         static_cast<uint32_t>),
    // Shown as the port's number; the switch's own order, no writer of the page sets it.
    QUARVEL_MEMBER_SHOWN(PortJson, PortConfig, "Priority", priority, conf_mark_no, decimal),
    QUARVEL_PORT("Name", name, name, as_is, as_is),
    QUARVEL_PORT("Enable", enable, enable, as_is, as_is),
    // The page shows a copper port's "1G" as "1G-F": the same setting.
    {"Link", "link",
     [](const PortJson& e, PortConfig& r) {
       // Upper case comes first so that the comparison below also catches "1g-f". It likewise
       // turns the shown "Auto" back into the stored "AUTO".
       r.link = upper(e.link);
       // Reads sfp_no from the row being changed, so the row must already be that of the port in
       // question. On a copper port, sfp_no 0, a stored "1G" is shown as "1G-F" and returns to
       // "1G" here; on other ports "1G-F" is a setting of its own and stays.
       if (r.sfp_no == 0 && r.link == "1G-F") r.link = "1G";
     },
     nullptr,
     [](const PortConfig& r, PortJson& e) { e.link = link_speed_text(r.link, r.sfp_no == 0); }},
    QUARVEL_PORT(
        "PoE", poe, poe, [](const std::string& v) { return column_rules::poe_word(v); },
        [](const std::string& v) {
          // "OFF" is the one word not shown in capitals. The rest is normalised first and then
          // raised: "24vh" becomes "24V", and "48v" becomes "48V".
          return v == "OFF" ? std::string("Off") : text::to_upper_unicode(normalize_poe_mode(v));
        }),
    QUARVEL_PORT(
        "FlowControl", flow_control, flow_control,
        [](bool v) { return std::string(v ? "BOTH" : "NONE"); },
        [](const std::string& v) { return v != "NONE"; }),
    QUARVEL_PORT_NUMBER("MTU", mtu, mtu, false),
    QUARVEL_PORT_NUMBER("TxLimit", tx_limit, tx_limit, true),
    QUARVEL_PORT_NUMBER("RxLimit", rx_limit, rx_limit, true),
    QUARVEL_PORT("STP", stp, stp, as_is, as_is),
    QUARVEL_PORT_NUMBER("STPPriority", stp_priority, stp_priority, false),
    // The document shows AUTO as an empty path cost.
    QUARVEL_PORT(
        "STP_Path_Cost", stp_path_cost, stp_path_cost,
        [](const std::string& v) { return v.empty() ? std::string("AUTO") : upper(v); },
        [](const std::string& v) { return v == "AUTO" ? std::string() : v; }),
    QUARVEL_PORT("Stats", stats, stats, as_is, as_is),
    QUARVEL_PORT("Isolation", isolation, isolation, as_is, as_is),
    QUARVEL_PORT("AllowedVLANs", allowed_vlans, allowed_vlans, as_is, as_is),
    QUARVEL_PORT("DHCP_Snooping", dhcp_snooping, dhcp_snooping, as_is, as_is),
    QUARVEL_PORT_NUMBER("Shutdown_Voltage", shutdown_voltage, shutdown_voltage, true),
    QUARVEL_PORT_NUMBER("Restart_Voltage", restart_voltage, restart_voltage, true),
    QUARVEL_PORT("Shutdown_Time", shutdown_time, shutdown_time, as_is, as_is),
    QUARVEL_PORT("Startup_Time", startup_time, startup_time, as_is, as_is),
    QUARVEL_PORT("Boot_Start_Delay", boot_start_delay, boot_start_delay, as_is, as_is),
    QUARVEL_PORT("Updated_SFP2", updated_sfp2, updated_sfp2, as_is, as_is),
    QUARVEL_PORT("QoSSched", qos_sched, qos_sched, upper, title_case),
    QUARVEL_PORT("PoE_Smart", poe_smart, poe_smart, as_is, as_is),
#undef QUARVEL_PORT_NUMBER
#undef QUARVEL_PORT
};

// The VLAN's number is its key: pairing uses it, nothing stages it.
constexpr Member<VlanJson, VlanConfig> kVlan[] = {
#define QUARVEL_VLAN(json, field, col) QUARVEL_ENTRY(VlanJson, VlanConfig, json, field, col)
    QUARVEL_MEMBER_SHOWN(VlanJson, VlanConfig, "ID", id, conf_mark_no, decimal),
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

// The link-aggregation values of a port, shown only: no writer of the page stages them.
constexpr Member<LacpJson, PortConfig> kLacp[] = {
    QUARVEL_MEMBER_SHOWN(LacpJson, PortConfig, "Port", port, conf_mark_no, static_cast<uint32_t>),
    QUARVEL_MEMBER_SHOWN(LacpJson, PortConfig, "Enable", enable, lag_enable, as_is),
    QUARVEL_MEMBER_SHOWN(LacpJson, PortConfig, "Key", key, lag_key, decimal),
    QUARVEL_MEMBER_SHOWN(LacpJson, PortConfig, "Role", role, lag_role, title_case),
    QUARVEL_MEMBER_SHOWN(LacpJson, PortConfig, "Timeout", timeout, lag_timeout, title_case),
    QUARVEL_MEMBER_SHOWN(LacpJson, PortConfig, "Priority", priority, lag_priority, decimal),
};

// An MSTI instance is paired by position and never added or removed by the page; its
// bridge priority is shown fixed.
constexpr Member<MstiJson, STPMstiConfig> kMsti[] = {
    {"Priority", "", nullptr, nullptr,
     [](const STPMstiConfig&, MstiJson& e) { e.priority = "32768"; }},
    QUARVEL_ENTRY(MstiJson, STPMstiConfig, "VLAN_List", vlan_list, vlan_list),
};

// The page shows an automatic cost as 0; that, an empty text and "auto" stage as "AUTO".
constexpr MstiPortMember kMstiPort[] = {
    {"Priority", "priorities", &STPMstiConfig::priorities, "128",
     [](const MstiPortJson& e) { return e.priority; },
     [](std::string_view item, MstiPortJson& e) {
       // The item is empty when the port lies beyond the stored list, and then it does not read as
       // a number. Such a port takes the same path as one with an unreadable item.
       const auto value = parse_i32(item);
       // The fallback repeats the entry's default "128". A readable item is written anew from its
       // value, so "+64" is shown as "64".
       e.priority = value ? decimal(*value) : "128";
     },
     [](const MstiPortJson& e) { return number_refusal(e.priority); }},
    {"Path_Cost", "path_costs", &STPMstiConfig::path_costs, "AUTO",
     [](const MstiPortJson& e) {
       // The shown "0" is the automatic cost too: one stored word for it.
       if (e.path_cost.empty() || e.path_cost == "0") return std::string("AUTO");
       // Brings "auto" to the stored "AUTO"; digits are unaffected by the change of case.
       return text::to_upper_unicode(e.path_cost);
     },
     [](std::string_view item, MstiPortJson& e) {
       // A stored "AUTO" does not read as a number and is therefore shown as "0", which the setter
       // above turns back into "AUTO". A cost of "20000" is shown as "20000".
       const auto value = parse_i32(item);
       e.path_cost = value ? decimal(*value) : "0";
     },
     [](const MstiPortJson& e) -> std::optional<Refusal> {
       // These are the two spellings of the automatic cost that are not numbers. The third, "0",
       // needs no exception because it reads as one.
       if (e.path_cost.empty() || text::iequals(e.path_cost, "AUTO")) return std::nullopt;
       // Anything else has to be a number: "20000" passes, "fast" is refused.
       return number_refusal(e.path_cost);
     }},
};

#undef QUARVEL_ENTRY

// The members no column holds: shown with the switch's fixed values, never staged.
constexpr FixedMember kFixed[] = {
#define QUARVEL_FIXED(json, field, value) \
  FixedMember {                           \
    json, [](Doc& d) { d.field = value; } \
  }
    QUARVEL_FIXED("SMTP_Local_Hostname", smtp_local_hostname, std::string()),
    QUARVEL_FIXED("Tarpit_Enable", tarpit_enable, true),
    QUARVEL_FIXED("Tarpit_Attempts", tarpit_attempts, "5"),
    QUARVEL_FIXED("Tarpit_Delay", tarpit_delay, "60"),
    QUARVEL_FIXED("Options_Language", options_language, "en"),
    QUARVEL_FIXED("Email_Alerts_Link_Change", email_alerts_link_change, true),
    QUARVEL_FIXED("Email_Alerts_Flow_Control", email_alerts_flow_control, true),
    QUARVEL_FIXED("Email_Alerts_DC_Power", email_alerts_dc_power, true),
    QUARVEL_FIXED("Email_Alerts_Fans", email_alerts_fans, true),
    QUARVEL_FIXED("Email_Alerts_PoE", email_alerts_poe, true),
    QUARVEL_FIXED("Email_Alerts_LACP", email_alerts_lacp, true),
    QUARVEL_FIXED("Email_Alerts_ExternalSensor", email_alerts_external_sensor, true),
    QUARVEL_FIXED("Applied", applied, true),
    QUARVEL_FIXED("Temp_and_Humidity_Sensor_temp_min", temp_and_humidity_sensor_temp_min, "20C"),
    QUARVEL_FIXED("Temp_and_Humidity_Sensor_temp_max", temp_and_humidity_sensor_temp_max, "100C"),
    QUARVEL_FIXED("Temp_and_Humidity_Sensor_humidity_min", temp_and_humidity_sensor_humidity_min,
                  "10%"),
    QUARVEL_FIXED("Temp_and_Humidity_Sensor_humidity_max", temp_and_humidity_sensor_humidity_max,
                  "80%"),
    QUARVEL_FIXED("User_Power_1", user_power_1, false),
    QUARVEL_FIXED("User_Power_2", user_power_2, false),
    QUARVEL_FIXED("User_Relay", user_relay, false),
    QUARVEL_FIXED("Door_Sensor_Door_Closed", door_sensor_door_closed, "Open Circuit"),
    QUARVEL_FIXED("External_Temp_Target_Active", external_temp_target_active, false),
    QUARVEL_FIXED("External_Temp_Target_Active_less", external_temp_target_active_less, false),
    QUARVEL_FIXED("External_Humidity_Target_Active", external_humidity_target_active, false),
    QUARVEL_FIXED("External_Humidity_Target_Active_less", external_humidity_target_active_less,
                  false),
    QUARVEL_FIXED("Temp_Board_Target_Active", temp_board_target_active, false),
    QUARVEL_FIXED("Temp_Board_Target_Active_less", temp_board_target_active_less, false),
    QUARVEL_FIXED("External_Temp_Target", external_temp_target, "80"),
    QUARVEL_FIXED("External_Temp_Target_less", external_temp_target_less, "20"),
    QUARVEL_FIXED("External_Humidity_Target", external_humidity_target, "30"),
    QUARVEL_FIXED("External_Humidity_Target_less", external_humidity_target_less, "10"),
    QUARVEL_FIXED("Temp_Board_Target", temp_board_target, "60"),
    QUARVEL_FIXED("Temp_Board_Target_less", temp_board_target_less, "20"),
    QUARVEL_FIXED("Relay_Action", relay_action, "Normally Closed / Open"),
    QUARVEL_FIXED("Relay_Control_Manual", relay_control_manual, false),
    QUARVEL_FIXED("Manual_Relay_Action", manual_relay_action, "Open"),
    QUARVEL_FIXED("Door_Status_Target_Active", door_status_target_active, false),
    QUARVEL_FIXED("Door_Status_Target", door_status_target, "Trigger On Open"),
    QUARVEL_FIXED("ERPS", erps, {}),
    QUARVEL_FIXED("MEPs", meps, {}),
    QUARVEL_FIXED("BWMGR_Clients", bwmgr_clients, {}),
#undef QUARVEL_FIXED
};

}  // namespace

// The specialisations below name no template argument; the compiler deduces the row type from the
// return type. for_each_document_table hands each of its row types to document_members when a
// document is built, so a table added there needs its own specialisation here.
template <>
std::span<const Member<Doc, SwitchConfig>> document_members() {
  // The array converts to a span that carries its length, so entries can be added to a table
  // without touching a count. The array has static storage, which lets the span outlive this call.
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
// Supplies Storm_Control_Loop_Protection as well, but not Storm_Control_Pause_Frame, which comes
// with the switch record despite its name.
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
// Supplies Switch_Location; the other members starting with "Switch_" come from the switch record.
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

// From here on the tables describe one element of a list. They are selected by entry type and row
// type together, since one row type can feed several kinds of entry.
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

// The build takes a port row through this table and then through the LACP one, so both lists have
// the same length and the same port order.
template <>
std::span<const Member<PortJson, PortConfig>> entry_members() {
  return kPort;
}
// Reads the same PortConfig rows as the port table; only the entry type tells the two
// specialisations apart.
template <>
std::span<const Member<LacpJson, PortConfig>> entry_members() {
  return kLacp;
}
// The VLAN's number is among these members for showing only, so code that creates a VLAN row has
// to set conf_mark_no itself.
template <>
std::span<const Member<VlanJson, VlanConfig>> entry_members() {
  return kVlan;
}
// Covers only the instance's own members. Its per-port values are not part of this table; the
// build adds them afterwards from msti_port_members.
template <>
std::span<const Member<MstiJson, STPMstiConfig>> entry_members() {
  return kMsti;
}

// Separate from the other tables because one column holds the values of all ports as a
// comma-separated text. An entry points to that column, and the build cuts out each port's item
// with msti_port_item before calling `show`.
std::span<const MstiPortMember> msti_port_members() { return kMstiPort; }

// Their `show` takes only the document, no row, so these members have the same values whether the
// applied or the newest configuration is built.
std::span<const FixedMember> fixed_members() { return kFixed; }

}  // namespace quarvel::bidir_data
