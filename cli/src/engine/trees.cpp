/*
 * Connects each mode code with its command table and with the function that builds its tree.
 * mode_tree_rows hands out the raw rows, while standard_mode_maps registers the builders that
 * ModeMaps::find runs later. The two lists are kept by hand and separately, so a new mode needs an
 * entry in both.
 */
#include "engine/trees.hpp"

#include "engine/session.hpp"
#include "engine/trees_data.hpp"

namespace quarvel::cli {

std::span<const TreeRow> mode_tree_rows(ModeCode code) {
  // There is no default branch, so a compiler that checks enum switches can point out a mode code
  // left without a case.
  switch (code) {
    case ModeCode::Top:
      return top_mode_rows();
    case ModeCode::Config:
      return config_mode_rows();
    case ModeCode::Port:
      return port_mode_rows();
    case ModeCode::Vlan:
      return vlan_mode_rows();
    case ModeCode::QosRule:
      return qos_rule_mode_rows();
    case ModeCode::MstiInstance:
      return msti_mode_rows();
    case ModeCode::AccessControl:
      return accesscontrol_mode_rows();
    case ModeCode::Watchdog:
      return watchdog_mode_rows();
    case ModeCode::Engineering:
      return engineering_mode_rows();
    case ModeCode::Apply:
      return apply_mode_rows();
  }
  // Reached only for a value that matches no case above. The caller gets an empty span, so a loop
  // over the rows does nothing.
  return {};
}

ModeMaps standard_mode_maps() {
  // Only function addresses are stored below, so this call builds no tree. The first find for a
  // mode runs its builder and keeps the result in that mode's slot. A mode left out here would
  // have neither map nor builder, and find would return nullptr for it.
  ModeMaps maps;
  maps.add(CliMode::of(ModeCode::Top), &build_top_mode_tree);
  maps.add(CliMode::of(ModeCode::Config), &build_config_mode_tree);
  maps.add(CliMode::of(ModeCode::Port), &build_port_mode_tree);
  maps.add(CliMode::of(ModeCode::Vlan), &build_vlan_mode_tree);
  maps.add(CliMode::of(ModeCode::QosRule), &build_qos_rule_mode_tree);
  maps.add(CliMode::of(ModeCode::MstiInstance), &build_msti_mode_tree);
  maps.add(CliMode::of(ModeCode::AccessControl), &build_accesscontrol_mode_tree);
  maps.add(CliMode::of(ModeCode::Watchdog), &build_watchdog_mode_tree);
  maps.add(CliMode::of(ModeCode::Engineering), &build_engineering_mode_tree);
  maps.add(CliMode::of(ModeCode::Apply), &build_apply_mode_tree);
  return maps;
}

}  // namespace quarvel::cli
