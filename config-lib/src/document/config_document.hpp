/*
 * Plain records, each with a field table: json_fields() pairs a JSON name with a pointer to the
 * member that holds its value. ConfigDataJson is the root; it holds the smaller records in
 * vectors, and MirrorJson by value, so those types stand before it. The records carry data and
 * nothing more: they check no ranges and convert no text, so a number held as a string stays as it
 * was given. A new member needs a declaration and a json::field line, at the same place in both
 * lists.
 */
#pragma once

// The configuration document: the whole switch configuration as one JSON object, with
// its member records. Members are declared in table order (the order of the array
// form and of the presence test); every member is required. Written objects list
// their members by name, as a JSON value holds them, so text written from a record
// and from its serialize() value is the same.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/fields.hpp"
#include "json/value.hpp"

namespace quarvel {

// The settings of one port.
struct PortJson {
  // Static, so neither this name nor the write order takes room in a record or part in operator==.
  static constexpr std::string_view kJsonName = "PortJson";
  // Number, Name and Enable are declared in that order; by name they are written as Enable, Name,
  // Number, with other members between them.
  static constexpr json::WriteOrder kJsonWriteOrder = json::WriteOrder::by_name;
  // Numbers and flags get an initial value because `PortJson p;` would otherwise leave them
  // indeterminate, and operator== would read them. Strings start empty by themselves. The port
  // number is part of the record, so an entry does not depend on its place in
  // ConfigDataJson::ports.
  std::uint32_t number = 0;
  std::string name;
  bool enable = false;
  // Text, so it can hold more than two states; PingWatchdogJson::link has the same name but is a
  // bool.
  std::string link;
  std::string poe;
  bool flow_control = false;
  // Text, as are the two limits below: "1500" is held as four characters. Code that needs the
  // number has to convert it and deal with text that is not a number.
  std::string mtu;
  std::string tx_limit;
  std::string rx_limit;
  bool stp = false;
  // The value of this port, with the JSON name STPPriority. ConfigDataJson::stp_priority is a
  // separate member and is spelled STP_Priority in the document.
  std::string stp_priority;
  std::string stp_path_cost;
  bool stats = false;
  bool isolation = false;
  // One string for the whole list, like MstiJson::vlan_list; it is neither split nor checked here.
  std::string allowed_vlans;
  bool dhcp_snooping = false;
  std::string shutdown_voltage;
  std::string restart_voltage;
  std::string priority;
  std::string shutdown_time;
  std::string startup_time;
  std::string boot_start_delay;
  bool updated_sfp2 = false;
  std::string qos_sched;
  bool poe_smart = false;

  // The literal alone makes the JSON name, so a member can be renamed in C++ without touching any
  // document. A changed literal, by contrast, leaves documents written earlier without a required
  // member. Keep the spellings as they are, mixed styles included, such as STPPriority next to
  // STP_Path_Cost.
  static constexpr auto json_fields() {
    // A line's place here is its place in the array form: counted from 0, Number is element 0,
    // Name is 1 and PoE_Smart is 24. Moving a line changes what an existing array means.
    return std::tuple{
        json::field("Number", &PortJson::number),
        json::field("Name", &PortJson::name),
        json::field("Enable", &PortJson::enable),
        json::field("Link", &PortJson::link),
        json::field("PoE", &PortJson::poe),
        json::field("FlowControl", &PortJson::flow_control),
        json::field("MTU", &PortJson::mtu),
        json::field("TxLimit", &PortJson::tx_limit),
        json::field("RxLimit", &PortJson::rx_limit),
        json::field("STP", &PortJson::stp),
        json::field("STPPriority", &PortJson::stp_priority),
        json::field("STP_Path_Cost", &PortJson::stp_path_cost),
        json::field("Stats", &PortJson::stats),
        json::field("Isolation", &PortJson::isolation),
        json::field("AllowedVLANs", &PortJson::allowed_vlans),
        json::field("DHCP_Snooping", &PortJson::dhcp_snooping),
        json::field("Shutdown_Voltage", &PortJson::shutdown_voltage),
        json::field("Restart_Voltage", &PortJson::restart_voltage),
        json::field("Priority", &PortJson::priority),
        json::field("Shutdown_Time", &PortJson::shutdown_time),
        json::field("Startup_Time", &PortJson::startup_time),
        json::field("Boot_Start_Delay", &PortJson::boot_start_delay),
        json::field("Updated_SFP2", &PortJson::updated_sfp2),
        json::field("QoSSched", &PortJson::qos_sched),
        json::field("PoE_Smart", &PortJson::poe_smart),
    };
  }
  // The preprocessor cannot see the enclosing class, so its name is passed in. A record started as
  // a copy of this one needs the new name in both macros, in operator== and in each member
  // pointer.
  QUARVEL_JSON_RECORD_DECL(PortJson);
  QUARVEL_JSON_VALUE_DECL(PortJson);
  // Compares member by member in declaration order and stops at the first difference. Strings are
  // compared as text, so an mtu of "1500" and one of "01500" make two ports unequal. A member
  // forgotten in json_fields() would still count here, though no document would show it.
  friend bool operator==(const PortJson&, const PortJson&) = default;
};

// The link-aggregation settings of one port.
struct LacpJson {
  static constexpr std::string_view kJsonName = "LacpJson";
  static constexpr json::WriteOrder kJsonWriteOrder = json::WriteOrder::by_name;
  // Unsigned like PortJson::number, so the two can be compared without a sign conversion.
  std::uint32_t port = 0;
  bool enable = false;
  // Text, as are role, timeout and priority; port and enable are the two members with a type of
  // their own.
  std::string key;
  std::string role;
  std::string timeout;
  std::string priority;

