/*
 * Sends a thread's messages to the switch log under its tag. Plain and debug messages go straight
 * to the common write step, while recurring ones pass the shared limiter first and may be held
 * back there.
 */
#include "daemon/thread_log.hpp"

#include <cstdio>

#include "daemon/repeat_limiter.hpp"
#include "logging/switch_log.hpp"

namespace quarvel::monitor {

ThreadLog::ThreadLog(std::string tag, std::string thread_name, RepeatLimiter* repeats)
    : tag_(std::move(tag)), thread_name_(std::move(thread_name)), repeats_(repeats) {}

void ThreadLog::operator()(std::string_view message) const { write(message, false); }

void ThreadLog::debug(std::string_view message) const { write(message, true); }

void ThreadLog::repeating(std::string_view message) const {
  if (repeats_ == nullptr) return write(message, false);
  // The tag is part of the key: two threads with the same error are counted apart.
  const std::string key = tag_ + '\x1f' + std::string(message);
  // The limiter returns the whole key, perhaps with a repeat count appended. Cutting the tag and
  // its one-byte separator off the front leaves the message and that count.
  if (auto line = repeats_->admit(key))
    write(std::string_view(*line).substr(tag_.size() + 1), false);
}

void ThreadLog::write(std::string_view message, bool debug_only) const {
  auto written = logging::log_debug_event(logging::log_file_path(), tag_, message, debug_only);
  if (!written) {
    std::printf("%s failed to write to the switch log: %s\n", thread_name_.c_str(),
                written.error().to_string().c_str());
    std::fflush(stdout);
  }
}

}  // namespace quarvel::monitor
