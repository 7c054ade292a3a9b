// MSTI-instance mode.

#include "commands/commands.hpp"

namespace quarvel::cli {

void msti_name(CmdArg arg) { not_implemented(std::move(arg)); }

void msti_port_path_cost(CmdArg arg) { not_implemented(std::move(arg)); }

void msti_port_priority(CmdArg arg) { not_implemented(std::move(arg)); }

void msti_revision(CmdArg arg) { not_implemented(std::move(arg)); }

void msti_show(CmdArg arg) { not_implemented(std::move(arg)); }

void msti_vlan_list(CmdArg arg) { not_implemented(std::move(arg)); }

}  // namespace quarvel::cli
