#pragma once

#include <string>
#include <string_view>

namespace quarvel::monitor {

class RepeatLimiter;

// A thread's switch-log writer: its tag on every line. A line that cannot be written
// is reported on standard output with the thread's name and dropped.
class ThreadLog {
 public:
  ThreadLog(std::string tag, std::string thread_name, RepeatLimiter* repeats = nullptr);

  void operator()(std::string_view message) const;
  // Written only while the switch log is at debug verbosity.
  void debug(std::string_view message) const;
  // For errors that recur every pass: through the repeat limiter (if any).
  void repeating(std::string_view message) const;

  const std::string& tag() const { return tag_; }

 private:
  void write(std::string_view message, bool debug_only) const;

  std::string tag_;
  std::string thread_name_;
  RepeatLimiter* repeats_;
};

}  // namespace quarvel::monitor
