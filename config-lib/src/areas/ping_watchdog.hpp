#pragma once

// Ping watchdogs (pingwatchdogconfigs): only the starting entry lives here; the
// monitoring daemon gives the fields their meaning.

#include <cstdint>
#include <string>
#include <string_view>

#include "tables/records.hpp"

namespace quarvel::ping_watchdog {

// Watchdog `number`: bounce power, 300 s start-up delay and interval, three failures,
// 60 s without power.
PingWatchdogConfig new_config(int32_t number);

// A host the daemon may be given: a host name, an IPv4 or IPv6 address, or an http(s)
// URL; nothing with a blank or a control character, nothing that starts with "-".
bool check_host(std::string_view host);

// The request file that asks the monitoring daemon to bounce `port` once: its link
// (`link`) or its PoE power. "/tmp/ondemand_bounce_<link|power>_<port>", before
// platform::path.
std::string ondemand_bounce_path(std::int32_t port, bool link);

}  // namespace quarvel::ping_watchdog
