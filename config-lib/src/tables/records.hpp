/*
 * These are value records with no behaviour beyond equality. Each struct has the same static
 * shape: a table name in kTable, data members with defaults, and a compile-time fields() list that
 * pairs column names with member pointers. Generic code can therefore take a record type as a
 * template parameter and reach the listed members without naming them. The structs own their
 * strings, share no mutable state and check no values, so ranges and combinations of settings are
 * left to whoever fills or reads them. A new column needs both a member and a fields() entry,
 * placed at the same position in each.
 */
#pragma once

// The 30 configuration records, one per table, each field a column in column order.
// fields() is the one description that drives the table model, the SQL mapping and the
// change logs.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "sql/record.hpp"

namespace quarvel {

// The other records follow this pattern. It is an aggregate, so positional braces fill members in
// declaration order, and inserting a member in the middle silently shifts later values wherever
// the types still convert.
struct SwitchConfig {
  // The table name is the struct name in lower case plus a final "s", so SwitchConfig gives
  // "switchconfigs". It is a literal, independent of the type name: renaming the struct does not
  // change it, and editing the literal points the record at a different table. Being static
  // constexpr it is implicitly inline, so including the header in many source files makes no
  // duplicate definitions.
  static constexpr std::string_view kTable = "switchconfigs";

  // Empty is a state of its own, different from an id of 0. Two records with empty ids can compare
  // equal, while empty against 5 never does. Code that needs the number must test for a value
  // first, because dereferencing an empty optional is undefined behaviour.
  std::optional<int32_t> id;
  // Strings start empty and cannot express a missing value, so a NULL column and an empty one
  // could not be told apart once held here. The same goes for the numeric and bool members, whose
  // defaults of 0 and false are also ordinary values.
  std::string name;
  std::string host_name;
  bool loop_protection = false;
  bool pause_frame = false;
  int32_t revert_timer = 0;
  int32_t mac_aging_time = 0;
  int32_t port_count = 0;
  int32_t config_version = 0;
  int32_t applied_status = 0;

  // It is static because the entries hold pointers to members, not values: one list serves all
  // instances, and the caller applies an entry to a record to read or write it. The deduced return
  // type means the body must be visible before use, which is why it stays in the header.
  static constexpr auto fields() {
    // The compiler does not compare this list with the members above. A member left out still
    // takes part in operator== but is invisible to code that walks the list. A name paired with
    // the wrong member also compiles when the types agree, for example "name" with
    // &SwitchConfig::host_name, and would swap two columns.
    return FieldList{
        make_field("id", &SwitchConfig::id),
        make_field("name", &SwitchConfig::name),
        make_field("host_name", &SwitchConfig::host_name),
        make_field("loop_protection", &SwitchConfig::loop_protection),
        make_field("pause_frame", &SwitchConfig::pause_frame),
        make_field("revert_timer", &SwitchConfig::revert_timer),
        make_field("mac_aging_time", &SwitchConfig::mac_aging_time),
        make_field("port_count", &SwitchConfig::port_count),
        make_field("config_version", &SwitchConfig::config_version),
        make_field("applied_status", &SwitchConfig::applied_status),
    };
  }
  // The defaulted comparison goes member by member in declaration order and includes id and
  // applied_status. Two records with identical settings but applied_status 0 and 1 are therefore
  // unequal; to compare settings alone, level those members first. C++20 derives != from it.
  // Adding a member whose type has no == would delete this operator and break the code that uses
  // it.
  friend bool operator==(const SwitchConfig&, const SwitchConfig&) = default;
};

// This is the first of the records that carry conf_mark_no and marked_delete besides
// applied_status. Those two go together: a record here has both or neither, so generic code that
// needs one has to cope with types that lack it.
struct AccessControlConfig {
  static constexpr std::string_view kTable = "accesscontrolconfigs";

  std::optional<int32_t> id;
  // Unlike id this is a plain integer, so an unset number reads as 0 and cannot be distinguished
  // from a real 0. Nothing here enforces uniqueness among records.
  int32_t conf_mark_no = 0;
  std::string ip;
  bool enable = false;
  std::string description;
  int32_t applied_status = 0;
  // Setting this changes one column value and removes nothing by itself. It is an int32_t, not a
  // bool, so equality tells 1 from 2 even though both count as true in a condition.
  int32_t marked_delete = 0;

  static constexpr auto fields() {
    return FieldList{
        make_field("id", &AccessControlConfig::id),
        make_field("conf_mark_no", &AccessControlConfig::conf_mark_no),
        make_field("ip", &AccessControlConfig::ip),
        make_field("enable", &AccessControlConfig::enable),
        make_field("description", &AccessControlConfig::description),
        make_field("applied_status", &AccessControlConfig::applied_status),
        make_field("marked_delete", &AccessControlConfig::marked_delete),
    };
  }
  friend bool operator==(const AccessControlConfig&, const AccessControlConfig&) = default;
};

// The password and the two hash strings are independent columns. Assigning password does not
// recompute hashed_password or icli_hash, so whoever changes one decides what happens to the
// others. Equality compares all three as text, so a new hash of an unchanged password makes the
// record differ.
struct CredentialsConfig {
  static constexpr std::string_view kTable = "credentialsconfigs";

