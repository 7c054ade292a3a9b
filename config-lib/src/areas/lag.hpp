#pragma once

// Hash mode of link aggregation (lagconfigs). The per-port aggregation role and
// timeout are port settings, checked by the port area.

#include "batch/apply_types.hpp"
#include "tables/records.hpp"

namespace quarvel::lag {

// "conf t", the mode line, "end". The mode line is "aggregation mode " followed by
// " dmac", " smac", " ip", " port" for each flag set, so a set flag leaves two blanks
// after "mode" and no flag leaves the trailing blank alone.
IcliLines icli_lines(const LagConfig& config);

// The table's ICLI builder: the staged row (boot false) or the applied row (boot
// true); no lines without a row.
IcliLines apply_icli(storage::ConfigDb& db, bool boot);

}  // namespace quarvel::lag