  // Written by name the members come out as Enable, Key, Port, Priority, Role, Timeout, while the
  // array form follows this list: Port, Enable, Key, Role, Timeout, Priority. Reordering the list
  // changes the second form and not the first.
  static constexpr auto json_fields() {
    return std::tuple{
        json::field("Port", &LacpJson::port),       json::field("Enable", &LacpJson::enable),
        json::field("Key", &LacpJson::key),         json::field("Role", &LacpJson::role),
        json::field("Timeout", &LacpJson::timeout), json::field("Priority", &LacpJson::priority),
    };
  }
  QUARVEL_JSON_RECORD_DECL(LacpJson);
  QUARVEL_JSON_VALUE_DECL(LacpJson);
  // ConfigDataJson compares its lacp vector element by element with this operator, so the same
  // entries in another order count as a difference.
  friend bool operator==(const LacpJson&, const LacpJson&) = default;
};

// One port of a spanning-tree instance.
struct MstiPortJson {
  static constexpr std::string_view kJsonName = "MstiPortJson";
  static constexpr json::WriteOrder kJsonWriteOrder = json::WriteOrder::by_name;
  // The record holds no port number, so only its place in MstiJson::ports can tell which port it
  // belongs to. Code that builds or copies that list must not sort it or skip an entry.
  std::string priority;
  // Kept per instance; PortJson::stp_path_cost is a separate member of the port itself.
  std::string path_cost;

  static constexpr auto json_fields() {
    // Two strings side by side: if the two pointers were swapped, the code would still compile and
    // the values would change places in the document.
    return std::tuple{
        json::field("Priority", &MstiPortJson::priority),
        json::field("Path_Cost", &MstiPortJson::path_cost),
    };
  }
  QUARVEL_JSON_RECORD_DECL(MstiPortJson);
  QUARVEL_JSON_VALUE_DECL(MstiPortJson);
  friend bool operator==(const MstiPortJson&, const MstiPortJson&) = default;
};

// One instance of the multiple spanning tree.
struct MstiJson {
  static constexpr std::string_view kJsonName = "MstiJson";
  static constexpr json::WriteOrder kJsonWriteOrder = json::WriteOrder::by_name;
  // An instance carries no number of its own either, so its place in ConfigDataJson::msti is what
  // identifies it.
  std::string priority;
  std::string vlan_list;
  // Held by value, so copying an instance copies its port entries too. The list may have any
  // length; nothing in the record ties it to ConfigDataJson::port_count.
  std::vector<MstiPortJson> ports;

  static constexpr auto json_fields() {
    // Ports nests the table of MstiPortJson. An instance is written as Ports, Priority, VLAN_List,
    // and each entry inside Ports as Path_Cost, Priority.
    return std::tuple{
        json::field("Priority", &MstiJson::priority),
        json::field("VLAN_List", &MstiJson::vlan_list),
        json::field("Ports", &MstiJson::ports),
    };
  }
  QUARVEL_JSON_RECORD_DECL(MstiJson);
  QUARVEL_JSON_VALUE_DECL(MstiJson);
  // Vectors of different length are unequal at once: 3 port entries never equal 4, even if the
  // first 3 match.
  friend bool operator==(const MstiJson&, const MstiJson&) = default;
};

// Port mirroring.
struct MirrorJson {
  static constexpr std::string_view kJsonName = "MirrorJson";
  static constexpr json::WriteOrder kJsonWriteOrder = json::WriteOrder::by_name;
  // Text, where the LACP, quality-of-service, watchdog and bounce records hold their port as an
  // integer.
  std::string port;
  std::string remote_host;
  std::string filter_mac;
  std::string filter_ip;
  // A list of strings, separate from the single port above; the JSON names Port and Ports differ
  // by one letter.
  std::vector<std::string> ports;

  static constexpr auto json_fields() {
    // By name the order becomes Filter_IP, Filter_MAC, Port, Ports, RemoteHost. Port comes before
    // Ports because a name sorts ahead of a longer one that begins with it.
    return std::tuple{
        json::field("Port", &MirrorJson::port),
        json::field("RemoteHost", &MirrorJson::remote_host),
        json::field("Filter_MAC", &MirrorJson::filter_mac),
        json::field("Filter_IP", &MirrorJson::filter_ip),
        json::field("Ports", &MirrorJson::ports),
    };
  }
  QUARVEL_JSON_RECORD_DECL(MirrorJson);
  QUARVEL_JSON_VALUE_DECL(MirrorJson);
  friend bool operator==(const MirrorJson&, const MirrorJson&) = default;
};

// One VLAN: its port settings and its IPv4 and IPv6 interface.
struct VlanJson {
  static constexpr std::string_view kJsonName = "VlanJson";
  static constexpr json::WriteOrder kJsonWriteOrder = json::WriteOrder::by_name;
  // Text, so "10" and "010" are different ids to operator==, and sorting ids as strings would put
  // "10" before "9". Convert before ordering by number.
  std::string id;
  std::string name;
  bool enable = false;
  // Kept as one string; its layout is a matter for the code that reads it.
  std::string port_settings;
  // The flag does not clear the address and netmask: an interface that is switched off still
  // carries both through the document.
  bool ipv4_enable = false;
  std::string ipv4_address;
  std::string ipv4_netmask;
  bool ipv6_enable = false;
  // There is no IPv6 counterpart to ipv4_netmask, so code that treats both families alike has one
  // member fewer to fill here.
  std::string ipv6_address;
  bool igmp_querier = false;

