#pragma once

// What the spanning-tree commands of the configuration and port modes share.

#include <cstdint>
#include <functional>
#include <string_view>

#include "commands/staging.hpp"
#include "tables/records.hpp"

namespace quarvel::cli {

// A bridge or port priority: one of the sixteen multiples of 4096 from 0 to 61440.
Refusal check_stp_priority(int32_t priority);

// Stages the bridge settings (current record, else the defaults) with one change;
// `change` gives its refusal, or none once it changed the record.
bool stage_bridge_change(Output& out, std::string_view insert_failure,
                         const std::function<Refusal(STPConfig&)>& change);

}  // namespace quarvel::cli
