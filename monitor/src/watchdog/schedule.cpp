/*
 * Works out when a scheduled bounce next starts. next_run() takes the current local second from
 * LocalNow, builds today's candidate at the given hour and second, moves it to tomorrow if it is
 * not ahead, then steps by whole days until the schedule's rule matches. Failures come back as
 * error text.
 */
#include "watchdog/schedule.hpp"

#include <date/date.h>
#include <date/tz.h>

#include <array>
#include <exception>

#include "tables/column_rules.hpp"
#include "text/text.hpp"

namespace quarvel::monitor {

namespace {

using date::local_seconds;
using std::chrono::seconds;

// Holds for every day counted here, since local seconds have no 23-hour or 25-hour days.
constexpr std::int64_t kDay = 86'400;

// Sunday first, as the weekday's C encoding counts.
constexpr auto& kWeekdays = column_rules::kWeekdays;

date::days day_of(std::int64_t local) { return std::chrono::floor<date::days>(seconds(local)); }

}  // namespace

std::int64_t LocalNow::seconds() const {
  const auto instant = std::chrono::floor<std::chrono::seconds>(now);
  if (zone == nullptr) return instant.time_since_epoch().count();
  return zone->to_local(instant).time_since_epoch().count();
}

// A local time that occurs twice, when clocks go back, still counts as existing.
bool LocalNow::exists(std::int64_t local) const {
  if (zone == nullptr) return true;
  const auto info = zone->get_info(local_seconds(std::chrono::seconds(local)));
  return info.result != date::local_info::nonexistent;
}

const date::time_zone* local_zone() {
  try {
    return date::current_zone();
  } catch (const std::exception&) {
    // A null result here is still usable, because LocalNow reads a null zone as UTC.
    return zone_named("UTC");
  }
}

const date::time_zone* zone_named(std::string_view name) {
  try {
    return date::locate_zone(name);
  } catch (const std::exception&) {
    return nullptr;
  }
}

namespace portbounce_utils {

std::expected<std::int64_t, std::string> next_run(std::int32_t hour, std::string_view schedule_type,
                                                  std::string_view weekday, std::int32_t day,
                                                  std::int32_t second, const LocalNow& now) {
  const std::int64_t local_now = now.seconds();
  std::int64_t candidate =
      day_of(local_now).count() * kDay + std::int64_t{hour} * 3600 + std::int64_t{second};
  if (hour < 0 || hour >= 24 || second < 0 || second >= 60 || !now.exists(candidate)) {
    return std::unexpected("Invalid time setup for hour=" + std::to_string(hour));
  }
  // The start must lie strictly ahead: at exactly 10:00:00, an hour of 10 gives tomorrow.
  if (candidate <= local_now) candidate += kDay;

  if (schedule_type == "Daily") return candidate;
  if (schedule_type == "Weekly") {
    std::size_t wanted = kWeekdays.size();
    for (std::size_t i = 0; i < kWeekdays.size(); ++i) {
      if (text::iequals(weekday, kWeekdays[i])) wanted = i;
    }
    if (wanted == kWeekdays.size())
      return std::unexpected("Invalid weekday: " + std::string(weekday));
    // Takes no step when the candidate's own day matches; a Wednesday candidate (3) reaches Monday
    // (1) after five.
    while (date::weekday(date::sys_days(day_of(candidate))).c_encoding() != wanted) {
      candidate += kDay;
    }
    return candidate;
  }
  if (schedule_type == "Monthly" || schedule_type == "Once") {
    if (day < 1 || day > 31) return std::unexpected("Invalid day_of_month: " + std::to_string(day));
    // Tries the candidate's day and the 31 after it. From 1 February, day 31 is not found and the
    // error is returned; a call later in the month can find it.
    for (int k = 0; k < 32; ++k, candidate += kDay) {
      const date::year_month_day ymd{date::sys_days(day_of(candidate))};
      if (static_cast<unsigned>(ymd.day()) == static_cast<unsigned>(day)) return candidate;
    }
    return std::unexpected("Unable to find matching day_of_month within 31 days");
  }
  return std::unexpected("Unknown schedule type: " + std::string(schedule_type));
}

}  // namespace portbounce_utils

}  // namespace quarvel::monitor