  std::optional<int32_t> id;
  std::string name;
  std::string password;
  std::string hashed_password;
  std::string icli_hash;
  bool console_login = false;
  int32_t applied_status = 0;

  static constexpr auto fields() {
    return FieldList{
        make_field("id", &CredentialsConfig::id),
        make_field("name", &CredentialsConfig::name),
        make_field("password", &CredentialsConfig::password),
        make_field("hashed_password", &CredentialsConfig::hashed_password),
        make_field("icli_hash", &CredentialsConfig::icli_hash),
        make_field("console_login", &CredentialsConfig::console_login),
        make_field("applied_status", &CredentialsConfig::applied_status),
    };
  }
  friend bool operator==(const CredentialsConfig&, const CredentialsConfig&) = default;
};

// The five flags are independent, so any combination is valid for the type, including all false,
// which is the default. There is no overall enable column here, unlike in many of the other
// records.
struct DiscoveryConfig {
  static constexpr std::string_view kTable = "discoveryconfigs";

  std::optional<int32_t> id;
  bool ubiquiti = false;
  bool cisco = false;
  bool lldp = false;
  bool tab = false;
  bool broadcast = false;
  int32_t applied_status = 0;

  static constexpr auto fields() {
    return FieldList{
        make_field("id", &DiscoveryConfig::id),
        make_field("ubiquiti", &DiscoveryConfig::ubiquiti),
        make_field("cisco", &DiscoveryConfig::cisco),
        make_field("lldp", &DiscoveryConfig::lldp),
        make_field("tab", &DiscoveryConfig::tab),
        make_field("broadcast", &DiscoveryConfig::broadcast),
        make_field("applied_status", &DiscoveryConfig::applied_status),
    };
  }
  friend bool operator==(const DiscoveryConfig&, const DiscoveryConfig&) = default;
};

// Addresses, netmask and DNS servers are kept as text and never parsed here. Equality is textual
// too, so two spellings of the same address count as a change. All the setting columns are
// strings, which means the compiler will not notice two of them being swapped in a positional
// initialiser.
struct IPv4Config {
  static constexpr std::string_view kTable = "ipv4configs";

  std::optional<int32_t> id;
  std::string mode;
  std::string address;
  std::string netmask;
  std::string gateway;
  std::string primary_dns;
  std::string secondary_dns;
  int32_t applied_status = 0;

  static constexpr auto fields() {
    return FieldList{
        make_field("id", &IPv4Config::id),
        make_field("mode", &IPv4Config::mode),
        make_field("address", &IPv4Config::address),
        make_field("netmask", &IPv4Config::netmask),
        make_field("gateway", &IPv4Config::gateway),
        make_field("primary_dns", &IPv4Config::primary_dns),
        make_field("secondary_dns", &IPv4Config::secondary_dns),
        make_field("applied_status", &IPv4Config::applied_status),
    };
  }
  friend bool operator==(const IPv4Config&, const IPv4Config&) = default;
};

// This is not IPv4Config with longer addresses: it adds an enable flag, and its column order
// starts differently. Code shared between the two should go through column names or members, not
// positions.
struct IPv6Config {
  static constexpr std::string_view kTable = "ipv6configs";

  // applied_status comes before id in this record only. Keep it first in both the members and
  // fields(), since the order of the two has to agree.
  int32_t applied_status = 0;
  std::optional<int32_t> id;
  bool enable = false;
  std::string mode;
  std::string address;
  std::string netmask;
  std::string gateway;
  std::string primary_dns;
  std::string secondary_dns;

  // Index 0 is applied_status and index 1 is id, whereas the other lists have id at index 0.
  // Generic code that took the first entry as the key would use applied_status for this table, so
  // find the key by its name.
  static constexpr auto fields() {
    return FieldList{
        make_field("applied_status", &IPv6Config::applied_status),
        make_field("id", &IPv6Config::id),
        make_field("enable", &IPv6Config::enable),
        make_field("mode", &IPv6Config::mode),
        make_field("address", &IPv6Config::address),
        make_field("netmask", &IPv6Config::netmask),
        make_field("gateway", &IPv6Config::gateway),
        make_field("primary_dns", &IPv6Config::primary_dns),
        make_field("secondary_dns", &IPv6Config::secondary_dns),
    };
  }
  friend bool operator==(const IPv6Config&, const IPv6Config&) = default;
};

// port is a single integer while ports is a string, so they are two separate columns despite the
// similar names. Their types keep them from being exchanged by accident, but remote_host,
// filter_mac and filter_ip are all strings and have no such protection.
struct MirrorConfig {
  static constexpr std::string_view kTable = "mirrorconfigs";

