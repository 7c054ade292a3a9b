#pragma once

#include "supervisor/worker.hpp"

namespace quarvel::monitor::stats_thread {

// The statistics thread's row of the supervisor's table. For now its passes read the
// device status and record the ground-current spikes; the status record and its files
// come with the rest of the thread.
WorkerSpec spec();

}  // namespace quarvel::monitor::stats_thread
