/*
 * Supplies the real MonotonicClock as one shared object, built on first use and alive until the
 * program exits.
 */
#include "daemon/clocks.hpp"

namespace quarvel::monitor {

namespace {

class SteadyClock final : public MonotonicClock {
 public:
  std::chrono::steady_clock::time_point now() const override {
    return std::chrono::steady_clock::now();
  }
};

}  // namespace

const MonotonicClock& steady_clock() {
  static const SteadyClock clock;
  return clock;
}

}  // namespace quarvel::monitor
