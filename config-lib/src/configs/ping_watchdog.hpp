#pragma once

// Ping watchdogs (pingwatchdogconfigs): only the starting entry lives here; the
// monitoring daemon gives the fields their meaning.

#include <cstdint>

#include "configs/records.hpp"

namespace quarvel::ping_watchdog {

// Watchdog `number`: bounce power, 300 s start-up delay and interval, three failures,
// 60 s without power.
PingWatchdogConfig new_config(int32_t number);

}  // namespace quarvel::ping_watchdog
