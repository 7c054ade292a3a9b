#pragma once

// The 20 highest AC ground-current readings since the last clearing, kept in
// "/switch/ground_current_spikes" across restarts.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "status/side_records.hpp"

namespace quarvel::monitor {
class ThreadLog;
}

namespace quarvel::ground_spikes {

inline constexpr std::size_t kMaxSpikes = 20;

// Offers one reading (amperes) taken at `timestamp`: kept, rounded to whole
// milliamperes, when it is at least 0.01 A, finite, and above the lowest entry of a
// full list. The list stays ordered by amps, highest first, equal values in the order
// they came. True when the list changed.
bool add_spike(std::vector<GroundSpike>& spikes, float reading, std::int64_t timestamp);

// Writes the list compactly to `path` through "<path>.tmp" (synced, then renamed).
std::expected<void, std::string> save_to(const std::vector<GroundSpike>& spikes,
                                         const std::string& path);

// save_to "/switch/ground_current_spikes".
std::expected<void, std::string> save(const std::vector<GroundSpike>& spikes);

// Removes "/switch/ground_current_spikes"; a missing file counts as removed.
std::expected<void, std::string> clear();

// One pass's spike work: a clear request ("/tmp/ground_spikes_clear", a regular file
// owned by root) empties the list and the file; then a reading of zero or more (a
// failed query passes -1) is offered, and the file is saved when the list changed.
// Failures are logged through `log`.
void record_pass(std::vector<GroundSpike>& spikes, float reading, std::int64_t now,
                 const monitor::ThreadLog& log);

}  // namespace quarvel::ground_spikes
