#pragma once

// Input-voltage thresholds of the DC-powered model (powerconfigs).

#include <optional>

#include "batch/apply_types.hpp"
#include "switch_access/board_info.hpp"
#include "tables/records.hpp"

namespace quarvel::power {

// The thresholds line; nothing unless the board is known to be the 14-port DC model,
// the only one whose converter has them. The warning voltage stays on our side.
IcliLines icli_lines(const PowerConfig& config, std::optional<switch_access::SwitchModel> model);

// The table's ICLI builder; nothing unless the board is the 14-port DC model.
IcliLines apply_icli(storage::ConfigDb& db, bool boot);

}  // namespace quarvel::power
