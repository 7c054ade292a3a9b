// Top mode: system commands.

#include "commands/commands.hpp"

namespace quarvel::cli {

void top_calibrate(CmdArg arg) { not_implemented(std::move(arg)); }

void top_cmdline(CmdArg arg) { not_implemented(std::move(arg)); }

void top_firmware_swap(CmdArg arg) { not_implemented(std::move(arg)); }

void top_firmware_upgrade(CmdArg arg) { not_implemented(std::move(arg)); }

void top_ocp_reset(CmdArg arg) { not_implemented(std::move(arg)); }

void top_ping(CmdArg arg) { not_implemented(std::move(arg)); }

void top_reload_cold(CmdArg arg) { not_implemented(std::move(arg)); }

void top_reload_defaults(CmdArg arg) { not_implemented(std::move(arg)); }

void top_traceroute(CmdArg arg) { not_implemented(std::move(arg)); }

}  // namespace quarvel::cli