  std::optional<int32_t> id;
  int32_t port = 0;
  std::string remote_host;
  std::string filter_mac;
  std::string filter_ip;
  std::string ports;
  int32_t applied_status = 0;

  static constexpr auto fields() {
    return FieldList{
        make_field("id", &MirrorConfig::id),
        make_field("port", &MirrorConfig::port),
        make_field("remote_host", &MirrorConfig::remote_host),
        make_field("filter_mac", &MirrorConfig::filter_mac),
        make_field("filter_ip", &MirrorConfig::filter_ip),
        make_field("ports", &MirrorConfig::ports),
        make_field("applied_status", &MirrorConfig::applied_status),
    };
  }
  friend bool operator==(const MirrorConfig&, const MirrorConfig&) = default;
};

// enable and host are independent: a record with enable true and an empty host can be built and
// compared like any other. A reader has to check the host itself before using it.
struct NtpConfig {
  static constexpr std::string_view kTable = "ntpconfigs";

  std::optional<int32_t> id;
  bool enable = false;
  std::string host;
  std::string zone;
  int32_t applied_status = 0;

  static constexpr auto fields() {
    return FieldList{
        make_field("id", &NtpConfig::id),
        make_field("enable", &NtpConfig::enable),
        make_field("host", &NtpConfig::host),
        make_field("zone", &NtpConfig::zone),
        make_field("applied_status", &NtpConfig::applied_status),
    };
  }
  friend bool operator==(const NtpConfig&, const NtpConfig&) = default;
};

// The delay, interval, threshold and power-cut members are plain integers with no unit or lower
// bound stated here. All four start at 0, so a default record holds a zero interval and a zero
// threshold, and code that loops or divides by them must allow for that.
struct PingWatchdogConfig {
  static constexpr std::string_view kTable = "pingwatchdogconfigs";

  std::optional<int32_t> id;
  int32_t conf_mark_no = 0;
  int32_t port = 0;
  std::string description;
  bool enable = false;
  bool notify_on_bounce = false;
  std::string hostname;
  int32_t startup_delay = 0;
  int32_t ping_interval = 0;
  int32_t failure_threshold = 0;
  int32_t cut_power_for = 0;
  // This is a bool, whereas PortConfig::link is a string. The shared column name does not mean a
  // shared type, so code that looks columns up by name alone must still take the type from the
  // entry's record.
  bool link = false;
  std::string action;
  int32_t applied_status = 0;
  int32_t marked_delete = 0;

  static constexpr auto fields() {
    return FieldList{
        make_field("id", &PingWatchdogConfig::id),
        make_field("conf_mark_no", &PingWatchdogConfig::conf_mark_no),
        make_field("port", &PingWatchdogConfig::port),
        make_field("description", &PingWatchdogConfig::description),
        make_field("enable", &PingWatchdogConfig::enable),
        make_field("notify_on_bounce", &PingWatchdogConfig::notify_on_bounce),
        make_field("hostname", &PingWatchdogConfig::hostname),
        make_field("startup_delay", &PingWatchdogConfig::startup_delay),
        make_field("ping_interval", &PingWatchdogConfig::ping_interval),
        make_field("failure_threshold", &PingWatchdogConfig::failure_threshold),
        make_field("cut_power_for", &PingWatchdogConfig::cut_power_for),
        make_field("link", &PingWatchdogConfig::link),
        make_field("action", &PingWatchdogConfig::action),
        make_field("applied_status", &PingWatchdogConfig::applied_status),
        make_field("marked_delete", &PingWatchdogConfig::marked_delete),
    };
  }
  friend bool operator==(const PingWatchdogConfig&, const PingWatchdogConfig&) = default;
};

// With 35 columns this is the widest record, and it mixes several groups of settings for one port.
// Long runs of neighbouring members share a type, so refer to members by name when building one; a
// positional list that is off by one can still compile in places.
struct PortConfig {
  static constexpr std::string_view kTable = "portconfigs";

  std::optional<int32_t> id;
  int32_t conf_mark_no = 0;
  std::string name;
  bool enable = false;
  std::string link;
  std::string poe;
  std::string flow_control;
  int32_t mtu = 0;
  // The two limits are the only 64-bit members in these records. Copying them through an int32_t
  // loses anything above 2147483647, for example 3000000000, so code that handles integer columns
  // generically must keep the two widths apart.
  int64_t tx_limit = 0;
  int64_t rx_limit = 0;
  bool stp = false;
  int32_t stp_priority = 0;
  std::string stp_path_cost;
  bool stats = false;
  bool isolation = false;
  std::string allowed_vlans;
  bool dhcp_snooping = false;
  // The two voltages are independent integers, and nothing here requires restart_voltage to be
  // above shutdown_voltage. The separate shutdown flag further down is its own column and does not
  // follow from them.
  int32_t shutdown_voltage = 0;
  int32_t restart_voltage = 0;
  bool shutdown = false;
  // The two times and the boot delay are text, not numbers, so they start empty instead of at 0
  // and have to be parsed before any arithmetic or ordering. Equality sees only the characters.
  std::string shutdown_time;
  std::string startup_time;
  std::string boot_start_delay;
  bool updated_sfp2 = false;
  std::string qos_sched;
  bool poe_smart = false;
  bool lag_enable = false;
  int32_t lag_priority = 0;
  std::string lag_timeout;
  std::string lag_role;
  int32_t lag_key = 0;
  int32_t bounce = 0;
  int32_t sfp_no = 0;
  int32_t applied_status = 0;
  int32_t marked_delete = 0;