  static constexpr auto json_fields() {
    // IGMP_Querier is the last element of the array form, yet written by name it is the third
    // member, after Enable and ID.
    return std::tuple{
        json::field("ID", &VlanJson::id),
        json::field("Name", &VlanJson::name),
        json::field("Enable", &VlanJson::enable),
        json::field("PortSettings", &VlanJson::port_settings),
        json::field("IPv4_Enable", &VlanJson::ipv4_enable),
        json::field("IPv4_Address", &VlanJson::ipv4_address),
        json::field("IPv4_Netmask", &VlanJson::ipv4_netmask),
        json::field("IPv6_Enable", &VlanJson::ipv6_enable),
        json::field("IPv6_Address", &VlanJson::ipv6_address),
        json::field("IGMP_Querier", &VlanJson::igmp_querier),
    };
  }
  QUARVEL_JSON_RECORD_DECL(VlanJson);
  QUARVEL_JSON_VALUE_DECL(VlanJson);
  friend bool operator==(const VlanJson&, const VlanJson&) = default;
};

// One quality-of-service rule.
struct QosRuleJson {
  static constexpr std::string_view kJsonName = "QosRuleJson";
  static constexpr json::WriteOrder kJsonWriteOrder = json::WriteOrder::by_name;
  // Signed, unlike PortJson::number. Comparing the two directly converts a negative value to
  // unsigned, so -1 would turn into 4294967295; check the sign first.
  std::int32_t port = 0;
  std::string type;
  // Text for whatever type says, so the shape of the record does not change with the type of rule.
  std::string value;
  std::string queue;
  bool enable = false;

  static constexpr auto json_fields() {
    // Two fields share a line; the order runs left to right, then down: Port, Type, Value, Queue,
    // Enable.
    return std::tuple{
        json::field("Port", &QosRuleJson::port),     json::field("Type", &QosRuleJson::type),
        json::field("Value", &QosRuleJson::value),   json::field("Queue", &QosRuleJson::queue),
        json::field("Enable", &QosRuleJson::enable),
    };
  }
  QUARVEL_JSON_RECORD_DECL(QosRuleJson);
  QUARVEL_JSON_VALUE_DECL(QosRuleJson);
  friend bool operator==(const QosRuleJson&, const QosRuleJson&) = default;
};

// One management access-control entry.
struct AccessControlJson {
  static constexpr std::string_view kJsonName = "AccessControlJson";
  static constexpr json::WriteOrder kJsonWriteOrder = json::WriteOrder::by_name;
  // Stored as given; the record does not check that the text is an address.
  std::string ip;
  std::string description;
  // A default-built entry is off, so code that creates one has to switch it on expressly.
  bool enable = false;

  static constexpr auto json_fields() {
    // Written by name this becomes Description, Enable, IP, which puts the address last although
    // it is element 0 of the array form.
    return std::tuple{
        json::field("IP", &AccessControlJson::ip),
        json::field("Description", &AccessControlJson::description),
        json::field("Enable", &AccessControlJson::enable),
    };
  }
  QUARVEL_JSON_RECORD_DECL(AccessControlJson);
  QUARVEL_JSON_VALUE_DECL(AccessControlJson);
  friend bool operator==(const AccessControlJson&, const AccessControlJson&) = default;
};

// One ping watchdog of a port.
struct PingWatchdogJson {
  static constexpr std::string_view kJsonName = "PingWatchdogJson";
  static constexpr json::WriteOrder kJsonWriteOrder = json::WriteOrder::by_name;
  // The document entry has no counterpart to conf_mark_no, the number new_config() puts into a
  // PingWatchdogConfig. Several entries may name the same port, so the port does not identify an
  // entry.
  std::int32_t port = 0;
  std::string description;
  bool enable = false;
  // Starts false, although new_config() turns it on for a new watchdog.
  bool notify_on_bounce = false;
  std::string hostname;
  // Integers, not text like the times in PortJson. A default-built record holds 0 in these four
  // members, where new_config() gives 300, 300, 3 and 60, so such a record is not a usable
  // starting entry.
  std::int32_t startup_delay = 0;
  std::int32_t ping_interval = 0;
  std::int32_t failure_threshold = 0;
  std::int32_t cut_power_for = 0;
  bool link = false;
  // Text such as "BOUNCE POWER", which new_config() sets; the record holds any other text just as
  // well.
  std::string action;

