// Configuration mode: deleting list entries.

#include "commands/commands.hpp"

namespace quarvel::cli {

void config_no_accesscontrol(CmdArg arg) { not_implemented(std::move(arg)); }

void config_no_interface(CmdArg arg) { not_implemented(std::move(arg)); }

void config_no_qos(CmdArg arg) { not_implemented(std::move(arg)); }

void config_no_vlan(CmdArg arg) { not_implemented(std::move(arg)); }

void config_no_watchdog(CmdArg arg) { not_implemented(std::move(arg)); }

}  // namespace quarvel::cli
