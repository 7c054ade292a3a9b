#pragma once

#include <chrono>
#include <stop_token>
#include <vector>

#include "supervisor/thread_control.hpp"
#include "supervisor/worker.hpp"

namespace quarvel::monitor {

class RepeatLimiter;

// The worker threads of the daemon, in start order. Each thread module adds its row.
std::vector<WorkerSpec> default_workers();

struct SupervisorOptions {
  bool announce_wait = true;
  // The supervisor's own pass and the workers' pass (a second; tests shorten them).
  std::chrono::milliseconds period{1000};
  std::vector<WorkerSpec> workers = default_workers();
};

// The supervisor thread's body: the DC multiplier default, the boot wait, the worker
// threads, then once a period every switch-following thread started or stopped by its
// service switch. Returns only when a stop is requested, after every worker thread it
// started has stopped.
void run_supervisor(std::stop_token stop, RepeatLimiter& repeats,
                    const SupervisorOptions& options = {});

}  // namespace quarvel::monitor
