/*
 * Defines the commands of the config mode as one constant table and offers it both as raw rows and
 * as a built tree. A row joins a command path, its help text, a handler and the kind of argument;
 * a path with blanks, such as "ssh-server keys add", names a command three levels deep. Most group
 * words, such as "ipv4", run incomplete_command when given alone, but "stp" has a handler of its
 * own. A no() call adds a second handler with its own argument kind: "vlan" takes a word and the
 * mode context, its negated form a number. Rows holding passwords or shared secrets carry
 * keep_secret().
 */
#include "commands/commands.hpp"
#include "engine/dispatch.hpp"
#include "engine/modes.hpp"
#include "engine/trees.hpp"
#include "engine/trees_data.hpp"

namespace quarvel::cli {

namespace {

using K = ParamKind;

// clang-format off
constexpr TreeRow kConfigModeRows[] = {
  // Commands without sub-commands.
  TreeRow{"accesscontrol", "Configure access control for the management interface", QUARVEL_CMD(enter_accesscontrol_mode), K::WordAndModeContext}.no(QUARVEL_CMD(config_no_accesscontrol), K::Number),
  {"clear", "reset text on the console", QUARVEL_CMD(clear_screen), K::Terminal},
  {"cls", "reset text on the console (alias for clear)", QUARVEL_CMD(clear_screen), K::Terminal},
  {"end", "exit to loggedin in and check pending changes", QUARVEL_CMD(end_mode), K::ModeContext},
  {"exit", "Exit from current mode", QUARVEL_CMD(exit_mode), K::ModeContext},
  {"help", "Description of the interactive help system", QUARVEL_CMD(not_implemented), K::NoArg},
  TreeRow{"hostname", "Set system's network name", QUARVEL_CMD(config_hostname), K::Text}.no(QUARVEL_CMD(config_no_hostname), K::NoArg),
  TreeRow{"interface", "Select an interface/port to configure", QUARVEL_CMD(enter_port_mode), K::WordAndModeContext}.no(QUARVEL_CMD(config_no_interface), K::Number),
  TreeRow{"loop_protection", "Enable loop protection", QUARVEL_CMD(config_loop_protection), K::NoArg}.no(QUARVEL_CMD(config_no_loop_protection), K::NoArg),
  TreeRow{"mac-aging-time", "Set the MAC table aging time (in seconds)", QUARVEL_CMD(config_mac_aging_time), K::Number}.no(QUARVEL_CMD(config_no_mac_aging_time), K::NoArg),
  TreeRow{"pause_frame", "Enable pause frame protection", QUARVEL_CMD(config_pause_frame), K::NoArg}.no(QUARVEL_CMD(config_no_pause_frame), K::NoArg),
  TreeRow{"qos", "Set QoS configuration", QUARVEL_CMD(enter_qos_rule_mode), K::WordAndModeContext}.no(QUARVEL_CMD(config_no_qos), K::Number),
  TreeRow{"vlan", "VLAN configuration", QUARVEL_CMD(enter_vlan_mode), K::WordAndModeContext}.no(QUARVEL_CMD(config_no_vlan), K::Number),
  TreeRow{"watchdog", "Configure watchdog", QUARVEL_CMD(enter_watchdog_mode), K::WordAndModeContext}.no(QUARVEL_CMD(config_no_watchdog), K::Number),

  TreeRow{"auto_backup", "Automatically backup config when changes are made", QUARVEL_CMD(incomplete_command), K::NoArg}.no(QUARVEL_CMD(config_no_auto_backup), K::NoArg),
  {"auto_backup enable", "Enable backup config with TFTP", QUARVEL_CMD(config_auto_backup_enable), K::NoArg},
  {"auto_backup show", "show the staged change's for tftp auto_backup", QUARVEL_CMD(config_auto_backup_show), K::NoArg},
  {"auto_backup tftp", "Backup config with TFTP", QUARVEL_CMD(config_auto_backup_tftp), K::Text},

  TreeRow{"credentials", "Set login credentials", QUARVEL_CMD(incomplete_command), K::NoArg}.no(QUARVEL_CMD(config_no_credentials), K::NoArg),
  {"credentials console_login", "Enable login on console port", QUARVEL_CMD(config_credentials_console_login), K::NoArg},
  {"credentials name", "The login name", QUARVEL_CMD(config_credentials_name), K::Text},
  TreeRow{"credentials password", "Specify the password", QUARVEL_CMD(config_credentials_password), K::Text}.keep_secret(),
  {"credentials show", "show the staged change's for credentials", QUARVEL_CMD(config_credentials_show), K::NoArg},

  TreeRow{"discovery", "Set device discovery options", QUARVEL_CMD(incomplete_command), K::NoArg}.no(QUARVEL_CMD(config_no_discovery), K::NoArg),
  {"discovery cisco", "Cisco Discovery Protocol", QUARVEL_CMD(config_discovery_cisco), K::NoArg},
  {"discovery lldp", "LLDP", QUARVEL_CMD(config_discovery_lldp), K::NoArg},
  {"discovery show", "show the staged change's for discovery", QUARVEL_CMD(config_discovery_show), K::NoArg},
  TreeRow{"discovery tab", "Master Discovery toggle (mirrors webUI Discovery tab checkbox); per-protocol enables are gated on this", QUARVEL_CMD(config_discovery_tab), K::NoArg}.no(QUARVEL_CMD(config_no_discovery_tab), K::NoArg),
  {"discovery ubiquiti", "ubiquiti", QUARVEL_CMD(config_discovery_ubiquiti), K::NoArg},

  TreeRow{"https-server", "Set HTTPS server configuration", QUARVEL_CMD(incomplete_command), K::NoArg}.no(QUARVEL_CMD(config_no_https_server), K::NoArg),
  {"https-server allow-http", "Allow HTTP for web interface as well as HTTPS", QUARVEL_CMD(config_https_server_allow_http), K::NoArg},
  {"https-server http_port", "Port for connections to HTTP server", QUARVEL_CMD(config_https_server_http_port), K::Number},
  {"https-server port", "Port for connections to HTTPS server", QUARVEL_CMD(config_https_server_port), K::Number},
  {"https-server show", "show the staged change's for https-server", QUARVEL_CMD(config_https_server_show), K::NoArg},

  TreeRow{"igmp", "Set IGMP configuration", QUARVEL_CMD(incomplete_command), K::NoArg}.no(QUARVEL_CMD(config_no_igmp), K::NoArg),
  {"igmp show", "show the staged change's for igmp", QUARVEL_CMD(config_igmp_show), K::NoArg},
  {"igmp snooping", "Enable IGMP Snooping", QUARVEL_CMD(config_igmp_snooping), K::NoArg},

  TreeRow{"ipv4", "Interface Internet Protocol config commands", QUARVEL_CMD(incomplete_command), K::NoArg}.no(QUARVEL_CMD(config_no_ipv4), K::NoArg),
  {"ipv4 address", "IP address of the management interface (only if mode is Static)", QUARVEL_CMD(config_ipv4_address), K::Text},
  {"ipv4 dns1", "Primary DNS server address", QUARVEL_CMD(config_ipv4_dns1), K::Text},
  {"ipv4 dns2", "Secondary DNS server address", QUARVEL_CMD(config_ipv4_dns2), K::Text},
  {"ipv4 gateway", "Gateway IP address", QUARVEL_CMD(config_ipv4_gateway), K::Text},
  {"ipv4 mode", "Configuration for IP address of management interface", QUARVEL_CMD(config_ipv4_mode), K::Text},
  {"ipv4 netmask", "Netmask", QUARVEL_CMD(config_ipv4_netmask), K::Text},
  {"ipv4 show", "show the staged change's for ipv4 settings", QUARVEL_CMD(config_ipv4_show), K::NoArg},

  TreeRow{"ipv6", "Interface Internet Protocol V6 config commands", QUARVEL_CMD(incomplete_command), K::NoArg}.no(QUARVEL_CMD(config_no_ipv6), K::NoArg),
  {"ipv6 address", "IPv6 address of the management interface (only if mode is Static)", QUARVEL_CMD(config_ipv6_address), K::Text},
  {"ipv6 enable", "Enable IPv6 on the device", QUARVEL_CMD(config_ipv6_enable), K::NoArg},
  {"ipv6 mode", "Configuration for IPv6 address of management interface", QUARVEL_CMD(config_ipv6_mode), K::Text},
  {"ipv6 show", "show the staged change's for ipv6 settings", QUARVEL_CMD(config_ipv6_show), K::NoArg},

  TreeRow{"location", "Supply information about the location of this device", QUARVEL_CMD(incomplete_command), K::NoArg}.no(QUARVEL_CMD(config_no_location), K::NoArg),
  {"location latitude", "Geographic latitude where this device is located", QUARVEL_CMD(config_location_latitude), K::Text},
  {"location longitude", "Geographic longitude where this device is located", QUARVEL_CMD(config_location_longitude), K::Text},
  {"location name", "Describe where this device is located (ie city)", QUARVEL_CMD(config_location_name), K::Text},
  {"location show", "Show pending changes for location", QUARVEL_CMD(config_location_show), K::NoArg},

  TreeRow{"mirror", "Set port mirroring configuration", QUARVEL_CMD(incomplete_command), K::NoArg}.no(QUARVEL_CMD(config_no_mirror), K::NoArg),
  {"mirror ports", "The port(s) to be mirrored", QUARVEL_CMD(config_mirror_ports), K::Text},
  {"mirror show", "show the staged change's for mirror settings", QUARVEL_CMD(config_mirror_show), K::NoArg},
  {"mirror to-port", "The destination port. That is, the port that traffic will be mirrored to", QUARVEL_CMD(config_mirror_to_port), K::OptionalNumber},

  TreeRow{"ntp", "Set NTP configuration", QUARVEL_CMD(incomplete_command), K::NoArg}.no(QUARVEL_CMD(config_no_ntp), K::NoArg),
  {"ntp enable", "Enable NTP", QUARVEL_CMD(config_ntp_enable), K::NoArg},
  {"ntp host", "The remote NTP server address", QUARVEL_CMD(config_ntp_host), K::Text},
  {"ntp show", "show the staged change's for ntp settings", QUARVEL_CMD(config_ntp_show), K::NoArg},
  TreeRow{"ntp timezones", "filter a list of valid timezone entries", QUARVEL_CMD(config_ntp_timezones), K::Text}.path("ntp timezones "),
  {"ntp zone", "The timezone for NTP", QUARVEL_CMD(config_ntp_zone), K::Text},

  TreeRow{"power", "DCDC power supply options", QUARVEL_CMD(incomplete_command), K::NoArg}.no(QUARVEL_CMD(config_no_power), K::NoArg),
  {"power hibernate_voltage", "If the input voltage falls below this value the switch will be powered off", QUARVEL_CMD(config_power_hibernate_voltage), K::Number},
  {"power show", "show the staged change's for dcdc power settings", QUARVEL_CMD(config_power_show), K::NoArg},
  {"power wakeup_voltage", "When the input voltage is above this value the switch will be turned on again", QUARVEL_CMD(config_power_wakeup_voltage), K::Number},
  {"power warning_voltage", "When the input voltage falls below this value a notification will be sent", QUARVEL_CMD(config_power_warning_voltage), K::Number},

  TreeRow{"radius", "Set RADIUS configuration", QUARVEL_CMD(incomplete_command), K::NoArg}.no(QUARVEL_CMD(config_no_radius), K::NoArg),
  {"radius enable", "Enable RADIUS login", QUARVEL_CMD(config_radius_enable), K::NoArg},
  {"radius host", "The remote RADIUS server address", QUARVEL_CMD(config_radius_host), K::Text},
  {"radius port", "The RADIUS port on the remote server", QUARVEL_CMD(config_radius_port), K::Number},
  TreeRow{"radius secret", "The RADIUS secret", QUARVEL_CMD(config_radius_secret), K::Text}.keep_secret(),
  {"radius show", "show the staged change's for radius settings", QUARVEL_CMD(config_radius_show), K::NoArg},

  TreeRow{"revert", "Set revert configuration", QUARVEL_CMD(incomplete_command), K::NoArg}.no(QUARVEL_CMD(config_no_revert), K::NoArg),
  {"revert timer", "Time (seconds) before configuration is reverted <60-300>", QUARVEL_CMD(config_revert_timer), K::Number},

  TreeRow{"serial", "Set serial parameters", QUARVEL_CMD(incomplete_command), K::NoArg}.no(QUARVEL_CMD(config_no_serial), K::NoArg),
  {"serial baud", "Set the serial port baud rate", QUARVEL_CMD(config_serial_baud), K::Number},
  {"serial databits", "Set the serial port data bits", QUARVEL_CMD(config_serial_databits), K::Number},
  {"serial mode", "Set the serial port mode", QUARVEL_CMD(config_serial_mode), K::Text},
  {"serial parity", "Set the serial port parity", QUARVEL_CMD(config_serial_parity), K::Text},
  {"serial show", "show the staged change's for serial", QUARVEL_CMD(config_serial_show), K::NoArg},
  {"serial stopbits", "Set the serial port stop bits", QUARVEL_CMD(config_serial_stopbits), K::Number},
  {"serial tcpport", "Set the TCP port", QUARVEL_CMD(config_serial_tcpport), K::Number},

  TreeRow{"snmp-server", "Set SNMP server's configurations", QUARVEL_CMD(incomplete_command), K::NoArg}.no(QUARVEL_CMD(config_no_snmp_server), K::NoArg),
  TreeRow{"snmp-server community", "Community string", QUARVEL_CMD(config_snmp_server_community), K::Text}.keep_secret(),
  {"snmp-server contact", "Contact information", QUARVEL_CMD(config_snmp_server_contact), K::Text},
  TreeRow{"snmp-server enable", "Enable the SNMP server (use 'no snmp-server enable' to disable)", QUARVEL_CMD(config_snmp_server_enable), K::NoArg}.no(QUARVEL_CMD(config_no_snmp_server_enable), K::NoArg),
  {"snmp-server location", "Location information", QUARVEL_CMD(config_snmp_server_location), K::Text},
  {"snmp-server show", "show the staged change's for SNMP", QUARVEL_CMD(config_snmp_server_show), K::NoArg},
  {"snmp-server version_1", "Enable SNMP version 1", QUARVEL_CMD(config_snmp_server_version_1), K::NoArg},
  {"snmp-server version_2c", "Enable SNMP version 2c", QUARVEL_CMD(config_snmp_server_version_2c), K::NoArg},

  TreeRow{"ssh-server", "Set SSH server configuration", QUARVEL_CMD(incomplete_command), K::NoArg}.no(QUARVEL_CMD(config_no_ssh_server), K::NoArg),
  {"ssh-server allow_passwords", "Enable passwords for authentication", QUARVEL_CMD(config_ssh_server_allow_passwords), K::NoArg},
  {"ssh-server allow_telnet", "Enable Telnet for CLI access", QUARVEL_CMD(config_ssh_server_allow_telnet), K::NoArg},
  {"ssh-server enable", "Enable SSH", QUARVEL_CMD(config_ssh_server_enable), K::NoArg},
  {"ssh-server keys", "Manage keys for authentication", QUARVEL_CMD(incomplete_command), K::NoArg},
  {"ssh-server keys add", "Add a new key", QUARVEL_CMD(config_ssh_server_keys_add), K::Text},
  {"ssh-server keys remove", "Remove a key by it's id", QUARVEL_CMD(config_ssh_server_keys_remove), K::Number},
  {"ssh-server port", "Port for connections to SSH server", QUARVEL_CMD(config_ssh_server_port), K::Number},
  {"ssh-server show", "show the staged change's for SSH", QUARVEL_CMD(config_ssh_server_show), K::NoArg},

  TreeRow{"storm-control", "Set storm control configuration", QUARVEL_CMD(incomplete_command), K::NoArg}.no(QUARVEL_CMD(config_no_storm_control), K::NoArg),
  {"storm-control broadcast", "Set the packet per second limit for broadcast packets", QUARVEL_CMD(config_storm_control_broadcast), K::Text},
  {"storm-control multicast", "Set the packet per second limit for multicast packets", QUARVEL_CMD(config_storm_control_multicast), K::Text},
  {"storm-control show", "show the staged change's for storm-control", QUARVEL_CMD(config_storm_control_show), K::NoArg},
  {"storm-control unicast", "Set the packet per second limit for unicast packets", QUARVEL_CMD(config_storm_control_unicast), K::Text},

  TreeRow{"stp", "Spanning Tree Protocol", QUARVEL_CMD(config_stp), K::NoArg}.no(QUARVEL_CMD(config_no_stp), K::NoArg),
  {"stp forward_delay", "The number of seconds a port waits before changing its spanning-tree learning and listening states to the forwarding state", QUARVEL_CMD(config_stp_forward_delay), K::Number},
  {"stp hello_time", "The interval in seconds between the generation of configuration messages", QUARVEL_CMD(config_stp_hello_time), K::Number},
  {"stp max_age", "The number of seconds a switch waits without receiving spanning-tree configuration messages before attempting a reconfiguration", QUARVEL_CMD(config_stp_max_age), K::Number},
  TreeRow{"stp msti_instance", "Configure MSTI instance", QUARVEL_CMD(enter_msti_mode), K::WordAndModeContext}.no(QUARVEL_CMD(config_no_stp_msti_instance), K::Number),
  {"stp priority", "The port priority when selecting an interface to put into the forwarding state", QUARVEL_CMD(config_stp_priority), K::Number},
  {"stp show", "show the staged change's for stp", QUARVEL_CMD(config_stp_show), K::NoArg},
  {"stp version", "STP protocol mode", QUARVEL_CMD(config_stp_version), K::Text},
};
// clang-format on

}  // namespace

// The span views the table without copying it. It stays valid for the whole run because the array
// has static storage, and callers may keep it. The array converts to a span that takes its length
// from the type, so a row added to the table is included with no count to update. The table itself
// is in an unnamed namespace, which makes this function and the builder below the only ways to
// reach it from other source files. Rows come in table order, with each group word ahead of its
// sub-commands, for example "ssh-server keys" before "ssh-server keys add".
std::span<const TreeRow> config_mode_rows() { return kConfigModeRows; }

// Builds from the same table that config_mode_rows returns, so a check made on those rows covers
// the data this tree is made from. Nothing is cached here: each call runs build_tree again. Within
// a session that happens once, because standard_mode_maps registers this function's address and
// ModeMaps keeps the map from the first lookup of the config mode. The pointer is to a const map,
// so holders can share the tree but cannot change it through that pointer. An edit to a row's
// path, handler or argument kind reaches the tree through this call with no other change in this
// file.
std::shared_ptr<const ChildMap> build_config_mode_tree() { return build_tree(kConfigModeRows); }

}  // namespace quarvel::cli
