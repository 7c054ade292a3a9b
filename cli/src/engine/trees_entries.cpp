/*
 * Defines the words that can be typed while one VLAN, QoS rule, MSTI, access control or watchdog
 * entry is being configured. Each table row joins a word path, its help text, a handler and the
 * kind of argument that goes with it. QUARVEL_ENTRY_NAVIGATION puts the same five rows at the head
 * of all five tables, so a change to it reaches every mode here. Each table has two readers, one
 * that exposes the raw rows and one that hands them to build_tree, so both follow an edit to the
 * table.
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
#define QUARVEL_ENTRY_NAVIGATION \
  {"clear", "reset text on the console", QUARVEL_CMD(clear_screen), K::Terminal}, \
  {"cls", "reset text on the console (alias for clear)", QUARVEL_CMD(clear_screen), K::Terminal}, \
  {"end", "exit to loggedin in and check pending changes", QUARVEL_CMD(end_mode), K::ModeContext}, \
  {"exit", "exit the current mode", QUARVEL_CMD(exit_mode), K::ModeContext}, \
  {"help", "Description of the interactive help system", QUARVEL_CMD(not_implemented), K::NoArg}

// Settings that need a value use TextAndId; enable and show take no value and use Id alone.
constexpr TreeRow kVlanModeRows[] = {
  QUARVEL_ENTRY_NAVIGATION,
  {"enable", "Enable this VLAN", QUARVEL_CMD(not_implemented), K::Id},
  {"name", "Descriptive name for the VLAN", QUARVEL_CMD(vlan_name), K::TextAndId},
  {"port", "Set port tagging", QUARVEL_CMD(vlan_port), K::TextAndId},
  {"show", "Show pending changes for this vlan", QUARVEL_CMD(vlan_show), K::Id},
};

// port is TextAndId because its help also allows the word "all", which is no number, while queue
// is NumberAndId. The <0-7> in the help is only text; nothing in the row enforces it.
constexpr TreeRow kQosRuleModeRows[] = {
  QUARVEL_ENTRY_NAVIGATION,
  {"port", "The port this rule applies too <port number, all>", QUARVEL_CMD(qosrule_port), K::TextAndId},
  {"queue", "The queue to use <0-7>", QUARVEL_CMD(qosrule_queue), K::NumberAndId},
  {"show", "show pending changes for the qos rule", QUARVEL_CMD(qosrule_show), K::Id},
  {"type", "The rule type <ether,source mac,dscp,vlan id,pcp,source ip,dest tcp port,dest udp port>", QUARVEL_CMD(qosrule_type), K::TextAndId},
  {"value", "Value of the type chosen to apply QoS too", QUARVEL_CMD(qosrule_value), K::TextAndId},
};

// A blank in the path marks a deeper word: port alone runs incomplete_command, and the settings
// are in port path_cost and port priority. name and revision use kinds without an id, unlike
// vlan_list and show.
constexpr TreeRow kMstiModeRows[] = {
  QUARVEL_ENTRY_NAVIGATION,
  {"name", "The region name for this instance", QUARVEL_CMD(msti_name), K::Text},
  {"port", "The port", QUARVEL_CMD(incomplete_command), K::NoArg},
  {"port path_cost", "The STP path cost for this port. Clear this for Auto.", QUARVEL_CMD(msti_port_path_cost), K::TextAndId},
  {"port priority", "The port priority when selecting an interface to put into the forwarding state", QUARVEL_CMD(msti_port_priority), K::TextAndId},
  {"revision", "The region revision <0-65535>", QUARVEL_CMD(msti_revision), K::Number},
  {"show", "show pending changes for the msti instance", QUARVEL_CMD(msti_show), K::Id},
  {"vlan_list", "List of VLANs that belong to this region", QUARVEL_CMD(msti_vlan_list), K::TextAndId},
};

constexpr TreeRow kAccessControlModeRows[] = {
  QUARVEL_ENTRY_NAVIGATION,
  {"description", "A description for this access control entry", QUARVEL_CMD(accesscontrol_description), K::TextAndId},
  {"ip", "Interface Internet Protocol config commands", QUARVEL_CMD(accesscontrol_ip), K::TextAndId},
  {"show", "show the staged change's for accesscontrols", QUARVEL_CMD(accesscontrol_show), K::Id},
};

// Counts and times use NumberAndId, and on/off words such as enable and notify use Id.
constexpr TreeRow kWatchdogModeRows[] = {
  QUARVEL_ENTRY_NAVIGATION,
  {"action", "The action that will be taken upon watchdog failure", QUARVEL_CMD(watchdog_action), K::TextAndId},
  {"description", "Description of Watchdog", QUARVEL_CMD(watchdog_description), K::TextAndId},
  {"enable", "Enable the ping watchdog", QUARVEL_CMD(watchdog_enable), K::Id},
  {"failures", "Number of ping failures before triggering action", QUARVEL_CMD(watchdog_failures), K::NumberAndId},
  {"host", "The target that must be pingable, if unpingable, watchdog will trigger action after failure threshold is reached", QUARVEL_CMD(watchdog_host), K::TextAndId},
  {"interval", "Time in seconds between pings", QUARVEL_CMD(watchdog_interval), K::NumberAndId},
  {"notify", "Enable to trigger alert when watchdog trigger occurs", QUARVEL_CMD(watchdog_notify), K::Id},
  {"port", "Set the port to be affected by ping failure (if none, will only notify if configured)", QUARVEL_CMD(watchdog_port), K::TextAndId},
  {"show", "show the staged change's for this watchdog", QUARVEL_CMD(watchdog_show), K::Id},
  {"startup", "Time to wait after boot before saved watchdog will take effect", QUARVEL_CMD(watchdog_startup), K::NumberAndId},
};

#undef QUARVEL_ENTRY_NAVIGATION
// clang-format on

}  // namespace

// The spans own nothing; they point into constexpr arrays with static storage, so callers may keep
// them for the life of the program.
std::span<const TreeRow> vlan_mode_rows() { return kVlanModeRows; }
std::span<const TreeRow> qos_rule_mode_rows() { return kQosRuleModeRows; }
std::span<const TreeRow> msti_mode_rows() { return kMstiModeRows; }
std::span<const TreeRow> accesscontrol_mode_rows() { return kAccessControlModeRows; }
std::span<const TreeRow> watchdog_mode_rows() { return kWatchdogModeRows; }

// Nothing is cached here: each call runs build_tree over the whole table. The map is const, so
// holders of the pointer cannot change the tree through it.
std::shared_ptr<const ChildMap> build_vlan_mode_tree() { return build_tree(kVlanModeRows); }
std::shared_ptr<const ChildMap> build_qos_rule_mode_tree() { return build_tree(kQosRuleModeRows); }
std::shared_ptr<const ChildMap> build_msti_mode_tree() { return build_tree(kMstiModeRows); }
std::shared_ptr<const ChildMap> build_accesscontrol_mode_tree() {
  return build_tree(kAccessControlModeRows);
}
std::shared_ptr<const ChildMap> build_watchdog_mode_tree() { return build_tree(kWatchdogModeRows); }

}  // namespace quarvel::cli