  static constexpr auto json_fields() {
    // The JSON names here have no underscores, unlike Path_Cost or IPv4_Address in other records,
    // so a name cannot be derived from the C++ member by one common rule.
    return std::tuple{
        json::field("Port", &PingWatchdogJson::port),
        json::field("Description", &PingWatchdogJson::description),
        json::field("Enable", &PingWatchdogJson::enable),
        json::field("NotifyOnBounce", &PingWatchdogJson::notify_on_bounce),
        json::field("Hostname", &PingWatchdogJson::hostname),
        json::field("StartupDelay", &PingWatchdogJson::startup_delay),
        json::field("PingInterval", &PingWatchdogJson::ping_interval),
        json::field("FailureThreshold", &PingWatchdogJson::failure_threshold),
        json::field("CutPowerFor", &PingWatchdogJson::cut_power_for),
        json::field("Link", &PingWatchdogJson::link),
        json::field("Action", &PingWatchdogJson::action),
    };
  }
  QUARVEL_JSON_RECORD_DECL(PingWatchdogJson);
  QUARVEL_JSON_VALUE_DECL(PingWatchdogJson);
  // Compares the settings but not an entry's place in its list, so two identical watchdogs at
  // different places are equal.
  friend bool operator==(const PingWatchdogJson&, const PingWatchdogJson&) = default;
};

// One scheduled power bounce of a port.
struct PortBounceJson {
  static constexpr std::string_view kJsonName = "PortBounceJson";
  static constexpr json::WriteOrder kJsonWriteOrder = json::WriteOrder::by_name;
  std::int32_t port = 0;
  bool enable = false;
  std::string description;
  // Has the name and type of PingWatchdogJson::cut_power_for, but belongs to the schedule and is
  // set independently of it.
  std::int32_t cut_power_for = 0;
  // The members below are present whatever the schedule type is, since none may be left out of a
  // document. A schedule that has no use for weekday still carries it.
  std::string schedule_type;
  // The type keeps no range: 23 and 99 are held alike, so the value needs a check before it is
  // used as an hour.
  std::int32_t hour = 0;
  // Text, while day_of_the_month is a number, so the two need different checks.
  std::string weekday;
  std::int32_t day_of_the_month = 0;

