#pragma once

#include <functional>
#include <stop_token>

#include "supervisor/worker.hpp"

namespace quarvel::monitor::fan_thread {

struct Options {
  // One second of waiting; true when a stop was requested. Nothing: sleep the period.
  std::function<bool(const std::stop_token&)> wait_second;
};

// The fan thread's row of the supervisor's table: it finds out which kind of fan is
// fitted (or takes the saved result), sets the matching PWM mode, and once a second sets
// the duty from the temperatures of the status file and reports fans that stop turning.
WorkerSpec spec(Options options = {});

}  // namespace quarvel::monitor::fan_thread
