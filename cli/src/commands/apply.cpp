// Apply mode.

#include "commands/commands.hpp"

namespace quarvel::cli {

void apply_apply(CmdArg arg) { not_implemented(std::move(arg)); }

void apply_revert(CmdArg arg) { not_implemented(std::move(arg)); }

void apply_show(CmdArg arg) { not_implemented(std::move(arg)); }

}  // namespace quarvel::cli
