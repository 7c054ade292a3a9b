/*
 * Looks each line up in a bounded map under the lock and decides whether this occurrence is
 * written, held back or written with a count.
 */
#include "daemon/repeat_limiter.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace quarvel::monitor {

RepeatLimiter::RepeatLimiter(std::chrono::steady_clock::duration interval, Now now)
    : interval_(interval), now_(std::move(now)) {}

std::optional<std::string> RepeatLimiter::admit(std::string_view line) {
  const auto now = now_();
  std::lock_guard lock(mutex_);
  auto found = seen_.find(line);
  if (found == seen_.end()) {
    if (seen_.size() >= kMaxLines) {
      seen_.erase(std::min_element(seen_.begin(), seen_.end(), [](const auto& a, const auto& b) {
        return a.second.written < b.second.written;
      }));
    }
    seen_.emplace(std::string(line), Seen{now, 0});
    return std::string(line);
  }
  Seen& seen = found->second;
  // The current occurrence is counted too: with a 60 s interval, a line written at 0 s and seen
  // every second comes out at 60 s as "(repeated 60 times)".
  ++seen.held;
  if (now - seen.written < interval_) return std::nullopt;
  std::string out = fmt::format("{} (repeated {} times)", line, seen.held);
  seen = Seen{now, 0};
  return out;
}

}  // namespace quarvel::monitor
