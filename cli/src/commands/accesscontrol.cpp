// Access-control mode.

#include "commands/commands.hpp"

namespace quarvel::cli {

void accesscontrol_description(CmdArg arg) { not_implemented(std::move(arg)); }

void accesscontrol_ip(CmdArg arg) { not_implemented(std::move(arg)); }

void accesscontrol_show(CmdArg arg) { not_implemented(std::move(arg)); }

}  // namespace quarvel::cli
