/*
 * Prefixes absolute paths with the root taken from the environment, read afresh on each call, and
 * supplies the real clock behind the Clock interface.
 */
#include "platform/platform.hpp"

#include <cstdlib>

namespace quarvel::platform {

std::string root() {
  const char* value = std::getenv("QUARVEL_ROOT");
  if (value == nullptr) return {};
  std::string_view r(value);
  while (!r.empty() && r.back() == '/') r.remove_suffix(1);
  return std::string(r);
}

std::string path(std::string_view absolute) {
  std::string result = root();
  if (result.empty()) return std::string(absolute);
  // With root "/tmp/t//" trimmed to "/tmp/t", both "/a" and "a" become "/tmp/t/a".
  if (absolute.empty() || absolute.front() != '/') result += '/';
  result += absolute;
  return result;
}

namespace {
class SystemClock final : public Clock {
 public:
  std::chrono::system_clock::time_point now() const override {
    return std::chrono::system_clock::now();
  }
};
}  // namespace

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace quarvel::platform