  // The order matches the 35 members exactly. When adding a column, insert its entry at the same
  // place as its member; appending it after marked_delete here but declaring it higher up would
  // make the two orders disagree without a compile error.
  static constexpr auto fields() {
    return FieldList{
        make_field("id", &PortConfig::id),
        make_field("conf_mark_no", &PortConfig::conf_mark_no),
        make_field("name", &PortConfig::name),
        make_field("enable", &PortConfig::enable),
        make_field("link", &PortConfig::link),
        make_field("poe", &PortConfig::poe),
        make_field("flow_control", &PortConfig::flow_control),
        make_field("mtu", &PortConfig::mtu),
        make_field("tx_limit", &PortConfig::tx_limit),
        make_field("rx_limit", &PortConfig::rx_limit),
        make_field("stp", &PortConfig::stp),
        make_field("stp_priority", &PortConfig::stp_priority),
        make_field("stp_path_cost", &PortConfig::stp_path_cost),
        make_field("stats", &PortConfig::stats),
        make_field("isolation", &PortConfig::isolation),
        make_field("allowed_vlans", &PortConfig::allowed_vlans),
        make_field("dhcp_snooping", &PortConfig::dhcp_snooping),
        make_field("shutdown_voltage", &PortConfig::shutdown_voltage),
        make_field("restart_voltage", &PortConfig::restart_voltage),
        make_field("shutdown", &PortConfig::shutdown),
        make_field("shutdown_time", &PortConfig::shutdown_time),
        make_field("startup_time", &PortConfig::startup_time),
        make_field("boot_start_delay", &PortConfig::boot_start_delay),
        make_field("updated_sfp2", &PortConfig::updated_sfp2),
        make_field("qos_sched", &PortConfig::qos_sched),
        make_field("poe_smart", &PortConfig::poe_smart),
        make_field("lag_enable", &PortConfig::lag_enable),
        make_field("lag_priority", &PortConfig::lag_priority),
        make_field("lag_timeout", &PortConfig::lag_timeout),
        make_field("lag_role", &PortConfig::lag_role),
        make_field("lag_key", &PortConfig::lag_key),
        make_field("bounce", &PortConfig::bounce),
        make_field("sfp_no", &PortConfig::sfp_no),
        make_field("applied_status", &PortConfig::applied_status),
        make_field("marked_delete", &PortConfig::marked_delete),
    };
  }
  friend bool operator==(const PortConfig&, const PortConfig&) = default;
};

// The schedule is spread over schedule_type, hour, weekday and day_of_the_month, and all of them
// are present whatever the type is. The record does not say which of them apply or clear the
// others, so equality also reacts to a change in one the current schedule may not use.
struct PortBounceConfig {
  static constexpr std::string_view kTable = "portbounceconfigs";

  std::optional<int32_t> id;
  int32_t conf_mark_no = 0;
  int32_t port = 0;
  bool enable = false;
  std::string description;
  int32_t cut_power_for = 0;
  std::string schedule_type;
  int32_t hour = 0;
  std::string weekday;
  // The default 0 is not a calendar day, so it can be recognised as unset. The hour default is
  // different: on a clock counted from 0 it is midnight, and cannot be told from a deliberate
  // choice.
  int32_t day_of_the_month = 0;
  int32_t applied_status = 0;
  int32_t marked_delete = 0;

  static constexpr auto fields() {
    return FieldList{
        make_field("id", &PortBounceConfig::id),
        make_field("conf_mark_no", &PortBounceConfig::conf_mark_no),
        make_field("port", &PortBounceConfig::port),
        make_field("enable", &PortBounceConfig::enable),
        make_field("description", &PortBounceConfig::description),
        make_field("cut_power_for", &PortBounceConfig::cut_power_for),
        make_field("schedule_type", &PortBounceConfig::schedule_type),
        make_field("hour", &PortBounceConfig::hour),
        make_field("weekday", &PortBounceConfig::weekday),
        make_field("day_of_the_month", &PortBounceConfig::day_of_the_month),
        make_field("applied_status", &PortBounceConfig::applied_status),
        make_field("marked_delete", &PortBounceConfig::marked_delete),
    };
  }
  friend bool operator==(const PortBounceConfig&, const PortBounceConfig&) = default;
};

// value is text whatever qos_type holds, so its meaning depends on the other column and the two
// should be changed together. Neither string is checked against the other here.
struct QosRuleConfig {
  static constexpr std::string_view kTable = "qosruleconfigs";

