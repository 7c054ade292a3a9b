#pragma once

#include <chrono>
#include <stop_token>

namespace quarvel::monitor {

// Sleeps for `duration` unless a stop is requested first; true when it was.
bool sleep_or_stop(const std::stop_token& stop, std::chrono::nanoseconds duration);

}  // namespace quarvel::monitor
