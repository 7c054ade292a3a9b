/*
 * Builds one large configuration document in memory, so a benchmark can work on a realistic load
 * without a database or a switch. Single settings are assigned first, then loops append the
 * repeated entries, their values computed from the loop index. No clock, file or random source is
 * read, so two calls give equal documents and runs can be compared. The parts refer to each other
 * only by number or by position, so the port count, the port lists and the per-port strings have
 * to change together.
 */
#pragma once

// The configuration document of a fully set-up 26-port switch (24 copper, 2 SFP): every
// port named and limited, LACP on every port, 16 VLANs, 4 spanning-tree instances, QoS
// rules, access entries, ping watchdogs, port bounces and SSH keys.

#include <string>

#include "document/config_document.hpp"

namespace quarvel::bench {

inline ConfigDataJson make_config_fixture() {
  // Local to the function, it hides the namespace's own kPorts of 14 when the apply benches'
  // header is included as well. It sizes the port and LACP lists, each VLAN's settings string and
  // each spanning-tree instance's port list.
  constexpr std::uint32_t kPorts = 26;
  ConfigDataJson d;
  d.config_version = 412;
  d.ipv4_mode = "Static";
  d.ipv4_address = "192.168.1.20";
  d.ipv4_netmask = "255.255.255.0";
  d.ipv4_gateway = "192.168.1.1";
  d.ipv4_primary_dns = "192.168.1.1";
  d.ipv4_secondary_dns = "9.9.9.9";
  d.ipv6_enable = true;
  d.ipv6_mode = "Auto";
  d.ipv6_address = "fd00:20::14/64";
  d.ipv6_gateway = "fd00:20::1";
  // The embedded double quotes make this a value that a JSON writer has to escape, which plain
  // names would not exercise.
  d.switch_name = "Tower 3 \"north\" cabinet";
  d.ntp_zone = "Europe/Oslo";
  d.switch_location = "Ridge site, rack B";
  d.gps_latitude = "60.3913";
  d.gps_longitude = "5.3221";
  d.credentials_name = "admin";
  d.credentials_hashed_password = "$2b$10$Vq8mTzR1kLwN4yXc7PbH2sJd9FgA6eKu3OiC0lUnQ5rWxYtZvBoMp";
  d.credentials_console_login = true;
  d.radius_host = "10.0.0.5";
  // Text, like the other service ports in this block, while the configuration version, the MSTP
  // revision and the port count are integers.
  d.radius_port = "1812";
  d.ssh_enable = true;
  d.ssh_port = "22";
  d.ssh_allow_passwords = true;
  for (int k = 0; k < 3; ++k) {
    // The index goes into both the key text and its trailing label, so the three entries differ
    // and none is a duplicate.
    d.ssh_keys.push_back(
        "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAIHx7Pq2mQ9s0Vd3kR8wZtYb1LcN5uJfE4gHa" +
        std::to_string(k) + " ops" + std::to_string(k) + "@noc");
  }
  d.snmp_server_enable = true;
  d.snmp_server_community = "harbor";
  d.snmp_server_contact = "noc@example.net";
  d.snmp_server_location = "Ridge site";
  d.snmp_server_version_2c = true;
  d.syslog_enable = true;
  d.syslog_host = "10.0.0.9";
  d.syslog_port = "514";
  d.syslog_buffer_size = "1000";
  d.smtp_host = "mail.example.net";
  d.smtp_port = "587";
  d.smtp_secure = "STARTTLS";
  d.smtp_address = "alerts@example.net";
  d.ntp_enable = true;
  d.ntp_host = "pool.ntp.org";
  d.stp_enable = true;
  d.stp_version = "MSTP";
  // The three timers satisfy the spanning-tree rule 2 * (forward delay - 1) >= max age >= 2 *
  // (hello + 1): here 28 >= 20 >= 6. Changing one alone can break it.
  d.stp_max_age = "20";
  d.stp_hello_time = "2";
  d.stp_forward_delay = "15";
  d.stp_priority = "32768";
  d.storm_control_broadcast = "NONE";
  d.storm_control_multicast = "NONE";
  d.storm_control_unicast = "NONE";
  d.https_enable = true;
  d.https_port = "443";
  d.https_http_port = "80";
  d.aggregation_mode_source_mac = true;
  d.aggregation_mode_destination_mac = true;
  d.tarpit_attempts = "5";
  d.tarpit_delay = "30";
  d.discovery_lldp = true;
  // The three voltages keep an order: hibernate 10.5, warning 11.0, wakeup 11.5.
  d.power_hibernate_voltage = "10.5";
  d.power_wakeup_voltage = "11.5";
  d.power_warning_voltage = "11.0";
  d.options_igmp_snooping = true;
  d.options_mac_aging = "300";
  d.options_language = "en";
  d.serial_mode = "Console";
  d.serial_tcp_port = "5000";
  d.serial_baud_rate = "115200";
  d.serial_parity = "None";
  d.serial_data_bits = "8";
  d.serial_stop_bits = "1";
  d.switch_revert_timer = "300";
  d.applied = true;
  d.mstp_name = "ridge";
  d.mstp_revision = 3;
  d.temp_and_humidity_sensor_temp_min = "-20";
  d.temp_and_humidity_sensor_temp_max = "60";
  d.temp_and_humidity_sensor_humidity_min = "5";
  d.temp_and_humidity_sensor_humidity_max = "95";
  d.port_count = kPorts;
  d.relay_action = "None";
  d.manual_relay_action = "Off";
  d.ifname = "eth0";
  d.switch_hostname = "tower3-north";

  // Counts from 1 because the value is stored as the port number. Ports 25 and 26 take the 10G
  // branch with PoE off; 1 to 24 take the other.
  for (std::uint32_t p = 1; p <= kPorts; ++p) {
    const std::string n = std::to_string(p);
    // Designated initializers must follow the members' declaration order, so reordering the struct
    // breaks this list at compile time. The smart PoE flag falls on ports 3, 6 and so on to 24,
    // eight in all.
    d.ports.push_back(PortJson{
        .number = p,
        .name = "Port " + n + (p > 24 ? " uplink" : " radio"),
        .enable = true,
        .link = p > 24 ? "10G" : "Auto",
        .poe = p > 24 ? "Off" : "24V",
        .flow_control = false,
        .mtu = "1518",
        .tx_limit = "0",
        .rx_limit = "0",
        .stp = true,
        .stp_priority = "128",
        .stp_path_cost = "auto",
        .stats = true,
        .isolation = false,
        .allowed_vlans = "1,10,20,30-40,100",
        .dhcp_snooping = false,
        .shutdown_voltage = "10.0",
        .restart_voltage = "11.0",
        .priority = "Low",
        .shutdown_time = "00:00",
        .startup_time = "00:00",
        .boot_start_delay = "0",
        .updated_sfp2 = false,
        .qos_sched = "Strict",
        .poe_smart = p % 3 == 0,
    });
    // Each port gets an entry, but only 23 to 26 are enabled, sharing key "1": two copper ports
    // and both 10G ones. Port 22 is still disabled, with key "0".
    d.lacp.push_back(LacpJson{.port = p,
                              .enable = p > 22,
                              .key = p > 22 ? "1" : "0",
                              .role = "Active",
                              .timeout = "Fast",
                              .priority = "32768"});
  }
  for (int v = 0; v < 16; ++v) {
    // Gives ids 1, 10, 20 and so on to 150: index 0 maps to 1, since 0 * 10 would not be a usable
    // VLAN id.
    const std::string id = std::to_string(v == 0 ? 1 : v * 10);
    // One letter per port, 26 in all. The parentheses matter: with braces the string would hold
    // just two characters, the count taken as one of them.
    std::string settings(kPorts, v == 0 ? 'U' : 'T');
    // Only indexes 0 and 1, VLANs 1 and 10, carry an IPv4 address; the id is part of it, so the
    // two differ. The others leave address and netmask empty to match the disabled flag.
    d.vlans.push_back(VlanJson{.id = id,
                               .name = v == 0 ? "default" : "vlan" + id,
                               .enable = true,
                               .port_settings = settings,
                               .ipv4_enable = v < 2,
                               .ipv4_address = v < 2 ? "10.1." + id + ".2" : "",
                               .ipv4_netmask = v < 2 ? "255.255.255.0" : "",
                               .ipv6_enable = false,
                               .ipv6_address = "",
                               .igmp_querier = v == 0});
  }
  for (int m = 1; m <= 4; ++m) {
    // Ranges of 51 VLANs that cannot overlap: 100-150, 200-250, 300-350 and 400-450. A VLAN
    // belongs to one spanning-tree instance at a time.
    MstiJson msti{.priority = "32768",
                  .vlan_list = std::to_string(m * 100) + "-" + std::to_string(m * 100 + 50)};
    for (std::uint32_t p = 0; p < kPorts; ++p) {
      // No port number is set here, so the position in the list is what ties an entry to its port:
      // index 0 for port 1.
      msti.ports.push_back(MstiPortJson{.priority = "128", .path_cost = "auto"});
    }
    d.msti.push_back(std::move(msti));
  }
  d.mirror = MirrorJson{.port = "26",
                        .remote_host = "",
                        .filter_mac = "",
                        .filter_ip = "",
                        .ports = {"1", "2", "3", "4"}};
  for (int q = 0; q < 8; ++q) {
    // Ports 1 to 8 with DSCP values 0, 8, 16 and so on to 56, all within the six-bit range of 0 to
    // 63.
    d.qos_rules.push_back(QosRuleJson{.port = q + 1,
                                      .type = "DSCP",
                                      .value = std::to_string(q * 8),
                                      .queue = "High",
                                      .enable = true});
  }
  for (int a = 0; a < 4; ++a) {
    d.access_controls.push_back(AccessControlJson{
        .ip = "10.0." + std::to_string(a) + ".0/24", .description = "mgmt net", .enable = true});
  }
  for (int w = 0; w < 6; ++w) {
    d.ping_watchdogs.push_back(PingWatchdogJson{.port = w + 1,
                                                .description = "radio " + std::to_string(w + 1),
                                                .enable = true,
                                                .notify_on_bounce = true,
                                                .hostname = "10.1.1." + std::to_string(50 + w),
                                                .startup_delay = 300,
                                                .ping_interval = 10,
                                                .failure_threshold = 6,
                                                .cut_power_for = 15,
                                                .link = false,
                                                .action = "Bounce"});
  }
  for (int b = 0; b < 4; ++b) {
    // Ports 1 to 4 also have a ping watchdog above. The weekday and the day of the month are both
    // filled in, although the schedule type is weekly.
    d.port_bounces.push_back(PortBounceJson{.port = b + 1,
                                            .enable = true,
                                            .description = "weekly",
                                            .cut_power_for = 10,
                                            .schedule_type = "Weekly",
                                            .hour = 3,
                                            .weekday = "Sunday",
                                            .day_of_the_month = 1});
  }
  return d;
}

}  // namespace quarvel::bench
