// Watchdog mode.

#include "commands/commands.hpp"

namespace quarvel::cli {

void watchdog_action(CmdArg arg) { not_implemented(std::move(arg)); }

void watchdog_description(CmdArg arg) { not_implemented(std::move(arg)); }

void watchdog_enable(CmdArg arg) { not_implemented(std::move(arg)); }

void watchdog_failures(CmdArg arg) { not_implemented(std::move(arg)); }

void watchdog_host(CmdArg arg) { not_implemented(std::move(arg)); }

void watchdog_interval(CmdArg arg) { not_implemented(std::move(arg)); }

void watchdog_notify(CmdArg arg) { not_implemented(std::move(arg)); }

void watchdog_port(CmdArg arg) { not_implemented(std::move(arg)); }

void watchdog_show(CmdArg arg) { not_implemented(std::move(arg)); }

void watchdog_startup(CmdArg arg) { not_implemented(std::move(arg)); }

}  // namespace quarvel::cli
