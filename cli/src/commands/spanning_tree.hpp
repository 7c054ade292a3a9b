#pragma once

// What the spanning-tree commands of the configuration and port modes share.

#include <cstdint>
#include <functional>
#include <string_view>

#include "commands/staging.hpp"
#include "tables/column_rules.hpp"
#include "tables/records.hpp"

namespace quarvel::cli {

// A bridge or port priority as `range` takes it (column_rules::kStpPriority, or
// kPortStpPriority, which also takes a new port's 128).
Refusal check_stp_priority(const column_rules::IntRange& range, int32_t priority);

// Stages the bridge settings (current record, else the defaults) with one change;
// `change` gives its refusal, or none once it changed the record.
bool stage_bridge_change(Output& out, std::string_view insert_failure,
                         const std::function<Refusal(STPConfig&)>& change);

}  // namespace quarvel::cli
