#pragma once

#include <chrono>

#include "platform/platform.hpp"

namespace quarvel::testing {

// A clock standing at noon UTC of one day.
class FixedClock : public platform::Clock {
 public:
  explicit FixedClock(std::chrono::sys_days day) : at_(day + std::chrono::hours(12)) {}
  std::chrono::system_clock::time_point now() const override { return at_; }

 private:
  std::chrono::system_clock::time_point at_;
};

}  // namespace quarvel::testing