  std::optional<int32_t> id;
  int32_t conf_mark_no = 0;
  int32_t port = 0;
  std::string qos_type;
  std::string value;
  int32_t queue = 0;
  bool enable = false;
  int32_t applied_status = 0;
  int32_t marked_delete = 0;

  static constexpr auto fields() {
    return FieldList{
        make_field("id", &QosRuleConfig::id),
        make_field("conf_mark_no", &QosRuleConfig::conf_mark_no),
        make_field("port", &QosRuleConfig::port),
        make_field("qos_type", &QosRuleConfig::qos_type),
        make_field("value", &QosRuleConfig::value),
        make_field("queue", &QosRuleConfig::queue),
        make_field("enable", &QosRuleConfig::enable),
        make_field("applied_status", &QosRuleConfig::applied_status),
        make_field("marked_delete", &QosRuleConfig::marked_delete),
    };
  }
  friend bool operator==(const QosRuleConfig&, const QosRuleConfig&) = default;
};

// port starts at 0, not at a protocol default, so a default-constructed record does not describe a
// usable server. The port and host have to come from a stored row or from the caller.
struct RadiusConfig {
  static constexpr std::string_view kTable = "radiusconfigs";

  std::optional<int32_t> id;
  bool enable = false;
  std::string host;
  int32_t port = 0;
  std::string secret;
  int32_t applied_status = 0;

  static constexpr auto fields() {
    return FieldList{
        make_field("id", &RadiusConfig::id),
        make_field("enable", &RadiusConfig::enable),
        make_field("host", &RadiusConfig::host),
        make_field("port", &RadiusConfig::port),
        make_field("secret", &RadiusConfig::secret),
        make_field("applied_status", &RadiusConfig::applied_status),
    };
  }
  friend bool operator==(const RadiusConfig&, const RadiusConfig&) = default;
};

// Six members are strings, and address, username and from_address are separate columns with no
// fallback between them. host, address and password sit side by side with one type, so a
// positional initialiser in the wrong order compiles and mixes them up.
struct SMTPConfig {
  static constexpr std::string_view kTable = "smtpconfigs";

  std::optional<int32_t> id;
  bool enable = false;
  std::string host;
  std::string address;
  std::string password;
  int32_t port = 0;
  bool secure = false;
  std::string username;
  std::string from_address;
  int32_t applied_status = 0;

  static constexpr auto fields() {
    return FieldList{
        make_field("id", &SMTPConfig::id),
        make_field("enable", &SMTPConfig::enable),
        make_field("host", &SMTPConfig::host),
        make_field("address", &SMTPConfig::address),
        make_field("password", &SMTPConfig::password),
        make_field("port", &SMTPConfig::port),
        make_field("secure", &SMTPConfig::secure),
        make_field("username", &SMTPConfig::username),
        make_field("from_address", &SMTPConfig::from_address),
        make_field("applied_status", &SMTPConfig::applied_status),
    };
  }
  friend bool operator==(const SMTPConfig&, const SMTPConfig&) = default;
};

// version_1 and version_2c are separate flags, not a choice of one: both, either or neither may be
// set. The type therefore allows enable to be true with no version selected.
struct SNMPConfig {
  static constexpr std::string_view kTable = "snmpconfigs";

  std::optional<int32_t> id;
  bool enable = false;
  std::string community;
  std::string contact;
  std::string location;
  bool version_1 = false;
  bool version_2c = false;
  int32_t applied_status = 0;

  static constexpr auto fields() {
    return FieldList{
        make_field("id", &SNMPConfig::id),
        make_field("enable", &SNMPConfig::enable),
        make_field("community", &SNMPConfig::community),
        make_field("contact", &SNMPConfig::contact),
        make_field("location", &SNMPConfig::location),
        make_field("version_1", &SNMPConfig::version_1),
        make_field("version_2c", &SNMPConfig::version_2c),
        make_field("applied_status", &SNMPConfig::applied_status),
    };
  }
  friend bool operator==(const SNMPConfig&, const SNMPConfig&) = default;
};

// keys is a single string within this row, while SSHKeys has a table of its own with one key
// string per record. Nothing here links the two or copies between them.
struct SSHConfig {
  static constexpr std::string_view kTable = "sshconfigs";

  std::optional<int32_t> id;
  bool enable = false;
  int32_t port = 0;
  bool allow_passwords = false;
  bool allow_telnet = false;
  std::string keys;
  int32_t applied_status = 0;

