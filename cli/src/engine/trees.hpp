#pragma once

// The command trees of the ten command modes. Each builder returns the root map of its
// mode's tree; the trees are data (one table per mode) and never change.

#include <memory>
#include <span>

#include "engine/cmd_tree.hpp"

namespace quarvel::cli {

std::shared_ptr<const ChildMap> build_top_mode_tree();
std::shared_ptr<const ChildMap> build_config_mode_tree();
std::shared_ptr<const ChildMap> build_port_mode_tree();
std::shared_ptr<const ChildMap> build_vlan_mode_tree();
std::shared_ptr<const ChildMap> build_qos_rule_mode_tree();
std::shared_ptr<const ChildMap> build_msti_mode_tree();
std::shared_ptr<const ChildMap> build_accesscontrol_mode_tree();
std::shared_ptr<const ChildMap> build_watchdog_mode_tree();
std::shared_ptr<const ChildMap> build_engineering_mode_tree();
std::shared_ptr<const ChildMap> build_apply_mode_tree();

// The tables the builders read, by mode (for checks of the tree data).
std::span<const TreeRow> mode_tree_rows(ModeCode code);

}  // namespace quarvel::cli
