#include "supervisor/pause_rule.hpp"

#include "platform/atomic_file.hpp"
#include "platform/platform.hpp"

namespace quarvel::switch_access {

namespace {

// One flag's share of the answer: pause while the counter is below its limit.
bool counts_pass(const char* flag, std::uint32_t& passes, std::uint32_t limit) {
  if (!atomic_file::request_file_present(platform::path(flag))) {
    passes = 0;
    return false;
  }
  if (passes >= limit) return false;
  ++passes;
  return true;
}

}  // namespace

bool pause_pass(std::uint32_t& apply_passes, std::uint32_t& upgrade_passes) {
  const bool applying = counts_pass("/tmp/applying-updates", apply_passes, kApplyPauseLimit);
  const bool upgrading =
      counts_pass("/tmp/upgrade-in-progress", upgrade_passes, kUpgradePauseLimit);
  return applying || upgrading;
}

}  // namespace quarvel::switch_access
