#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quarvel::monitor {

// Keeps an error that comes back every second from filling the switch log: the first
// occurrence of a line is written, then at most one per interval, carrying the number
// of occurrences since the last written one. Shared by threads (and by the runs of a
// thread that is restarted), so it is locked.
class RepeatLimiter {
 public:
  using Now = std::function<std::chrono::steady_clock::time_point()>;
  static constexpr std::chrono::seconds kInterval{60};

  explicit RepeatLimiter(std::chrono::steady_clock::duration interval = kInterval,
                         Now now = &std::chrono::steady_clock::now);

  // The line to write for this occurrence of `line`, or nothing while it is held back.
  std::optional<std::string> admit(std::string_view line);

 private:
  struct Seen {
    std::chrono::steady_clock::time_point written;
    std::uint64_t held = 0;
  };
  // The number of distinct lines remembered; the one written longest ago goes first.
  static constexpr std::size_t kMaxLines = 64;

  std::chrono::steady_clock::duration interval_;
  Now now_;
  std::mutex mutex_;
  std::map<std::string, Seen, std::less<>> seen_;
};

}  // namespace quarvel::monitor
