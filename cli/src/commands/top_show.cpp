// Top mode: show commands and the log.

#include "commands/commands.hpp"

namespace quarvel::cli {

void top_log_verbosity(CmdArg arg) { not_implemented(std::move(arg)); }

void top_show_accesscontrols(CmdArg arg) { not_implemented(std::move(arg)); }

void top_show_bounces(CmdArg arg) { not_implemented(std::move(arg)); }

void top_show_discovery(CmdArg arg) { not_implemented(std::move(arg)); }

void top_show_ground_spikes(CmdArg arg) { not_implemented(std::move(arg)); }

void top_show_interface_statistics(CmdArg arg) { not_implemented(std::move(arg)); }

void top_show_interface_status(CmdArg arg) { not_implemented(std::move(arg)); }

void top_show_lag(CmdArg arg) { not_implemented(std::move(arg)); }

void top_show_log(CmdArg arg) { not_implemented(std::move(arg)); }

void top_show_mac(CmdArg arg) { not_implemented(std::move(arg)); }

void top_show_qos(CmdArg arg) { not_implemented(std::move(arg)); }

void top_show_status(CmdArg arg) { not_implemented(std::move(arg)); }

void top_show_stp(CmdArg arg) { not_implemented(std::move(arg)); }

void top_show_vlans(CmdArg arg) { not_implemented(std::move(arg)); }

void top_show_watchdogs(CmdArg arg) { not_implemented(std::move(arg)); }

}  // namespace quarvel::cli
