#pragma once

// The command handlers that enter and leave command modes.

#include "engine/cmd_tree.hpp"

namespace quarvel::cli {

void enter_config_mode(CmdArg arg);
void enter_engineering_mode(CmdArg arg);
void return_to_top_mode(CmdArg arg);

void enter_port_mode(CmdArg arg);
void enter_vlan_mode(CmdArg arg);
void enter_qos_rule_mode(CmdArg arg);
void enter_msti_mode(CmdArg arg);
void enter_accesscontrol_mode(CmdArg arg);
void enter_watchdog_mode(CmdArg arg);

// In the top mode ends the program with status 1 (throws ProgramExit).
void exit_mode(CmdArg arg);
void end_mode(CmdArg arg);

}  // namespace quarvel::cli
