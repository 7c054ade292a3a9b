/*
 * Lists the words of the mode in which one switch port is configured and offers them both as raw
 * rows and as a tree made by build_tree. Words with a blank sit below a heading: lag, power, qos
 * and stp alone run incomplete_command, and their settings are in rows such as lag key. On/off
 * words such as shutdown use Id, and settings with a value use TextAndId or NumberAndId. The
 * navigation words are written out in alphabetical order among the others, so a change to those of
 * another mode must be repeated here.
 */
#include "commands/commands.hpp"
#include "engine/dispatch.hpp"
#include "engine/modes.hpp"
#include "engine/trees.hpp"
#include "engine/trees_data.hpp"

namespace quarvel::cli {

namespace {

using K = ParamKind;

// clang-format off
constexpr TreeRow kPortModeRows[] = {
  {"allowedvlans", "Configure the allowed VLANs on this port (VLAN trunk port)", QUARVEL_CMD(port_allowedvlans), K::TextAndId},
  {"bounce", "Configure scheduled port bounces", QUARVEL_CMD(port_bounce), K::NumberAndId},
  {"clear", "reset text on the console", QUARVEL_CMD(clear_screen), K::Terminal},
  {"cls", "reset text on the console (alias for clear)", QUARVEL_CMD(clear_screen), K::Terminal},
  {"dhcpsnooping", "Enable DHCP Snooping", QUARVEL_CMD(port_dhcpsnooping), K::Id},
  {"end", "exit to logged in mode and check if anything needs to be applied", QUARVEL_CMD(end_mode), K::ModeContext},
  {"exit", "exit the current mode", QUARVEL_CMD(exit_mode), K::ModeContext},
  {"flowcontrol", "Enables flow control", QUARVEL_CMD(port_flowcontrol), K::TextAndId},
  {"help", "Description of the interactive help system", QUARVEL_CMD(not_implemented), K::NoArg},
  TreeRow{"interface", "Select an interface to configure", QUARVEL_CMD(enter_port_mode), K::WordAndModeContext}.no(QUARVEL_CMD(config_no_interface), K::Number),
  TreeRow{"isolation", "Enables port isolation", QUARVEL_CMD(port_isolation), K::Id}.no(QUARVEL_CMD(port_no_isolation), K::Id),
  {"lag", "Enable aggregation on this interface", QUARVEL_CMD(incomplete_command), K::NoArg},
  {"lag key", "Key value", QUARVEL_CMD(port_lag_key), K::NumberAndId},
  {"lag priority", "Priority value", QUARVEL_CMD(port_lag_priority), K::NumberAndId},
  {"lag role", "Role value", QUARVEL_CMD(port_lag_role), K::TextAndId},
  {"lag timeout", "Timeout value", QUARVEL_CMD(port_lag_timeout), K::TextAndId},
  {"mtu", "Maximum transmission unit", QUARVEL_CMD(port_mtu), K::NumberAndId},
  {"name", "Descriptive name for the interface", QUARVEL_CMD(port_name), K::TextAndId},
  {"poe", "Power Over Ethernet", QUARVEL_CMD(port_poe), K::TextAndId},
  {"poe_smart", "Enable PoE Smart", QUARVEL_CMD(port_poe_smart), K::Id},
  {"power", "DCDC power supply options", QUARVEL_CMD(incomplete_command), K::NoArg},
  {"power restart_voltage", "When the input voltage is above this value the port will be turned back on", QUARVEL_CMD(port_power_restart_voltage), K::NumberAndId},
  {"power shutdown_voltage", "If the input voltage falls below this value the port will be turned off", QUARVEL_CMD(port_power_shutdown_voltage), K::NumberAndId},
  {"qos", "Configure QoS options for this interface", QUARVEL_CMD(incomplete_command), K::NoArg},
  TreeRow{"qos rxlimit", "Set rx limit for qos queue on port in kbps", QUARVEL_CMD(port_qos_rxlimit), K::TextAndId}.path("qos rxlimit "),
  {"qos scheduler", "Select the queue scheduler", QUARVEL_CMD(port_qos_scheduler), K::TextAndId},
  TreeRow{"qos txlimit", "Set tx limit for qos queue on port in kbps", QUARVEL_CMD(port_qos_txlimit), K::TextAndId}.path("qos txlimit "),
  {"show", "show the staged change's for this port", QUARVEL_CMD(port_show), K::Id},
  {"shutdown", "Shutdown of the interface", QUARVEL_CMD(port_shutdown), K::Id},
  {"speed", "Configures interface speed", QUARVEL_CMD(port_speed), K::TextAndId},
  {"stats", "Flags this port to be included in total statistics", QUARVEL_CMD(port_stats), K::Id},
  {"stp", "Spanning Tree Protocol", QUARVEL_CMD(incomplete_command), K::NoArg},
  {"stp path_cost", "The STP path cost for this port. Clear this for Auto.", QUARVEL_CMD(port_stp_path_cost), K::TextAndId},
  {"stp priority", "The port priority when selecting an interface to put into the forwarding staxe", QUARVEL_CMD(port_stp_priority), K::NumberAndId},
};
// clang-format on

}  // namespace

// Exposes the rows with the additions made by no and path still on them. interface shows why a no
// form has a kind of its own: the plain word runs enter_port_mode with WordAndModeContext, while
// the no form runs config_no_interface with Number. isolation uses Id for both.
std::span<const TreeRow> port_mode_rows() { return kPortModeRows; }

// Reads the same array as port_mode_rows, so a new word needs one row and no second list. The two
// qos limit rows also set a path, their own words plus one trailing blank; renaming qos rxlimit
// means changing "qos rxlimit " in the same row too.
std::shared_ptr<const ChildMap> build_port_mode_tree() { return build_tree(kPortModeRows); }

}  // namespace quarvel::cli
