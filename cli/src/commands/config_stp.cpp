// Configuration mode: spanning tree.

#include "commands/commands.hpp"

namespace quarvel::cli {

void config_stp(CmdArg arg) { not_implemented(std::move(arg)); }

void config_no_stp(CmdArg arg) { not_implemented(std::move(arg)); }

void config_stp_forward_delay(CmdArg arg) { not_implemented(std::move(arg)); }

void config_stp_hello_time(CmdArg arg) { not_implemented(std::move(arg)); }

void config_stp_max_age(CmdArg arg) { not_implemented(std::move(arg)); }

void config_no_stp_msti_instance(CmdArg arg) { not_implemented(std::move(arg)); }

void config_stp_priority(CmdArg arg) { not_implemented(std::move(arg)); }

void config_stp_show(CmdArg arg) { not_implemented(std::move(arg)); }

void config_stp_version(CmdArg arg) { not_implemented(std::move(arg)); }

}  // namespace quarvel::cli
