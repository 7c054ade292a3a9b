#pragma once

// Login attempts per client address: an address that has made kAttempts attempts without
// a success, each less than kDelay after the one before, is refused unchecked until kDelay
// after its last attempt. An attempt counts when it starts, so parallel attempts count
// too. Bounded: at most kMaxAddresses addresses are remembered.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace quarvel::webui {

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kAttempts = 5;
  static constexpr std::chrono::seconds kDelay{60};
  static constexpr std::size_t kMaxAddresses = 4096;

  // Counts an attempt; false (and nothing counted) while the address may not try.
  bool try_attempt(const std::string& address, Clock::time_point now);
  // A successful login clears the address's count.
  void succeeded(const std::string& address);

 private:
  struct Entry {
    int failures = 0;
    Clock::time_point last{};
  };
  void make_room(Clock::time_point now);

  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace quarvel::webui