  static constexpr auto fields() {
    return FieldList{
        make_field("id", &SSHConfig::id),
        make_field("enable", &SSHConfig::enable),
        make_field("port", &SSHConfig::port),
        make_field("allow_passwords", &SSHConfig::allow_passwords),
        make_field("allow_telnet", &SSHConfig::allow_telnet),
        make_field("keys", &SSHConfig::keys),
        make_field("applied_status", &SSHConfig::applied_status),
    };
  }
  friend bool operator==(const SSHConfig&, const SSHConfig&) = default;
};

// The naming rule still adds its "s" to a name that already ends in one, so the table is
// "sshkeyss". Keep the double letter, because the literal has to match the table's name.
struct SSHKeys {
  static constexpr std::string_view kTable = "sshkeyss";

  std::optional<int32_t> id;
  std::string key;
  int32_t applied_status = 0;
  int32_t conf_mark_no = 0;
  int32_t marked_delete = 0;

  static constexpr auto fields() {
    return FieldList{
        make_field("id", &SSHKeys::id),
        make_field("key", &SSHKeys::key),
        make_field("applied_status", &SSHKeys::applied_status),
        make_field("conf_mark_no", &SSHKeys::conf_mark_no),
        make_field("marked_delete", &SSHKeys::marked_delete),
    };
  }
  friend bool operator==(const SSHKeys&, const SSHKeys&) = default;
};

// loop_protection and pause_frame also exist in SwitchConfig, but they are separate members mapped
// to a separate table. Changing them in one record leaves the other untouched.
struct StormControlConfig {
  static constexpr std::string_view kTable = "stormcontrolconfigs";

  std::optional<int32_t> id;
  std::string broadcast;
  std::string multicast;
  std::string unicast;
  bool loop_protection = false;
  bool pause_frame = false;
  int32_t applied_status = 0;

  static constexpr auto fields() {
    return FieldList{
        make_field("id", &StormControlConfig::id),
        make_field("broadcast", &StormControlConfig::broadcast),
        make_field("multicast", &StormControlConfig::multicast),
        make_field("unicast", &StormControlConfig::unicast),
        make_field("loop_protection", &StormControlConfig::loop_protection),
        make_field("pause_frame", &StormControlConfig::pause_frame),
        make_field("applied_status", &StormControlConfig::applied_status),
    };
  }
  friend bool operator==(const StormControlConfig&, const StormControlConfig&) = default;
};

struct SyslogConfig {
  static constexpr std::string_view kTable = "syslogconfigs";

  std::optional<int32_t> id;
  bool enable = false;
  std::string host;
  // The port is text here but an integer in the RADIUS, SMTP and SSH records. It starts empty
  // instead of 0 and needs parsing before numeric use, and "514" and "0514" compare as different.
  std::string port;
  std::string exclude;
  int32_t buffer_size = 0;
  bool log_logins = false;
  bool log_name = false;
  int32_t applied_status = 0;

  static constexpr auto fields() {
    return FieldList{
        make_field("id", &SyslogConfig::id),
        make_field("enable", &SyslogConfig::enable),
        make_field("host", &SyslogConfig::host),
        make_field("port", &SyslogConfig::port),
        make_field("exclude", &SyslogConfig::exclude),
        make_field("buffer_size", &SyslogConfig::buffer_size),
        make_field("log_logins", &SyslogConfig::log_logins),
        make_field("log_name", &SyslogConfig::log_name),
        make_field("applied_status", &SyslogConfig::applied_status),
    };
  }
  friend bool operator==(const SyslogConfig&, const SyslogConfig&) = default;
};

// The timers, priority and revision all default to 0 and are full int32_t values. Negative or
// oversized numbers fit the type, so any protocol limit has to be applied before the values are
// used.
struct STPConfig {
  static constexpr std::string_view kTable = "stpconfigs";

  std::optional<int32_t> id;
  bool enable = false;
  int32_t forward_delay = 0;
  int32_t hello_time = 0;
  int32_t max_age = 0;
  int32_t priority = 0;
  std::string version;
  bool lag_enable = false;
  int32_t cist_revision = 0;
  std::string cist_regionname;
  int32_t applied_status = 0;

  static constexpr auto fields() {
    return FieldList{
        make_field("id", &STPConfig::id),
        make_field("enable", &STPConfig::enable),
        make_field("forward_delay", &STPConfig::forward_delay),
        make_field("hello_time", &STPConfig::hello_time),
        make_field("max_age", &STPConfig::max_age),
        make_field("priority", &STPConfig::priority),
        make_field("version", &STPConfig::version),
        make_field("lag_enable", &STPConfig::lag_enable),
        make_field("cist_revision", &STPConfig::cist_revision),
        make_field("cist_regionname", &STPConfig::cist_regionname),
        make_field("applied_status", &STPConfig::applied_status),
    };
  }
  friend bool operator==(const STPConfig&, const STPConfig&) = default;
};

// HTTPS and HTTP have separate switches and ports, so both may be on or both off. The ports start
// at 0, not 443 and 80, and nothing here prevents them from being equal.
struct WebServerConfig {
  static constexpr std::string_view kTable = "webserverconfigs";

