/*
 * Gives the command trees plain function signatures to bind to, so that a tree needs no knowledge
 * of how a command does its work. Nothing is returned: a refusal, a failure or a listing reaches
 * the user only as text on arg.out. Input travels inside the CmdArg, and the bodies ask it for the
 * kind they expect and end quietly when they get null. The configuration commands for credentials,
 * SSH, web server, RADIUS and SNMP stage their values, which then wait in the database for
 * apply_apply to commit them or apply_revert to discard them.
 */
#pragma once

// The command functions that the command trees name, grouped by the file that holds
// their bodies (commands/<area>.cpp). Each takes its CmdArg and writes to arg.out.

#include "engine/cmd_tree.hpp"

namespace quarvel::cli {

// Top mode: system commands (top_system.cpp)
void top_calibrate(CmdArg arg);
void top_cmdline(CmdArg arg);
void top_firmware_swap(CmdArg arg);
void top_firmware_upgrade(CmdArg arg);
void top_ocp_reset(CmdArg arg);
void top_ping(CmdArg arg);
void top_reload_cold(CmdArg arg);
void top_reload_defaults(CmdArg arg);
void top_traceroute(CmdArg arg);

// Top mode: show commands and the log (top_show.cpp)
void top_log_verbosity(CmdArg arg);
void top_show_accesscontrols(CmdArg arg);
void top_show_bounces(CmdArg arg);
void top_show_discovery(CmdArg arg);
void top_show_ground_spikes(CmdArg arg);
void top_show_interface_statistics(CmdArg arg);
void top_show_interface_status(CmdArg arg);
void top_show_lag(CmdArg arg);
void top_show_log(CmdArg arg);
void top_show_mac(CmdArg arg);
void top_show_qos(CmdArg arg);
void top_show_status(CmdArg arg);
void top_show_stp(CmdArg arg);
void top_show_vlans(CmdArg arg);
void top_show_watchdogs(CmdArg arg);

// Top mode: service switches (top_service.cpp)
void top_service_fans(CmdArg arg);
void top_no_service_fans(CmdArg arg);
void top_service_fans_tuning(CmdArg arg);
void top_service_poe(CmdArg arg);
void top_no_service_poe(CmdArg arg);
void top_service_power(CmdArg arg);
void top_no_service_power(CmdArg arg);
void top_service_show(CmdArg arg);
void top_service_stats(CmdArg arg);
void top_no_service_stats(CmdArg arg);
void top_service_watchdog(CmdArg arg);
void top_no_service_watchdog(CmdArg arg);

// Configuration mode: deleting list entries (config_entries.cpp)
void config_no_accesscontrol(CmdArg arg);
void config_no_interface(CmdArg arg);
void config_no_qos(CmdArg arg);
void config_no_vlan(CmdArg arg);
void config_no_watchdog(CmdArg arg);

// Configuration mode: switch settings (config_system.cpp)
void config_hostname(CmdArg arg);
void config_no_hostname(CmdArg arg);
void config_loop_protection(CmdArg arg);
void config_no_loop_protection(CmdArg arg);
void config_mac_aging_time(CmdArg arg);
void config_no_mac_aging_time(CmdArg arg);
void config_pause_frame(CmdArg arg);
void config_no_pause_frame(CmdArg arg);
void config_no_revert(CmdArg arg);
void config_revert_timer(CmdArg arg);

// Configuration mode: location, power, serial port, auto-backup (config_device.cpp)
void config_no_auto_backup(CmdArg arg);
void config_auto_backup_enable(CmdArg arg);
void config_auto_backup_show(CmdArg arg);
void config_auto_backup_tftp(CmdArg arg);
void config_no_location(CmdArg arg);
void config_location_latitude(CmdArg arg);
void config_location_longitude(CmdArg arg);
void config_location_name(CmdArg arg);
void config_location_show(CmdArg arg);
void config_no_power(CmdArg arg);
void config_power_hibernate_voltage(CmdArg arg);
void config_power_show(CmdArg arg);
void config_power_wakeup_voltage(CmdArg arg);
void config_power_warning_voltage(CmdArg arg);
void config_no_serial(CmdArg arg);
void config_serial_baud(CmdArg arg);
void config_serial_databits(CmdArg arg);
void config_serial_mode(CmdArg arg);
void config_serial_parity(CmdArg arg);
void config_serial_show(CmdArg arg);
void config_serial_stopbits(CmdArg arg);
void config_serial_tcpport(CmdArg arg);

// Configuration mode: credentials, SSH, web server, RADIUS, SNMP (config_access.cpp)
void config_no_credentials(CmdArg arg);
// A repeat before the apply stages the record once more, because a pending value does not count as
// already enabled.
void config_credentials_console_login(CmdArg arg);
// Name and password are staged by separate commands that both start from the current record, so
// they can be given in either order without losing the other's pending value.
void config_credentials_name(CmdArg arg);
void config_credentials_password(CmdArg arg);
// Reads the database and prints the pending credentials changes; it stages nothing.
void config_credentials_show(CmdArg arg);
void config_no_https_server(CmdArg arg);
// Changes the permission flag alone. The HTTP port keeps its current value and is set by its own
// command, before or after this one.
void config_https_server_allow_http(CmdArg arg);
void config_https_server_http_port(CmdArg arg);
// A number out of range is answered with the allowed range and leaves the pending record as it
// was.
void config_https_server_port(CmdArg arg);
void config_https_server_show(CmdArg arg);
void config_no_radius(CmdArg arg);
// The flag can be staged before the host, port or secret: no check of the whole RADIUS record ties
// them together, so the order of these commands is free.
void config_radius_enable(CmdArg arg);
// A host name is refused, since only an address in numbers is accepted.
void config_radius_host(CmdArg arg);
void config_radius_port(CmdArg arg);
// Blanks around the secret are kept as typed and count towards its length, unlike those around the
// SNMP texts.
void config_radius_secret(CmdArg arg);
void config_radius_show(CmdArg arg);
void config_no_snmp_server(CmdArg arg);
// Community, contact and location share one path and differ only in the field they fill and the
// check they name.
void config_snmp_server_community(CmdArg arg);
void config_snmp_server_contact(CmdArg arg);
// A pending value counts here. With SNMP applied as off, this command stages it on, and a second
// call before the apply answers that it is already enabled.
void config_snmp_server_enable(CmdArg arg);
// Can take back a pending enable: with SNMP applied as off but staged as on, it stages off instead
// of answering that it is already disabled.
void config_no_snmp_server_enable(CmdArg arg);
void config_snmp_server_location(CmdArg arg);
void config_snmp_server_show(CmdArg arg);
// Turning version 1 on leaves version 2c as it is, so both can be on together.
void config_snmp_server_version_1(CmdArg arg);
void config_snmp_server_version_2c(CmdArg arg);
void config_no_ssh_server(CmdArg arg);
// The three SSH switches and the port live in one record, so staging one of them carries the
// pending values of the others along.
void config_ssh_server_allow_passwords(CmdArg arg);
void config_ssh_server_allow_telnet(CmdArg arg);
void config_ssh_server_enable(CmdArg arg);
// Keys are numbered entries kept apart from the SSH record, so adding one leaves the SSH switches
// and the port untouched.
void config_ssh_server_keys_add(CmdArg arg);
// Takes the number of the key, as config_ssh_server_show prints it after "id:", and not the key
// text.
void config_ssh_server_keys_remove(CmdArg arg);
void config_ssh_server_port(CmdArg arg);
// Covers two sources, the SSH record and the pending keys, where the other show commands of this
// group read one record.
void config_ssh_server_show(CmdArg arg);

// Configuration mode: addresses, NTP, discovery, IGMP, mirror, storm control (config_network.cpp)
void config_no_discovery(CmdArg arg);
void config_discovery_cisco(CmdArg arg);
void config_discovery_lldp(CmdArg arg);
void config_discovery_show(CmdArg arg);
void config_discovery_tab(CmdArg arg);
void config_no_discovery_tab(CmdArg arg);
void config_discovery_ubiquiti(CmdArg arg);
void config_no_igmp(CmdArg arg);
void config_igmp_show(CmdArg arg);
void config_igmp_snooping(CmdArg arg);
void config_no_ipv4(CmdArg arg);
void config_ipv4_address(CmdArg arg);
void config_ipv4_dns1(CmdArg arg);
void config_ipv4_dns2(CmdArg arg);
void config_ipv4_gateway(CmdArg arg);
void config_ipv4_mode(CmdArg arg);
void config_ipv4_netmask(CmdArg arg);
void config_ipv4_show(CmdArg arg);
void config_no_ipv6(CmdArg arg);
void config_ipv6_address(CmdArg arg);
void config_ipv6_enable(CmdArg arg);
void config_ipv6_mode(CmdArg arg);
void config_ipv6_show(CmdArg arg);
void config_no_mirror(CmdArg arg);
void config_mirror_ports(CmdArg arg);
void config_mirror_show(CmdArg arg);
void config_mirror_to_port(CmdArg arg);
void config_no_ntp(CmdArg arg);
void config_ntp_enable(CmdArg arg);
void config_ntp_host(CmdArg arg);
void config_ntp_show(CmdArg arg);
void config_ntp_timezones(CmdArg arg);
void config_ntp_zone(CmdArg arg);
void config_no_storm_control(CmdArg arg);
void config_storm_control_broadcast(CmdArg arg);
void config_storm_control_multicast(CmdArg arg);
void config_storm_control_show(CmdArg arg);
void config_storm_control_unicast(CmdArg arg);

// Configuration mode: spanning tree (config_stp.cpp)
void config_stp(CmdArg arg);
void config_no_stp(CmdArg arg);
void config_stp_forward_delay(CmdArg arg);
void config_stp_hello_time(CmdArg arg);
void config_stp_max_age(CmdArg arg);
void config_no_stp_msti_instance(CmdArg arg);
void config_stp_priority(CmdArg arg);
void config_stp_show(CmdArg arg);
void config_stp_version(CmdArg arg);

// Port mode (port.cpp)
void port_allowedvlans(CmdArg arg);
void port_bounce(CmdArg arg);
void port_dhcpsnooping(CmdArg arg);
void port_flowcontrol(CmdArg arg);
void port_isolation(CmdArg arg);
void port_no_isolation(CmdArg arg);
void port_lag_key(CmdArg arg);
void port_lag_priority(CmdArg arg);
void port_lag_role(CmdArg arg);
void port_lag_timeout(CmdArg arg);
void port_mtu(CmdArg arg);
void port_name(CmdArg arg);
void port_poe(CmdArg arg);
void port_poe_smart(CmdArg arg);
void port_power_restart_voltage(CmdArg arg);
void port_power_shutdown_voltage(CmdArg arg);
void port_qos_rxlimit(CmdArg arg);
void port_qos_scheduler(CmdArg arg);
void port_qos_txlimit(CmdArg arg);
void port_show(CmdArg arg);
void port_shutdown(CmdArg arg);
void port_speed(CmdArg arg);
void port_stats(CmdArg arg);
void port_stp_path_cost(CmdArg arg);
void port_stp_priority(CmdArg arg);

// VLAN mode (vlan.cpp)
void vlan_name(CmdArg arg);
void vlan_port(CmdArg arg);
void vlan_show(CmdArg arg);

// QoS-rule mode (qosrule.cpp)
void qosrule_port(CmdArg arg);
void qosrule_queue(CmdArg arg);
void qosrule_show(CmdArg arg);
void qosrule_type(CmdArg arg);
void qosrule_value(CmdArg arg);

// MSTI-instance mode (msti.cpp)
void msti_name(CmdArg arg);
void msti_port_path_cost(CmdArg arg);
void msti_port_priority(CmdArg arg);
void msti_revision(CmdArg arg);
void msti_show(CmdArg arg);
void msti_vlan_list(CmdArg arg);

// Access-control mode (accesscontrol.cpp)
void accesscontrol_description(CmdArg arg);
// The input carries the entry id along with the text, so one call changes one entry. The text is
// moved out of the argument when it is staged and must not be read afterwards.
void accesscontrol_ip(CmdArg arg);
// Shows the entry that the argument names, through the show_entry template that is shared with
// other entry types.
void accesscontrol_show(CmdArg arg);

// Watchdog mode (watchdog.cpp)
void watchdog_action(CmdArg arg);
void watchdog_description(CmdArg arg);
void watchdog_enable(CmdArg arg);
void watchdog_failures(CmdArg arg);
void watchdog_host(CmdArg arg);
void watchdog_interval(CmdArg arg);
void watchdog_notify(CmdArg arg);
void watchdog_port(CmdArg arg);
void watchdog_show(CmdArg arg);
void watchdog_startup(CmdArg arg);

// Engineering mode (engineering.cpp)
void engineering_apply_boot_config(CmdArg arg);
void engineering_capture_icli(CmdArg arg);
void engineering_capture_icli_uds(CmdArg arg);
void engineering_get_port_status(CmdArg arg);
void engineering_get_stp_status(CmdArg arg);
void engineering_get_switch_model(CmdArg arg);
void engineering_icli(CmdArg arg);
void engineering_icli_telnet(CmdArg arg);
void engineering_selftest(CmdArg arg);
void engineering_set_apply_ip(CmdArg arg);
void engineering_show_apply_ip(CmdArg arg);

// Apply mode (apply.cpp)
void apply_apply(CmdArg arg);
// Discards the pending changes of the whole configuration, not of one area. Unlike apply_apply it
// leaves the CLI mode alone, so the user stays where the command was typed.
void apply_revert(CmdArg arg);
// Prints the heading even when nothing is pending, then walks the single-row areas before the
// multi-row ones and lists those that have staged changes.
void apply_show(CmdArg arg);

}  // namespace quarvel::cli
