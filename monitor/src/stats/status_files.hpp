#pragma once

// The three status files. Each is replaced whole (a temporary file of its own beside
// it, synced, then renamed), so a reader sees the old or the new record, never a part.
// A failure leaves the old file; the next pass writes it again.

#include "status/status_records.hpp"

namespace quarvel::bidir_data {

void write_status_30sec(const StatusDataJson& status);  // "/tmp/30sec.json"
void write_status_5min(const StatusDataJson& status);   // "/tmp/5min.json"
void write_status_1hr(const StatusDataJson& status);    // "/tmp/1hr.json"

// Removes the temporary files that a crash left beside the three (the writer's start).
void remove_leftover_status_temps();

}  // namespace quarvel::bidir_data
