#pragma once

#include <memory>

#include "daemon/clocks.hpp"
#include "poe/port_actions.hpp"
#include "supervisor/worker.hpp"

namespace date {
class time_zone;
}

namespace quarvel::platform {
class Clock;
}

namespace quarvel::monitor::watchdog_thread {

struct Clocks {
  const MonotonicClock* monotonic = &steady_clock();  // watchdog intervals, cut lengths
  const platform::Clock* wall = nullptr;              // schedules; nothing: the system clock
  const date::time_zone* zone = nullptr;              // nothing: the process's local zone
};

// The ping-watchdog thread's row of the supervisor's table: once a second it probes the
// due ping watchdogs, runs the port-bounce schedules and the on-demand bounce requests,
// and sends the pass's port actions to the PoE thread.
WorkerSpec spec(std::shared_ptr<ActionChannel> actions, Clocks clocks = {});

}  // namespace quarvel::monitor::watchdog_thread
