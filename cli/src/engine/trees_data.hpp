#pragma once

// The tables of the tree builders (one file per tree).

#include <span>

#include "engine/cmd_tree.hpp"

namespace quarvel::cli {

std::span<const TreeRow> top_mode_rows();
std::span<const TreeRow> config_mode_rows();
std::span<const TreeRow> port_mode_rows();
std::span<const TreeRow> vlan_mode_rows();
std::span<const TreeRow> qos_rule_mode_rows();
std::span<const TreeRow> msti_mode_rows();
std::span<const TreeRow> accesscontrol_mode_rows();
std::span<const TreeRow> watchdog_mode_rows();
std::span<const TreeRow> engineering_mode_rows();
std::span<const TreeRow> apply_mode_rows();

}  // namespace quarvel::cli
