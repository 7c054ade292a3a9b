// VLAN mode.

#include "commands/commands.hpp"

namespace quarvel::cli {

void vlan_name(CmdArg arg) { not_implemented(std::move(arg)); }

void vlan_port(CmdArg arg) { not_implemented(std::move(arg)); }

void vlan_show(CmdArg arg) { not_implemented(std::move(arg)); }

}  // namespace quarvel::cli
