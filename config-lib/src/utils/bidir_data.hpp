#pragma once

// Readers of the files the monitoring daemon (and the outside world) leave for the
// CLI, the web server and the daemon's own threads. They never fail: an unusable file
// reads as the default document or an empty list, without a message.

#include <vector>

#include "status/side_records.hpp"
#include "status/status_records.hpp"

namespace quarvel::bidir_data {

// "/tmp/30sec.json" (the default status document when it is missing or does not
// decode), completed with the fan test report and the applied configuration version.
StatusDataJson read_status_30sec(status::StatusInputs& inputs);

// The neighbours of "/tmp/discovery.json", in file order; empty when the file is
// missing, not UTF-8, or not one well-formed document followed only by blanks.
std::vector<DiscoveryNeighbor> read_discovery_neighbors();

}  // namespace quarvel::bidir_data
