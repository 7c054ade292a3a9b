#pragma once

// Calendar arithmetic of scheduled port bounces, on local wall-clock seconds: the local
// date and time counted from 1970-01-01 00:00 as if they were UTC.

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace date {
class time_zone;
}

namespace quarvel::monitor {

// An instant and the zone that makes it local time.
struct LocalNow {
  const date::time_zone* zone = nullptr;  // nothing: UTC
  std::chrono::system_clock::time_point now;

  std::int64_t seconds() const;
  // False when the zone skips `local` (a daylight-saving gap).
  bool exists(std::int64_t local) const;
};

// The process's local zone (UTC when it cannot be determined), or the named one.
const date::time_zone* local_zone();
const date::time_zone* zone_named(std::string_view name);

namespace portbounce_utils {

// The next local H:00:S of the schedule ("Daily", "Weekly" on `weekday`, "Monthly" and
// "Once" on day `day` of a month) after now, or the error text that says why there is
// none.
std::expected<std::int64_t, std::string> next_run(std::int32_t hour, std::string_view schedule_type,
                                                  std::string_view weekday, std::int32_t day,
                                                  std::int32_t second, const LocalNow& now);

}  // namespace portbounce_utils

}  // namespace quarvel::monitor
