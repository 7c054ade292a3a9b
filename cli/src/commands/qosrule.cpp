// QoS-rule mode.

#include "commands/commands.hpp"

namespace quarvel::cli {

void qosrule_port(CmdArg arg) { not_implemented(std::move(arg)); }

void qosrule_queue(CmdArg arg) { not_implemented(std::move(arg)); }

void qosrule_show(CmdArg arg) { not_implemented(std::move(arg)); }

void qosrule_type(CmdArg arg) { not_implemented(std::move(arg)); }

void qosrule_value(CmdArg arg) { not_implemented(std::move(arg)); }

}  // namespace quarvel::cli