  std::optional<int32_t> id;
  bool https_enable = false;
  int32_t https_port = 0;
  bool allow_http = false;
  int32_t http_port = 0;
  int32_t applied_status = 0;

  static constexpr auto fields() {
    return FieldList{
        make_field("id", &WebServerConfig::id),
        make_field("https_enable", &WebServerConfig::https_enable),
        make_field("https_port", &WebServerConfig::https_port),
        make_field("allow_http", &WebServerConfig::allow_http),
        make_field("http_port", &WebServerConfig::http_port),
        make_field("applied_status", &WebServerConfig::applied_status),
    };
  }
  friend bool operator==(const WebServerConfig&, const WebServerConfig&) = default;
};

struct AutoBackupConfig {
  static constexpr std::string_view kTable = "autobackupconfigs";

  std::optional<int32_t> id;
  bool enable = false;
  std::string tftp_url;
  int32_t applied_status = 0;

  static constexpr auto fields() {
    return FieldList{
        make_field("id", &AutoBackupConfig::id),
        make_field("enable", &AutoBackupConfig::enable),
        make_field("tftp_url", &AutoBackupConfig::tftp_url),
        make_field("applied_status", &AutoBackupConfig::applied_status),
    };
  }
  friend bool operator==(const AutoBackupConfig&, const AutoBackupConfig&) = default;
};

// This is the smallest record: snooping is its only setting, and it takes the place of the enable
// column that many others have.
struct IgmpSnoopingConfig {
  static constexpr std::string_view kTable = "igmpsnoopingconfigs";

  std::optional<int32_t> id;
  bool snooping = false;
  int32_t applied_status = 0;

  static constexpr auto fields() {
    return FieldList{
        make_field("id", &IgmpSnoopingConfig::id),
        make_field("snooping", &IgmpSnoopingConfig::snooping),
        make_field("applied_status", &IgmpSnoopingConfig::applied_status),
    };
  }
  friend bool operator==(const IgmpSnoopingConfig&, const IgmpSnoopingConfig&) = default;
};

// Coordinates are kept as text, which avoids floating-point rounding on the way through but makes
// comparison literal: "1.5" and "1.50" name the same position and still make two records unequal.
struct LocationConfig {
  static constexpr std::string_view kTable = "locationconfigs";

  std::optional<int32_t> id;
  std::string name;
  std::string latitude;
  std::string longitude;
  int32_t applied_status = 0;

  static constexpr auto fields() {
    return FieldList{
        make_field("id", &LocationConfig::id),
        make_field("name", &LocationConfig::name),
        make_field("latitude", &LocationConfig::latitude),
        make_field("longitude", &LocationConfig::longitude),
        make_field("applied_status", &LocationConfig::applied_status),
    };
  }
  friend bool operator==(const LocationConfig&, const LocationConfig&) = default;
};

// The three thresholds are integers, so a fractional voltage must be scaled or rounded before it
// is stored, and this struct fixes no unit. It does not enforce an order among them either.
struct PowerConfig {
  static constexpr std::string_view kTable = "powerconfigs";

  std::optional<int32_t> id;
  int32_t hibernate_voltage = 0;
  int32_t wakeup_voltage = 0;
  int32_t warning_voltage = 0;
  int32_t applied_status = 0;

  static constexpr auto fields() {
    return FieldList{
        make_field("id", &PowerConfig::id),
        make_field("hibernate_voltage", &PowerConfig::hibernate_voltage),
        make_field("wakeup_voltage", &PowerConfig::wakeup_voltage),
        make_field("warning_voltage", &PowerConfig::warning_voltage),
        make_field("applied_status", &PowerConfig::applied_status),
    };
  }
  friend bool operator==(const PowerConfig&, const PowerConfig&) = default;
};

// Line parameters are stored separately and not checked as a set. mode and parity are text, while
// stopbits is an integer and so has no direct way to hold 1.5.
struct SerialConfig {
  static constexpr std::string_view kTable = "serialconfigs";

  std::optional<int32_t> id;
  int32_t baud = 0;
  int32_t databits = 0;
  std::string mode;
  std::string parity;
  int32_t stopbits = 0;
  int32_t tcpport = 0;
  int32_t applied_status = 0;

  static constexpr auto fields() {
    return FieldList{
        make_field("id", &SerialConfig::id),
        make_field("baud", &SerialConfig::baud),
        make_field("databits", &SerialConfig::databits),
        make_field("mode", &SerialConfig::mode),
        make_field("parity", &SerialConfig::parity),
        make_field("stopbits", &SerialConfig::stopbits),
        make_field("tcpport", &SerialConfig::tcpport),
        make_field("applied_status", &SerialConfig::applied_status),
    };
  }
  friend bool operator==(const SerialConfig&, const SerialConfig&) = default;
};

// The bookkeeping columns come right after id here, ahead of the settings, whereas in records such
// as PortConfig they come last. Finding them by position relative to the end would return address
// columns for this table.
struct VlanConfig {
  static constexpr std::string_view kTable = "vlanconfigs";

