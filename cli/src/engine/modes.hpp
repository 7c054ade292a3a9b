#pragma once

// The command handlers that enter and leave command modes.

#include <cstdint>
#include <optional>

#include "engine/cmd_tree.hpp"

namespace quarvel::cli {

void enter_config_mode(CmdArg arg);
void enter_engineering_mode(CmdArg arg);
void return_to_top_mode(CmdArg arg);

void enter_port_mode(CmdArg arg);

// A port of this board (SFP ports included): `number` when it is one. Otherwise writes
// port mode's message, "\n\n  Port number must be a value between 1-<n>\n\n", and gives
// nothing. A model that cannot be read is warned about and counts as 14 ports.
std::optional<uint32_t> board_port(Output& out, std::optional<int64_t> number);
void enter_vlan_mode(CmdArg arg);
void enter_qos_rule_mode(CmdArg arg);
void enter_msti_mode(CmdArg arg);
void enter_accesscontrol_mode(CmdArg arg);
void enter_watchdog_mode(CmdArg arg);

// In the top mode ends the program with status 1 (throws ProgramExit).
void exit_mode(CmdArg arg);
void end_mode(CmdArg arg);

}  // namespace quarvel::cli
