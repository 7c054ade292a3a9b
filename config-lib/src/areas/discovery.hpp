#pragma once

// Which neighbour discovery protocols the switch application runs (discoveryconfigs).

#include "batch/apply_types.hpp"
#include "tables/records.hpp"

namespace quarvel::discovery {

// Four lines without a "conf t" block. `tab` is the master switch: when it is off every
// protocol goes out disabled, whatever its own flag says.
IcliLines icli_lines(const DiscoveryConfig& config);

// The table's ICLI builder: the staged row (boot false) or the applied row (boot
// true); no lines without a row.
IcliLines apply_icli(storage::ConfigDb& db, bool boot);

}  // namespace quarvel::discovery
