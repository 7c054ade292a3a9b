// Top mode: service switches.

#include "commands/commands.hpp"

namespace quarvel::cli {

void top_service_fans(CmdArg arg) { not_implemented(std::move(arg)); }

void top_no_service_fans(CmdArg arg) { not_implemented(std::move(arg)); }

void top_service_fans_tuning(CmdArg arg) { not_implemented(std::move(arg)); }

void top_service_poe(CmdArg arg) { not_implemented(std::move(arg)); }

void top_no_service_poe(CmdArg arg) { not_implemented(std::move(arg)); }

void top_service_power(CmdArg arg) { not_implemented(std::move(arg)); }

void top_no_service_power(CmdArg arg) { not_implemented(std::move(arg)); }

void top_service_show(CmdArg arg) { not_implemented(std::move(arg)); }

void top_service_stats(CmdArg arg) { not_implemented(std::move(arg)); }

void top_no_service_stats(CmdArg arg) { not_implemented(std::move(arg)); }

void top_service_watchdog(CmdArg arg) { not_implemented(std::move(arg)); }

void top_no_service_watchdog(CmdArg arg) { not_implemented(std::move(arg)); }

}  // namespace quarvel::cli
