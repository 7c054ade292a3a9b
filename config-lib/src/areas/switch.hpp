#pragma once

// The switch's identity and general settings (switchconfigs).

#include "batch/apply_types.hpp"
#include "tables/records.hpp"

namespace quarvel::switch_cfg {

// The starting record of the system commands and of a raised configuration version.
SwitchConfig default_config();

// "conf t", the MAC aging line, "end". The other settings are used elsewhere.
IcliLines icli_lines(const SwitchConfig& config);

// The table's ICLI builder: the staged row (boot false) or the applied row (boot
// true); no lines without a row.
IcliLines apply_icli(storage::ConfigDb& db, bool boot);

}  // namespace quarvel::switch_cfg
