#pragma once

#include <chrono>

namespace quarvel::monitor {

// The monotonic clock of pass timings, intervals and cut lengths (tests move a fake).
class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual std::chrono::steady_clock::time_point now() const = 0;
};

const MonotonicClock& steady_clock();

}  // namespace quarvel::monitor
