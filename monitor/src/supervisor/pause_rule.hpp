#pragma once

#include <cstdint>

namespace quarvel::switch_access {

// Passes a worker thread skips at most while an apply or a firmware upgrade runs.
inline constexpr std::uint32_t kApplyPauseLimit = 60;
inline constexpr std::uint32_t kUpgradePauseLimit = 300;

// True when the calling thread is to skip this pass: "/tmp/applying-updates" pauses up
// to 60 passes in a row, "/tmp/upgrade-in-progress" up to 300; a flag that is gone
// resets its counter. A flag counts only as a regular file owned by root (a symbolic
// link is not followed).
bool pause_pass(std::uint32_t& apply_passes, std::uint32_t& upgrade_passes);

}  // namespace quarvel::switch_access