  static constexpr auto json_fields() {
    // DayOfTheMonth is element 7 and the last of the array form, but written by name it comes
    // second, after CutPowerFor.
    return std::tuple{
        json::field("Port", &PortBounceJson::port),
        json::field("Enable", &PortBounceJson::enable),
        json::field("Description", &PortBounceJson::description),
        json::field("CutPowerFor", &PortBounceJson::cut_power_for),
        json::field("ScheduleType", &PortBounceJson::schedule_type),
        json::field("Hour", &PortBounceJson::hour),
        json::field("Weekday", &PortBounceJson::weekday),
        json::field("DayOfTheMonth", &PortBounceJson::day_of_the_month),
    };
  }
  QUARVEL_JSON_RECORD_DECL(PortBounceJson);
  QUARVEL_JSON_VALUE_DECL(PortBounceJson);
  friend bool operator==(const PortBounceJson&, const PortBounceJson&) = default;
};

// An ERPS entry. It has no members: a list of them carries only its length.
struct ErpsJson {
  // No write order is stated, since without members there is nothing to order.
  static constexpr std::string_view kJsonName = "ErpsJson";
  static constexpr auto json_fields() { return std::tuple{}; }
  QUARVEL_JSON_RECORD_DECL(ErpsJson);
  QUARVEL_JSON_VALUE_DECL(ErpsJson);
  // True for any two entries, so two lists of them are equal exactly when their lengths match. It
  // has to exist all the same: without it, comparing two ConfigDataJson would not compile.
  friend bool operator==(const ErpsJson&, const ErpsJson&) = default;
};

// A MEP entry, without members like ErpsJson.
struct MepJson {
  // A type of its own although it is as empty as ErpsJson, so the erps and meps lists cannot be
  // assigned to each other by mistake.
  static constexpr std::string_view kJsonName = "MepJson";
  static constexpr auto json_fields() { return std::tuple{}; }
  QUARVEL_JSON_RECORD_DECL(MepJson);
  QUARVEL_JSON_VALUE_DECL(MepJson);
  friend bool operator==(const MepJson&, const MepJson&) = default;
};

// A bandwidth-manager client entry, without members like ErpsJson.
struct BwMgrClientJson {
  // With a first member this record should also state kJsonWriteOrder, as the records with members
  // do. Documents would then have to hold that member in each entry.
  static constexpr std::string_view kJsonName = "BwMgrClientJson";
  static constexpr auto json_fields() { return std::tuple{}; }
  QUARVEL_JSON_RECORD_DECL(BwMgrClientJson);
  QUARVEL_JSON_VALUE_DECL(BwMgrClientJson);
  friend bool operator==(const BwMgrClientJson&, const BwMgrClientJson&) = default;
};

// The whole switch configuration as one document, 148 members.
struct ConfigDataJson {
  static constexpr std::string_view kJsonName = "ConfigDataJson";
  static constexpr json::WriteOrder kJsonWriteOrder = json::WriteOrder::by_name;
  // Element 0 of the array form. A member inserted anywhere in this list shifts each element after
  // it by one.
  std::uint32_t config_version = 0;
  std::string ipv4_mode;
  std::string ipv4_address;
  std::string ipv4_netmask;
  std::string ipv4_gateway;
  std::string ipv4_primary_dns;
  std::string ipv4_secondary_dns;
  // IPv6 has a switch besides its mode, while IPv4 has ipv4_mode alone.
  bool ipv6_enable = false;
  std::string ipv6_mode;
  std::string ipv6_address;
  std::string ipv6_gateway;
  std::string ipv6_primary_dns;
  std::string ipv6_secondary_dns;
  std::string switch_name;
  // Stands apart from the other NTP members: counted from 0 it is element 14, while ntp_enable and
  // ntp_host are 53 and 54. The zone matters without NTP too, as ntp::icli_lines() adds the time
  // zone line in either case.
  std::string ntp_zone;
  std::string switch_location;
  std::string gps_latitude;
  std::string gps_longitude;
  std::string credentials_name;
  // The password and its hash are separate members, and the record does not derive one from the
  // other. Both belong to the written text, as do the RADIUS secret and the SMTP password, so
  // treat that text as confidential.
  std::string credentials_password;
  std::string credentials_hashed_password;
  bool credentials_console_login = false;
  bool radius_enable = false;
  std::string radius_host;
  // Text, as are the SSH, syslog, SMTP and HTTPS ports below; a range check has to convert it
  // first.
  std::string radius_port;
  std::string radius_secret;
  bool ssh_enable = false;
  std::string ssh_port;
  bool ssh_allow_passwords = false;
  bool ssh_allow_telnet = false;
  // The order of the keys counts in operator==: the same keys listed in another order make the
  // documents differ.
  std::vector<std::string> ssh_keys;
  bool snmp_server_enable = false;
  std::string snmp_server_community;
  std::string snmp_server_contact;
  // Separate from switch_location; setting one leaves the other as it was.
  std::string snmp_server_location;
  // Two independent flags, so both versions, one or neither can be set, whatever
  // snmp_server_enable says.
  bool snmp_server_version_1 = false;
  bool snmp_server_version_2c = false;
  bool syslog_enable = false;
  std::string syslog_host;
  std::string syslog_port;
  std::string syslog_exclude;
  std::string syslog_buffer_size;
  bool syslog_log_logins = false;
  bool syslog_log_name = false;
  bool smtp_enable = false;
  std::string smtp_host;
  std::string smtp_port;
  std::string smtp_username;
  std::string smtp_password;
  std::string smtp_secure;
  std::string smtp_address;
  std::string smtp_from_address;
  std::string smtp_local_hostname;
  bool ntp_enable = false;
  // Stored unchecked. ntp::check_host() refuses a host with a control character, and
  // ntp::icli_lines() leaves out a command line that holds one.
  std::string ntp_host;
  bool stp_enable = false;
  std::string stp_version;
  // The timers and the priority are text, so a rule that relates one timer to another has to
  // convert both sides first.
  std::string stp_max_age;
  std::string stp_hello_time;
  std::string stp_forward_delay;
  std::string stp_priority;
  bool stp_lag_enable = false;
  std::string storm_control_broadcast;
  std::string storm_control_multicast;
  std::string storm_control_unicast;
  bool storm_control_loop_protection = false;
  bool storm_control_pause_frame = false;
  // One list for the whole switch, not one per port: each entry names its port, so a port can have
  // several watchdogs or none. The bounces below work the same way.
  std::vector<PingWatchdogJson> ping_watchdogs;
  std::vector<PortBounceJson> port_bounces;
  std::vector<AccessControlJson> access_controls;
  bool https_enable = false;
  std::string https_port;
  bool https_allow_http = false;
  std::string https_http_port;
  // Four independent flags that can be set in any combination, all off included. Code that needs
  // at least one of them has to check for that itself.
  bool aggregation_mode_destination_mac = false;
  bool aggregation_mode_source_mac = false;
  bool aggregation_mode_source_destination_ip = false;
  bool aggregation_mode_source_destination_port = false;
  bool tarpit_enable = false;
  std::string tarpit_attempts;
  std::string tarpit_delay;
  bool discovery_ubiquiti = false;
  bool discovery_cisco = false;
  bool discovery_lldp = false;
  std::string auto_backup_tftp_url;
  bool auto_backup_enable = false;
  // Text, while power::icli_lines() formats its voltages with std::to_string, so the values are
  // converted on the way to a PowerConfig. The warning voltage takes no part in that command.
  std::string power_hibernate_voltage;
  std::string power_wakeup_voltage;
  std::string power_warning_voltage;
  bool options_igmp_snooping = false;
  std::string options_mac_aging;
  // The rules carry no number, so their place in the list is the only order they have; keep it
  // when copying or filtering.
  std::vector<QosRuleJson> qos_rules;
  std::string options_language;
  std::string serial_mode;
  std::string serial_tcp_port;
  std::string serial_baud_rate;
  std::string serial_parity;
  std::string serial_data_bits;
  std::string serial_stop_bits;
  bool email_alerts_link_change = false;
  bool email_alerts_flow_control = false;
  bool email_alerts_dc_power = false;
  bool email_alerts_fans = false;
  bool email_alerts_poe = false;
  bool email_alerts_lacp = false;
  bool email_alerts_external_sensor = false;
  // The doubled word is also in the JSON name, Discovery_Discovery_Tab, and has to stay there.
  bool discovery_discovery_tab = false;
  bool discovery_broadcast_on_protocols = false;
  std::string switch_revert_timer;
  // An ordinary member for operator==: two documents with equal settings still differ if just one
  // of them has this set. Align it before comparing settings alone.
  bool applied = false;
  std::string mstp_name;
  // A number, unlike the STP settings above. It is wider than the two octets MSTP has for a
  // revision level, so the type alone does not keep a value within 65535.
  std::uint32_t mstp_revision = 0;
  std::vector<ErpsJson> erps;
  std::vector<MepJson> meps;
  // The JSON names of these four end in lower case, as in Temp_and_Humidity_Sensor_temp_min, and
  // differ in that from most of the table.
  std::string temp_and_humidity_sensor_temp_min;
  std::string temp_and_humidity_sensor_temp_max;
  std::string temp_and_humidity_sensor_humidity_min;
  std::string temp_and_humidity_sensor_humidity_max;
  // Held by value, as are the other lists, so copying the document copies each port and nested
  // entry; pass it by reference where no copy is wanted.
  std::vector<PortJson> ports;
  std::vector<LacpJson> lacp;
  std::vector<VlanJson> vlans;
  std::vector<MstiJson> msti;
  // Stored on its own and not derived from ports.size(): adding an entry to ports leaves this
  // number unchanged, so code that changes one has to see to the other.
  std::uint32_t port_count = 0;
  // A single record, not a list, so the document holds exactly one mirror object, also when
  // mirroring is not in use.
  MirrorJson mirror;
  bool user_power_1 = false;
  bool user_power_2 = false;
  std::string door_sensor_door_closed;
  bool user_relay = false;
  // Six flags, of which every second one is the "less" variant of the one before it. Being
  // separate bools, both of a pair can be on at once.
  bool external_temp_target_active = false;
  bool external_temp_target_active_less = false;
  bool external_humidity_target_active = false;
  bool external_humidity_target_active_less = false;
  bool temp_board_target_active = false;
  bool temp_board_target_active_less = false;
  // Six texts that match the six flags above by name: external_temp_target goes with
  // external_temp_target_active. They share one type, so a pointer swapped in json_fields() would
  // compile and silently exchange two targets.
  std::string external_temp_target;
  std::string external_temp_target_less;
  std::string external_humidity_target;
  std::string external_humidity_target_less;
  std::string temp_board_target;
  std::string temp_board_target_less;
  // The document carries this and manual_relay_action side by side, whatever relay_control_manual
  // says; switching that flag loses neither text.
  std::string relay_action;
  bool relay_control_manual = false;
  std::string manual_relay_action;
  bool door_status_target_active = false;
  std::string door_status_target;
  std::vector<BwMgrClientJson> bwmgr_clients;
  std::string ifname;
  // Element 147, the last one. A member appended after it leaves the places of all earlier
  // elements as they are, unlike one inserted above.
  std::string switch_hostname;

