// Engineering mode.

#include "commands/commands.hpp"

namespace quarvel::cli {

void engineering_apply_boot_config(CmdArg arg) { not_implemented(std::move(arg)); }

void engineering_capture_icli(CmdArg arg) { not_implemented(std::move(arg)); }

void engineering_capture_icli_uds(CmdArg arg) { not_implemented(std::move(arg)); }

void engineering_icli(CmdArg arg) { not_implemented(std::move(arg)); }

void engineering_icli_telnet(CmdArg arg) { not_implemented(std::move(arg)); }

void engineering_set_apply_ip(CmdArg arg) { not_implemented(std::move(arg)); }

void engineering_show_apply_ip(CmdArg arg) { not_implemented(std::move(arg)); }

}  // namespace quarvel::cli
