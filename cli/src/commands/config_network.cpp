// Configuration mode: addresses, NTP, discovery, IGMP, mirror, storm control.

#include "commands/commands.hpp"

namespace quarvel::cli {

void config_discovery_cisco(CmdArg arg) { not_implemented(std::move(arg)); }

void config_discovery_lldp(CmdArg arg) { not_implemented(std::move(arg)); }

void config_discovery_show(CmdArg arg) { not_implemented(std::move(arg)); }

void config_discovery_tab(CmdArg arg) { not_implemented(std::move(arg)); }

void config_discovery_ubiquiti(CmdArg arg) { not_implemented(std::move(arg)); }

void config_igmp_show(CmdArg arg) { not_implemented(std::move(arg)); }

void config_igmp_snooping(CmdArg arg) { not_implemented(std::move(arg)); }

void config_ipv4_address(CmdArg arg) { not_implemented(std::move(arg)); }

void config_ipv4_dns1(CmdArg arg) { not_implemented(std::move(arg)); }

void config_ipv4_dns2(CmdArg arg) { not_implemented(std::move(arg)); }

void config_ipv4_gateway(CmdArg arg) { not_implemented(std::move(arg)); }

void config_ipv4_mode(CmdArg arg) { not_implemented(std::move(arg)); }

void config_ipv4_netmask(CmdArg arg) { not_implemented(std::move(arg)); }

void config_ipv4_show(CmdArg arg) { not_implemented(std::move(arg)); }

void config_ipv6_address(CmdArg arg) { not_implemented(std::move(arg)); }

void config_ipv6_enable(CmdArg arg) { not_implemented(std::move(arg)); }

void config_ipv6_mode(CmdArg arg) { not_implemented(std::move(arg)); }

void config_ipv6_show(CmdArg arg) { not_implemented(std::move(arg)); }

void config_mirror_ports(CmdArg arg) { not_implemented(std::move(arg)); }

void config_mirror_show(CmdArg arg) { not_implemented(std::move(arg)); }

void config_mirror_to_port(CmdArg arg) { not_implemented(std::move(arg)); }

void config_ntp_enable(CmdArg arg) { not_implemented(std::move(arg)); }

void config_ntp_host(CmdArg arg) { not_implemented(std::move(arg)); }

void config_ntp_show(CmdArg arg) { not_implemented(std::move(arg)); }

void config_ntp_timezones(CmdArg arg) { not_implemented(std::move(arg)); }

void config_ntp_zone(CmdArg arg) { not_implemented(std::move(arg)); }

void config_storm_control_broadcast(CmdArg arg) { not_implemented(std::move(arg)); }

void config_storm_control_multicast(CmdArg arg) { not_implemented(std::move(arg)); }

void config_storm_control_show(CmdArg arg) { not_implemented(std::move(arg)); }

void config_storm_control_unicast(CmdArg arg) { not_implemented(std::move(arg)); }

}  // namespace quarvel::cli
