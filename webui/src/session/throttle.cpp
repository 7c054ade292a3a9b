/*
 * Counts each admitted login attempt per address before its outcome is known, and erases the count
 * on success; one mutex guards the map.
 */
#include "session/throttle.hpp"

#include <algorithm>

namespace quarvel::webui {

bool LoginThrottle::try_attempt(const std::string& address, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(address);
  if (it == entries_.end()) {
    make_room(now);
    it = entries_.emplace(address, Entry{}).first;
  } else if (now - it->second.last >= kDelay) {
    it->second.failures = 0;
  }
  // A refusal leaves the last time alone: after attempts at 0, 10, 20, 30 and 40 s, one at 50 s is
  // refused and one at 100 s passes.
  if (it->second.failures >= kAttempts) return false;
  ++it->second.failures;
  it->second.last = now;
  return true;
}

void LoginThrottle::succeeded(const std::string& address) {
  std::lock_guard lock(mutex_);
  entries_.erase(address);
}

// Runs under the caller's lock. Entries past kDelay would be reset anyway, so they go first; only
// a map still full loses its least recently tried address.
void LoginThrottle::make_room(Clock::time_point now) {
  if (entries_.size() < kMaxAddresses) return;
  std::erase_if(entries_, [&](const auto& e) { return now - e.second.last >= kDelay; });
  if (entries_.size() < kMaxAddresses) return;
  const auto oldest = std::ranges::min_element(
      entries_, [](const auto& a, const auto& b) { return a.second.last < b.second.last; });
  entries_.erase(oldest);
}

}  // namespace quarvel::webui
