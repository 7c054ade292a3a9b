#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel::platform {
class Clock;
}

namespace quarvel::ntp {

// The zone used when a stored zone is not a known name.
inline constexpr std::string_view kDefaultZone = "America/New_York";

// The 596 known zone and link names of the IANA database, sorted byte by byte.
std::span<const std::string_view> zone_names();

// Zone name of a label: the part before the first " (", trimmed, blanks turned into
// underscores ("America/New York (UTC-05:00)" gives "America/New_York").
std::string zone_name_from_label(std::string_view label);

// True when the label names one of the known zones (exact match, letter case counts).
bool is_valid_zone(std::string_view label);

// Known names whose upper-cased form contains the upper-cased filter (full Unicode
// upper-casing), in list order; an empty filter gives every name.
std::vector<std::string_view> matching_zones(std::string_view filter);

// Total offset from UTC (standard plus daylight saving) of a zone at an instant, from
// the system's time-zone database; nothing when the database has no such zone.
std::optional<std::chrono::seconds> zone_offset(std::string_view zone_name,
                                                std::chrono::system_clock::time_point when);

// The ICLI time-zone line for a stored zone label at the clock's current instant:
// "clock timezone <name> <hours>", hours truncated toward zero. A label that is no
// known zone is replaced by America/New_York.
std::string timezone_line(std::string_view zone_label, const platform::Clock& clock);

}  // namespace quarvel::ntp
