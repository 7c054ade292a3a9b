/*
 * Holds the command tables of two modes, engineering and apply, and gives each a function for its
 * raw rows and one for its tree. The engineering rows run diagnostics and choose the apply target,
 * while the apply rows show, apply or revert pending changes. Both tables repeat the rows for
 * clear, cls, end and exit, because each mode's tree is built from its own table alone. A command
 * meant for both modes therefore has to be added twice. The two capture commands set their path
 * separately, with a trailing blank that the command word itself lacks.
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
constexpr TreeRow kEngineeringModeRows[] = {
  {"apply_boot_config", "apply icli config's and system config's to system (this uses all config's from db, and in normal operation this occurs upon first bootup)", QUARVEL_CMD(engineering_apply_boot_config), K::ApplyTargetAndMode},
  TreeRow{"capture_icli", "run icli commands via telnet and print their response, parameters are a comma separated list where the first must be the switch ip or localhost followed by icli commands (for example: 192.168.1.20,show user-priviledge)", QUARVEL_CMD(engineering_capture_icli), K::Text}.path("capture_icli "),
  TreeRow{"capture_icli_uds", "run icli commands via /var/run/icli.socket and print their response, parameters are a comma separated list of icli commands (for example: show user-priviledge, show ip int )", QUARVEL_CMD(engineering_capture_icli_uds), K::Text}.path("capture_icli_uds "),
  {"clear", "reset text on the console", QUARVEL_CMD(clear_screen), K::Terminal},
  {"cls", "reset text on the console (alias for clear)", QUARVEL_CMD(clear_screen), K::Terminal},
  {"end", "exit to loggedin in and check pending changes", QUARVEL_CMD(end_mode), K::ModeContext},
  {"exit", "go back to unpriviledge mode", QUARVEL_CMD(exit_mode), K::ModeContext},
  {"get_port_status", "", QUARVEL_CMD(engineering_get_port_status), K::Number},
  {"get_stp_status", "Check for STP query parsing", QUARVEL_CMD(engineering_get_stp_status), K::NoArg},
  {"get_switch_model", "Display the switch model stored in the config partition", QUARVEL_CMD(engineering_get_switch_model), K::NoArg},
  {"icli", "access icli via unix-domain socket", QUARVEL_CMD(engineering_icli), K::NoArg},
  {"icli-telnet", "access icli console via telnet", QUARVEL_CMD(engineering_icli_telnet), K::Word},
  {"selftest", "Run the board self-test (voltages, fans, temperatures)", QUARVEL_CMD(engineering_selftest), K::NoArg},
  {"set_apply_ip", "Set the remote switch ip to apply changes to the icli engine (for debugging)", QUARVEL_CMD(engineering_set_apply_ip), K::WordAndState},
  {"show_apply_ip", "Show the current ip for the switch the cli is configured to push icli configurations too", QUARVEL_CMD(engineering_show_apply_ip), K::ApplyTarget},
};

// All these commands are single words, so the tree has one level below its root. Only "apply" is
// given the apply target and the mode, the same argument kind as "apply_boot_config" in the
// engineering table. "revert" and "show" take no argument, so they cannot be limited to one
// setting from the command line. "exit" and "end" use the shared mode handlers and differ from
// other modes only in their help text.
constexpr TreeRow kApplyModeRows[] = {
  {"apply", "apply all pending changes", QUARVEL_CMD(apply_apply), K::ApplyTargetAndMode},
  {"clear", "reset text on the console", QUARVEL_CMD(clear_screen), K::Terminal},
  {"cls", "reset text on the console (alias for clear)", QUARVEL_CMD(clear_screen), K::Terminal},
  {"end", "exit to loggedin in and check pending changes", QUARVEL_CMD(end_mode), K::ModeContext},
  {"exit", "exit apply mode without changing anything (useful for making further modifications without losing pending changes)", QUARVEL_CMD(exit_mode), K::ModeContext},
  {"revert", "revert all pending changes, and start over from current configuration", QUARVEL_CMD(apply_revert), K::NoArg},
  {"show", "show all pending changes", QUARVEL_CMD(apply_show), K::NoArg},
};
// clang-format on

}  // namespace

// Like the accessor below, this returns a view of a static array: nothing is copied, the length
// follows the table, and the span stays valid for the whole run.
std::span<const TreeRow> engineering_mode_rows() { return kEngineeringModeRows; }
std::span<const TreeRow> apply_mode_rows() { return kApplyModeRows; }

// Runs build_tree afresh on each call; the once-per-session behaviour comes from ModeMaps, which
// stores the result of the first lookup. A session that never looks up the engineering mode never
// pays for this tree.
std::shared_ptr<const ChildMap> build_engineering_mode_tree() {
  return build_tree(kEngineeringModeRows);
}
// Registered separately from the engineering builder, so looking up one of the two modes does not
// build the other's tree, although their tables sit side by side here.
std::shared_ptr<const ChildMap> build_apply_mode_tree() { return build_tree(kApplyModeRows); }

}  // namespace quarvel::cli
