// Configuration mode: switch settings.

#include "commands/commands.hpp"

namespace quarvel::cli {

void config_hostname(CmdArg arg) { not_implemented(std::move(arg)); }

void config_loop_protection(CmdArg arg) { not_implemented(std::move(arg)); }

void config_mac_aging_time(CmdArg arg) { not_implemented(std::move(arg)); }

void config_pause_frame(CmdArg arg) { not_implemented(std::move(arg)); }

void config_revert_timer(CmdArg arg) { not_implemented(std::move(arg)); }

}  // namespace quarvel::cli
