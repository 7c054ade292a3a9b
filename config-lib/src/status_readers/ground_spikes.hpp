#pragma once

#include <string>
#include <vector>

#include "status/side_records.hpp"

namespace quarvel::ground_spikes {

// The largest spikes (at most 20, largest first) of "/switch/ground_current_spikes".
std::vector<GroundSpike> load_sorted();

// The same from `path` (a filesystem path); a missing, unreadable or malformed file
// gives an empty list.
std::vector<GroundSpike> load_sorted_from(const std::string& path);

}  // namespace quarvel::ground_spikes
