#pragma once

// On/off switches of the monitoring daemon's worker threads (quarvelprocsconfigs).
// They take no part in apply, discard or the pending list: a change is committed at once.

#include <optional>
#include <string_view>

#include "configs/records.hpp"

namespace quarvel::service_flags {

// All five services on: what a table without a row means.
QuarvelProcsConfig default_config();

// The flag of "stats", "fans", "poe", "power" or "watchdog" (exact letter case); none
// for any other name.
std::optional<bool> service_enabled(const QuarvelProcsConfig& config, std::string_view name);

// Sets the named flag and returns true; false, and the record untouched, for an
// unknown name.
bool set_service_enabled(QuarvelProcsConfig& config, std::string_view name, bool value);

}  // namespace quarvel::service_flags