  std::optional<int32_t> id;
  int32_t applied_status = 0;
  int32_t marked_delete = 0;
  int32_t conf_mark_no = 0;
  bool enable = false;
  std::string description;
  std::string port_tags;
  bool enable_querier = false;
  bool ipv4_enable = false;
  std::string ipv4_address;
  std::string ipv4_netmask;
  bool ipv6_enable = false;
  std::string ipv6_address;

  static constexpr auto fields() {
    return FieldList{
        make_field("id", &VlanConfig::id),
        make_field("applied_status", &VlanConfig::applied_status),
        make_field("marked_delete", &VlanConfig::marked_delete),
        make_field("conf_mark_no", &VlanConfig::conf_mark_no),
        make_field("enable", &VlanConfig::enable),
        make_field("description", &VlanConfig::description),
        make_field("port_tags", &VlanConfig::port_tags),
        make_field("enable_querier", &VlanConfig::enable_querier),
        make_field("ipv4_enable", &VlanConfig::ipv4_enable),
        make_field("ipv4_address", &VlanConfig::ipv4_address),
        make_field("ipv4_netmask", &VlanConfig::ipv4_netmask),
        make_field("ipv6_enable", &VlanConfig::ipv6_enable),
        make_field("ipv6_address", &VlanConfig::ipv6_address),
    };
  }
  friend bool operator==(const VlanConfig&, const VlanConfig&) = default;
};

// vlan_list, priorities and path_costs are opaque strings that the struct neither splits nor
// sorts. The same entries written in a different order or spacing therefore compare as a change.
struct STPMstiConfig {
  static constexpr std::string_view kTable = "stpmsticonfigs";

  std::optional<int32_t> id;
  int32_t applied_status = 0;
  int32_t marked_delete = 0;
  int32_t conf_mark_no = 0;
  std::string vlan_list;
  std::string priorities;
  std::string path_costs;

  static constexpr auto fields() {
    return FieldList{
        make_field("id", &STPMstiConfig::id),
        make_field("applied_status", &STPMstiConfig::applied_status),
        make_field("marked_delete", &STPMstiConfig::marked_delete),
        make_field("conf_mark_no", &STPMstiConfig::conf_mark_no),
        make_field("vlan_list", &STPMstiConfig::vlan_list),
        make_field("priorities", &STPMstiConfig::priorities),
        make_field("path_costs", &STPMstiConfig::path_costs),
    };
  }
  friend bool operator==(const STPMstiConfig&, const STPMstiConfig&) = default;
};

// Four independent flags give 16 possible combinations, all of them valid for the type, including
// the default with none set.
struct LagConfig {
  static constexpr std::string_view kTable = "lagconfigs";

  std::optional<int32_t> id;
  bool destination_mac = false;
  bool source_mac = false;
  bool source_destination_ip = false;
  bool source_destination_port = false;
  int32_t applied_status = 0;

  static constexpr auto fields() {
    return FieldList{
        make_field("id", &LagConfig::id),
        make_field("destination_mac", &LagConfig::destination_mac),
        make_field("source_mac", &LagConfig::source_mac),
        make_field("source_destination_ip", &LagConfig::source_destination_ip),
        make_field("source_destination_port", &LagConfig::source_destination_port),
        make_field("applied_status", &LagConfig::applied_status),
    };
  }
  friend bool operator==(const LagConfig&, const LagConfig&) = default;
};

struct QuarvelProcsConfig {
  static constexpr std::string_view kTable = "quarvelprocsconfigs";

  std::optional<int32_t> id;
  int32_t applied_status = 0;
  // The member initialisers decide what a default-constructed record holds, so this flag and the
  // four after it start false in C++ whatever extra argument their fields() entries carry.
  bool stats_enable = false;
  bool fans_enable = false;
  bool poe_enable = false;
  bool power_enable = false;
  bool watchdog_enable = false;

  // Only this list passes a third argument to make_field, the text "1", and only for the five
  // enable flags; id and applied_status use the two-argument form. A flag added to the group
  // should follow its neighbours, and the argument does not alter the values set by the member
  // initialisers.
  static constexpr auto fields() {
    return FieldList{
        make_field("id", &QuarvelProcsConfig::id),
        make_field("applied_status", &QuarvelProcsConfig::applied_status),
        make_field("stats_enable", &QuarvelProcsConfig::stats_enable, "1"),
        make_field("fans_enable", &QuarvelProcsConfig::fans_enable, "1"),
        make_field("poe_enable", &QuarvelProcsConfig::poe_enable, "1"),
        make_field("power_enable", &QuarvelProcsConfig::power_enable, "1"),
        make_field("watchdog_enable", &QuarvelProcsConfig::watchdog_enable, "1"),
    };
  }
  friend bool operator==(const QuarvelProcsConfig&, const QuarvelProcsConfig&) = default;
};

}  // namespace quarvel
