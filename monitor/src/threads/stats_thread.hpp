#pragma once

#include <chrono>

#include "daemon/clocks.hpp"
#include "supervisor/worker.hpp"

namespace quarvel::platform {
class Clock;
}

namespace quarvel::monitor::stats_thread {

// The monotonic clock of the pass timings and of the sleep after a pass.
using monitor::MonotonicClock;
using monitor::steady_clock;

struct Clocks {
  const MonotonicClock* monotonic = &steady_clock();
  // The UTC offset and the time stamps of ground-current spikes.
  const platform::Clock* wall = nullptr;  // nothing: the system clock
};

// The statistics thread's row of the supervisor's table: once a second it gathers the
// board's, the switch application's and the configuration's figures into the status
// record and writes the three status files and the pass's timing report.
WorkerSpec spec(Clocks clocks = {});

}  // namespace quarvel::monitor::stats_thread
