// Port mode.

#include "commands/commands.hpp"

namespace quarvel::cli {

void port_allowedvlans(CmdArg arg) { not_implemented(std::move(arg)); }

void port_bounce(CmdArg arg) { not_implemented(std::move(arg)); }

void port_dhcpsnooping(CmdArg arg) { not_implemented(std::move(arg)); }

// "on" or "off": the port row's flow_control, applied as "flowcontrol on|off".
void port_flowcontrol(CmdArg arg) { not_implemented(std::move(arg)); }

void port_isolation(CmdArg arg) { not_implemented(std::move(arg)); }

void port_no_isolation(CmdArg arg) { not_implemented(std::move(arg)); }

void port_lag_key(CmdArg arg) { not_implemented(std::move(arg)); }

void port_lag_priority(CmdArg arg) { not_implemented(std::move(arg)); }

void port_lag_role(CmdArg arg) { not_implemented(std::move(arg)); }

void port_lag_timeout(CmdArg arg) { not_implemented(std::move(arg)); }

void port_mtu(CmdArg arg) { not_implemented(std::move(arg)); }

void port_name(CmdArg arg) { not_implemented(std::move(arg)); }

void port_poe(CmdArg arg) { not_implemented(std::move(arg)); }

void port_poe_smart(CmdArg arg) { not_implemented(std::move(arg)); }

void port_power_restart_voltage(CmdArg arg) { not_implemented(std::move(arg)); }

void port_power_shutdown_voltage(CmdArg arg) { not_implemented(std::move(arg)); }

void port_qos_rxlimit(CmdArg arg) { not_implemented(std::move(arg)); }

void port_qos_scheduler(CmdArg arg) { not_implemented(std::move(arg)); }

void port_qos_txlimit(CmdArg arg) { not_implemented(std::move(arg)); }

void port_show(CmdArg arg) { not_implemented(std::move(arg)); }

void port_shutdown(CmdArg arg) { not_implemented(std::move(arg)); }

void port_speed(CmdArg arg) { not_implemented(std::move(arg)); }

void port_stats(CmdArg arg) { not_implemented(std::move(arg)); }

void port_stp_path_cost(CmdArg arg) { not_implemented(std::move(arg)); }

void port_stp_priority(CmdArg arg) { not_implemented(std::move(arg)); }

}  // namespace quarvel::cli