  // The return type is auto because it is a std::tuple with one descriptor type for each field,
  // too long to spell out. The body may name members freely, since a member function's body is
  // compiled as if the class were complete.
  static constexpr auto json_fields() {
    // Some calls span two lines, so count calls, not lines, when checking a place:
    // Storm_Control_Loop_Protection takes two lines but is the single element 65, and
    // Storm_Control_Pause_Frame after it is 66.
    return std::tuple{
        json::field("Config_Version", &ConfigDataJson::config_version),
        json::field("IPv4_Mode", &ConfigDataJson::ipv4_mode),
        json::field("IPv4_Address", &ConfigDataJson::ipv4_address),
        json::field("IPv4_Netmask", &ConfigDataJson::ipv4_netmask),
        json::field("IPv4_Gateway", &ConfigDataJson::ipv4_gateway),
        json::field("IPv4_Primary_DNS", &ConfigDataJson::ipv4_primary_dns),
        json::field("IPv4_Secondary_DNS", &ConfigDataJson::ipv4_secondary_dns),
        json::field("IPv6_Enable", &ConfigDataJson::ipv6_enable),
        json::field("IPv6_Mode", &ConfigDataJson::ipv6_mode),
        json::field("IPv6_Address", &ConfigDataJson::ipv6_address),
        json::field("IPv6_Gateway", &ConfigDataJson::ipv6_gateway),
        json::field("IPv6_Primary_DNS", &ConfigDataJson::ipv6_primary_dns),
        json::field("IPv6_Secondary_DNS", &ConfigDataJson::ipv6_secondary_dns),
        json::field("Switch_Name", &ConfigDataJson::switch_name),
        json::field("NTP_Zone", &ConfigDataJson::ntp_zone),
        json::field("Switch_Location", &ConfigDataJson::switch_location),
        json::field("GPS_Latitude", &ConfigDataJson::gps_latitude),
        json::field("GPS_Longitude", &ConfigDataJson::gps_longitude),
        json::field("Credentials_Name", &ConfigDataJson::credentials_name),
        json::field("Credentials_Password", &ConfigDataJson::credentials_password),
        json::field("Credentials_HashedPassword", &ConfigDataJson::credentials_hashed_password),
        json::field("Credentials_Console_Login", &ConfigDataJson::credentials_console_login),
        json::field("RADIUS_Enable", &ConfigDataJson::radius_enable),
        json::field("RADIUS_Host", &ConfigDataJson::radius_host),
        json::field("RADIUS_Port", &ConfigDataJson::radius_port),
        json::field("RADIUS_Secret", &ConfigDataJson::radius_secret),
        json::field("SSH_Enable", &ConfigDataJson::ssh_enable),
        json::field("SSH_Port", &ConfigDataJson::ssh_port),
        json::field("SSH_Allow_Passwords", &ConfigDataJson::ssh_allow_passwords),
        json::field("SSH_Allow_Telnet", &ConfigDataJson::ssh_allow_telnet),
        json::field("SSH_Keys", &ConfigDataJson::ssh_keys),
        json::field("SNMP_Server_Enable", &ConfigDataJson::snmp_server_enable),
        json::field("SNMP_Server_Community", &ConfigDataJson::snmp_server_community),
        json::field("SNMP_Server_Contact", &ConfigDataJson::snmp_server_contact),
        json::field("SNMP_Server_Location", &ConfigDataJson::snmp_server_location),
        json::field("SNMP_Server_Version_1", &ConfigDataJson::snmp_server_version_1),
        json::field("SNMP_Server_Version_2c", &ConfigDataJson::snmp_server_version_2c),
        json::field("Syslog_Enable", &ConfigDataJson::syslog_enable),
        json::field("Syslog_Host", &ConfigDataJson::syslog_host),
        json::field("Syslog_Port", &ConfigDataJson::syslog_port),
        json::field("Syslog_Exclude", &ConfigDataJson::syslog_exclude),
        json::field("Syslog_Buffer_Size", &ConfigDataJson::syslog_buffer_size),
        json::field("Syslog_Log_Logins", &ConfigDataJson::syslog_log_logins),
        json::field("Syslog_Log_Name", &ConfigDataJson::syslog_log_name),
        json::field("SMTP_Enable", &ConfigDataJson::smtp_enable),
        json::field("SMTP_Host", &ConfigDataJson::smtp_host),
        json::field("SMTP_Port", &ConfigDataJson::smtp_port),
        json::field("SMTP_Username", &ConfigDataJson::smtp_username),
        json::field("SMTP_Password", &ConfigDataJson::smtp_password),
        json::field("SMTP_Secure", &ConfigDataJson::smtp_secure),
        json::field("SMTP_Address", &ConfigDataJson::smtp_address),
        json::field("SMTP_From_Address", &ConfigDataJson::smtp_from_address),
        json::field("SMTP_Local_Hostname", &ConfigDataJson::smtp_local_hostname),
        json::field("NTP_Enable", &ConfigDataJson::ntp_enable),
        json::field("NTP_Host", &ConfigDataJson::ntp_host),
        json::field("STP_Enable", &ConfigDataJson::stp_enable),
        json::field("STP_Version", &ConfigDataJson::stp_version),
        json::field("STP_Max_Age", &ConfigDataJson::stp_max_age),
        json::field("STP_Hello_Time", &ConfigDataJson::stp_hello_time),
        json::field("STP_Forward_Delay", &ConfigDataJson::stp_forward_delay),
        json::field("STP_Priority", &ConfigDataJson::stp_priority),
        json::field("STP_LAG_Enable", &ConfigDataJson::stp_lag_enable),
        json::field("Storm_Control_Broadcast", &ConfigDataJson::storm_control_broadcast),
        json::field("Storm_Control_Multicast", &ConfigDataJson::storm_control_multicast),
        json::field("Storm_Control_Unicast", &ConfigDataJson::storm_control_unicast),
        json::field("Storm_Control_Loop_Protection",
                    &ConfigDataJson::storm_control_loop_protection),
        json::field("Storm_Control_Pause_Frame", &ConfigDataJson::storm_control_pause_frame),
        json::field("PingWatchdogs", &ConfigDataJson::ping_watchdogs),
        json::field("PortBounces", &ConfigDataJson::port_bounces),
        json::field("AccessControls", &ConfigDataJson::access_controls),
        json::field("HTTPS_Enable", &ConfigDataJson::https_enable),
        json::field("HTTPS_Port", &ConfigDataJson::https_port),
        json::field("HTTPS_Allow_HTTP", &ConfigDataJson::https_allow_http),
        json::field("HTTPS_HTTP_Port", &ConfigDataJson::https_http_port),
        json::field("AggregationMode_DestinationMAC",
                    &ConfigDataJson::aggregation_mode_destination_mac),
        json::field("AggregationMode_SourceMAC", &ConfigDataJson::aggregation_mode_source_mac),
        json::field("AggregationMode_SourceDestinationIP",
                    &ConfigDataJson::aggregation_mode_source_destination_ip),
        json::field("AggregationMode_SourceDestinationPort",
                    &ConfigDataJson::aggregation_mode_source_destination_port),
        json::field("Tarpit_Enable", &ConfigDataJson::tarpit_enable),
        json::field("Tarpit_Attempts", &ConfigDataJson::tarpit_attempts),
        json::field("Tarpit_Delay", &ConfigDataJson::tarpit_delay),
        json::field("Discovery_Ubiquiti", &ConfigDataJson::discovery_ubiquiti),
        json::field("Discovery_Cisco", &ConfigDataJson::discovery_cisco),
        json::field("Discovery_LLDP", &ConfigDataJson::discovery_lldp),
        json::field("Auto_Backup_TFTP_URL", &ConfigDataJson::auto_backup_tftp_url),
        json::field("Auto_Backup_Enable", &ConfigDataJson::auto_backup_enable),
        json::field("Power_Hibernate_Voltage", &ConfigDataJson::power_hibernate_voltage),
        json::field("Power_Wakeup_Voltage", &ConfigDataJson::power_wakeup_voltage),
        json::field("Power_Warning_Voltage", &ConfigDataJson::power_warning_voltage),
        json::field("Options_IGMP_Snooping", &ConfigDataJson::options_igmp_snooping),
        json::field("Options_MAC_Aging", &ConfigDataJson::options_mac_aging),
        json::field("QoSRules", &ConfigDataJson::qos_rules),
        json::field("Options_Language", &ConfigDataJson::options_language),
        json::field("Serial_Mode", &ConfigDataJson::serial_mode),
        json::field("Serial_TCP_Port", &ConfigDataJson::serial_tcp_port),
        json::field("Serial_Baud_Rate", &ConfigDataJson::serial_baud_rate),
        json::field("Serial_Parity", &ConfigDataJson::serial_parity),
        json::field("Serial_Data_Bits", &ConfigDataJson::serial_data_bits),
        json::field("Serial_Stop_Bits", &ConfigDataJson::serial_stop_bits),
        json::field("Email_Alerts_Link_Change", &ConfigDataJson::email_alerts_link_change),
        json::field("Email_Alerts_Flow_Control", &ConfigDataJson::email_alerts_flow_control),
        json::field("Email_Alerts_DC_Power", &ConfigDataJson::email_alerts_dc_power),
        json::field("Email_Alerts_Fans", &ConfigDataJson::email_alerts_fans),
        json::field("Email_Alerts_PoE", &ConfigDataJson::email_alerts_poe),
        json::field("Email_Alerts_LACP", &ConfigDataJson::email_alerts_lacp),
        json::field("Email_Alerts_ExternalSensor", &ConfigDataJson::email_alerts_external_sensor),
        json::field("Discovery_Discovery_Tab", &ConfigDataJson::discovery_discovery_tab),
        json::field("Discovery_Broadcast_On_Protocols",
                    &ConfigDataJson::discovery_broadcast_on_protocols),
        json::field("Switch_Revert_Timer", &ConfigDataJson::switch_revert_timer),
        json::field("Applied", &ConfigDataJson::applied),
        json::field("MSTP_Name", &ConfigDataJson::mstp_name),
        json::field("MSTP_Revision", &ConfigDataJson::mstp_revision),
        json::field("ERPS", &ConfigDataJson::erps),
        json::field("MEPs", &ConfigDataJson::meps),
        json::field("Temp_and_Humidity_Sensor_temp_min",
                    &ConfigDataJson::temp_and_humidity_sensor_temp_min),
        json::field("Temp_and_Humidity_Sensor_temp_max",
                    &ConfigDataJson::temp_and_humidity_sensor_temp_max),
        json::field("Temp_and_Humidity_Sensor_humidity_min",
                    &ConfigDataJson::temp_and_humidity_sensor_humidity_min),
        json::field("Temp_and_Humidity_Sensor_humidity_max",
                    &ConfigDataJson::temp_and_humidity_sensor_humidity_max),
        json::field("Ports", &ConfigDataJson::ports),
        json::field("LACP", &ConfigDataJson::lacp),
        json::field("VLANs", &ConfigDataJson::vlans),
        json::field("MSTI", &ConfigDataJson::msti),
        json::field("PortCount", &ConfigDataJson::port_count),
        json::field("Mirror", &ConfigDataJson::mirror),
        json::field("User_Power_1", &ConfigDataJson::user_power_1),
        json::field("User_Power_2", &ConfigDataJson::user_power_2),
        json::field("Door_Sensor_Door_Closed", &ConfigDataJson::door_sensor_door_closed),
        json::field("User_Relay", &ConfigDataJson::user_relay),
        json::field("External_Temp_Target_Active", &ConfigDataJson::external_temp_target_active),
        json::field("External_Temp_Target_Active_less",
                    &ConfigDataJson::external_temp_target_active_less),
        json::field("External_Humidity_Target_Active",
                    &ConfigDataJson::external_humidity_target_active),
        json::field("External_Humidity_Target_Active_less",
                    &ConfigDataJson::external_humidity_target_active_less),
        json::field("Temp_Board_Target_Active", &ConfigDataJson::temp_board_target_active),
        json::field("Temp_Board_Target_Active_less",
                    &ConfigDataJson::temp_board_target_active_less),
        json::field("External_Temp_Target", &ConfigDataJson::external_temp_target),
        json::field("External_Temp_Target_less", &ConfigDataJson::external_temp_target_less),
        json::field("External_Humidity_Target", &ConfigDataJson::external_humidity_target),
        json::field("External_Humidity_Target_less",
                    &ConfigDataJson::external_humidity_target_less),
        json::field("Temp_Board_Target", &ConfigDataJson::temp_board_target),
        json::field("Temp_Board_Target_less", &ConfigDataJson::temp_board_target_less),
        json::field("Relay_Action", &ConfigDataJson::relay_action),
        json::field("Relay_Control_Manual", &ConfigDataJson::relay_control_manual),
        json::field("Manual_Relay_Action", &ConfigDataJson::manual_relay_action),
        json::field("Door_Status_Target_Active", &ConfigDataJson::door_status_target_active),
        json::field("Door_Status_Target", &ConfigDataJson::door_status_target),
        json::field("BWMGR_Clients", &ConfigDataJson::bwmgr_clients),
        json::field("IFNAME", &ConfigDataJson::ifname),
        json::field("Switch_Hostname", &ConfigDataJson::switch_hostname),
    };
  }
  QUARVEL_JSON_RECORD_DECL(ConfigDataJson);
  QUARVEL_JSON_VALUE_DECL(ConfigDataJson);
  // Relies on operator== of each nested record. It starts with config_version and stops at the
  // first difference, so it tells that two documents differ but not where; a list of changes needs
  // its own walk over the members.
  friend bool operator==(const ConfigDataJson&, const ConfigDataJson&) = default;
};

}  // namespace quarvel
