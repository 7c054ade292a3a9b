/*
 * Lists the words available at the top level of the CLI, before a configuration mode is entered,
 * and offers them as raw rows or as a tree from build_tree. A row leads to a handler that does the
 * work, to a mode change such as configure, to incomplete_command for a heading that needs another
 * word, or to not_implemented. The argument kinds are Text, Number, Terminal, ModeContext and
 * NoArg; no kind with an id occurs, since no entry is being edited at this level. Some rows add a
 * no form, a path or a hidden mark to the four basic fields.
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
constexpr TreeRow kTopModeRows[] = {
  {"calibrate", "Calibrate DC input voltage sensor (calibrate <input-voltage>)", QUARVEL_CMD(top_calibrate), K::Text},
  {"clear", "reset text on the console", QUARVEL_CMD(clear_screen), K::Terminal},
  {"clear counters", "clear counters", QUARVEL_CMD(incomplete_command), K::NoArg},
  {"clear counters port", "Specify port", QUARVEL_CMD(not_implemented), K::NoArg},
  {"clear log", "Clear system log", QUARVEL_CMD(not_implemented), K::NoArg},
  {"cls", "reset text on the console (alias for clear)", QUARVEL_CMD(clear_screen), K::Terminal},
  {"cmdline", "Access the command line shell", QUARVEL_CMD(top_cmdline), K::NoArg},
  {"configure", "Enter configuration mode", QUARVEL_CMD(enter_config_mode), K::ModeContext},
  {"exit", "exit the program", QUARVEL_CMD(exit_mode), K::ModeContext},
  TreeRow{"firmware", "Firmware upgrade", QUARVEL_CMD(incomplete_command), K::NoArg}.path("firmware "),
  {"firmware swap", "Swap running firmware with other available firmware image on flash", QUARVEL_CMD(top_firmware_swap), K::NoArg},
  TreeRow{"firmware upgrade", "Upgrade the firmware from http source or tftp source", QUARVEL_CMD(top_firmware_upgrade), K::Text}.path("firmware upgrade "),
  TreeRow{"go-to-engineering-mode", "access lower-level (and possibly dangerous) engineering command options", QUARVEL_CMD(enter_engineering_mode), K::ModeContext}.hide(),
  {"help", "Description of the interactive help system", QUARVEL_CMD(not_implemented), K::NoArg},
  TreeRow{"log", "Log configuration", QUARVEL_CMD(incomplete_command), K::NoArg}.path("log ").hide(),
  TreeRow{"log verbosity", "Set log verbosity (debug|normal)", QUARVEL_CMD(top_log_verbosity), K::Text}.hide(),
  {"ocp", "Over Current Protection Commands", QUARVEL_CMD(incomplete_command), K::NoArg},
  TreeRow{"ocp reset", "reset ocp on port after it is safe to do so", QUARVEL_CMD(top_ocp_reset), K::Number}.path("ocp reset "),
  {"ping", "Send ICMP echo messages", QUARVEL_CMD(top_ping), K::Text},
  {"reload", "Reload system", QUARVEL_CMD(incomplete_command), K::NoArg},
  {"reload cold", "Reload cold", QUARVEL_CMD(top_reload_cold), K::NoArg},
  {"reload defaults", "Reload defaults system defaults", QUARVEL_CMD(top_reload_defaults), K::NoArg},
  TreeRow{"service", "Configure Quarvel Services", QUARVEL_CMD(incomplete_command), K::NoArg}.path("service ").hide(),
  TreeRow{"service fans", "Enable/Disable Quarvel Fan Service", QUARVEL_CMD(top_service_fans), K::NoArg}.no(QUARVEL_CMD(top_no_service_fans), K::NoArg),
  TreeRow{"service fans tuning", "Generate the fan tuning file (/switch/fan_profile)", QUARVEL_CMD(top_service_fans_tuning), K::NoArg}.hide(),
  TreeRow{"service poe", "Enable/Disable Quarvel PoE Service", QUARVEL_CMD(top_service_poe), K::NoArg}.no(QUARVEL_CMD(top_no_service_poe), K::NoArg),
  TreeRow{"service power", "Enable/Disable Quarvel per-port Power shedding Service", QUARVEL_CMD(top_service_power), K::NoArg}.no(QUARVEL_CMD(top_no_service_power), K::NoArg),
  {"service show", "show the staged change's for quarvel services", QUARVEL_CMD(top_service_show), K::NoArg},
  TreeRow{"service stats", "Enable/Disable Quarvel Stats Service", QUARVEL_CMD(top_service_stats), K::NoArg}.no(QUARVEL_CMD(top_no_service_stats), K::NoArg),
  TreeRow{"service watchdog", "Enable/Disable Quarvel Ping Watchdog Service", QUARVEL_CMD(top_service_watchdog), K::NoArg}.no(QUARVEL_CMD(top_no_service_watchdog), K::NoArg),
  {"show", "Show running system information", QUARVEL_CMD(incomplete_command), K::NoArg},
  {"show accesscontrols", "Access Control entries", QUARVEL_CMD(top_show_accesscontrols), K::NoArg},
  {"show bounces", "Port bounces", QUARVEL_CMD(top_show_bounces), K::NoArg},
  {"show config", "Show the currently running configuration", QUARVEL_CMD(not_implemented), K::NoArg},
  {"show discovery", "Live discovery neighbors (LLDP / CDP / Ubiquiti) from /tmp/discovery.json", QUARVEL_CMD(top_show_discovery), K::NoArg},
  {"show ground", "AC ground current history", QUARVEL_CMD(incomplete_command), K::NoArg},
  {"show ground spikes", "AC ground current peak history (20 highest readings, with time)", QUARVEL_CMD(top_show_ground_spikes), K::NoArg},
  {"show interface", "Interface status and configuration", QUARVEL_CMD(not_implemented), K::NoArg},
  {"show interface statistics", "Show port statistics", QUARVEL_CMD(top_show_interface_statistics), K::NoArg},
  {"show interface status", "Show port status", QUARVEL_CMD(top_show_interface_status), K::NoArg},
  {"show lag", "Aggregation configuration/status", QUARVEL_CMD(top_show_lag), K::NoArg},
  TreeRow{"show log", "Display system log, filter logs by entering `show log <filter>`", QUARVEL_CMD(top_show_log), K::Text}.path("show log "),
  {"show mac", "MAC Address Table information", QUARVEL_CMD(top_show_mac), K::NoArg},
  {"show qos", "QoS", QUARVEL_CMD(top_show_qos), K::NoArg},
  {"show status", "Show temperatures, CPU usage, memory usage, etc", QUARVEL_CMD(top_show_status), K::NoArg},
  {"show stp", "Spanning Tree Protocol configuration/status", QUARVEL_CMD(top_show_stp), K::NoArg},
  {"show vlans", "VLANs", QUARVEL_CMD(top_show_vlans), K::NoArg},
  {"show watchdogs", "Watchdogs", QUARVEL_CMD(top_show_watchdogs), K::NoArg},
  TreeRow{"traceroute", "Execute traceroute", QUARVEL_CMD(top_traceroute), K::Text}.path("traceroute "),
};
// clang-format on

}  // namespace

// Returns the whole table, rows marked with hide included. A word with others below it need not be
// a mere heading: clear runs clear_screen and also has clear counters and clear log below it, and
// service fans has a handler as well as the deeper word tuning. show interface runs
// not_implemented while statistics and status below it have handlers of their own. hide is set row
// by row: service is marked, but service fans below it is not.
std::span<const TreeRow> top_mode_rows() { return kTopModeRows; }

// The service words fans, poe, power, stats and watchdog name a second handler through no, so
// turning one off runs different code from turning it on: service fans runs top_service_fans, its
// no form top_no_service_fans. Both forms take NoArg. Where a row sets a path, it is the row's own
// words plus one trailing blank, as in "show log ", and the two must be renamed together. exit
// uses the same exit_mode handler as the nested modes, but there is no end row here.
std::shared_ptr<const ChildMap> build_top_mode_tree() { return build_tree(kTopModeRows); }

}  // namespace quarvel::cli
