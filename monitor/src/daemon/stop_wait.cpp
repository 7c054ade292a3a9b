/*
 * Waits on a condition nobody signals, so only the timeout or a stop request ends it; spurious
 * wakeups resume the wait.
 */
#include "daemon/stop_wait.hpp"

#include <condition_variable>
#include <mutex>

namespace quarvel::monitor {

bool sleep_or_stop(const std::stop_token& stop, std::chrono::nanoseconds duration) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  wake.wait_for(lock, stop, duration, [] { return false; });
  return stop.stop_requested();
}

}  // namespace quarvel::monitor
