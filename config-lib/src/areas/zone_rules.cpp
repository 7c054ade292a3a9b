/*
 * Computes a zone's offset from UTC, in seconds east, at a given instant. tzif_offset reads the
 * binary tables by position, searches the transitions, and hands instants past the last one to
 * posix_rule_offset with the file's closing rule. That function consumes the rule through one
 * RuleReader, whose `ok` flag is tested before a parsed day is turned into an instant, then
 * compares the instant with the two changes of its year.
 */
#include "areas/zone_rules.hpp"

#include <algorithm>
#include <cstdint>

namespace quarvel::ntp {
namespace {

using namespace std::chrono;

// Reads a POSIX TZ rule from left to right; `ok` turns false at the first error.
struct RuleReader {
  // The part not read yet. What a method consumes is cut off the front, so calls must follow the
  // order of the rule.
  std::string_view s;
  bool ok = true;

  bool at(char c) const { return !s.empty() && s.front() == c; }
  bool take(char c) {
    if (!at(c)) return false;
    s.remove_prefix(1);
    return true;
  }
  bool at_digit() const { return !s.empty() && s.front() >= '0' && s.front() <= '9'; }
  int number() {
    if (!at_digit()) ok = false;
    int n = 0;
    while (at_digit() && n < 100000) {
      n = n * 10 + (s.front() - '0');
      s.remove_prefix(1);
    }
    return n;
  }
  // "<+0330>" or three or more letters.
  void name() {
    if (take('<')) {
      const auto end = s.find('>');
      // Without the closing bracket the whole rest is consumed, as npos + 1 would wrap to 0.
      if (end == std::string_view::npos) ok = false;
      s.remove_prefix(end == std::string_view::npos ? s.size() : end + 1);
      return;
    }
    size_t n = 0;
    while (n < s.size() && ((s[n] >= 'A' && s[n] <= 'Z') || (s[n] >= 'a' && s[n] <= 'z'))) ++n;
    if (n < 3) ok = false;
    s.remove_prefix(n);
  }
  // [+-]hh[:mm[:ss]] in seconds.
  int time() {
    // The sign covers the minutes and seconds too: "-3:30" gives -(10800 + 1800) = -12600.
    const int sign = take('-') ? -1 : (take('+'), 1);
    int total = number() * 3600;
    if (take(':')) total += number() * 60;
    if (take(':')) total += number();
    return sign * total;
  }
};

// A transition day of the rule: "Jn" (1-365, February 29 never counted), "n" (0-365),
// or "Mm.w.d" (weekday d of week w, 5 for the last, of month m); then "/time".
struct RuleDay {
  char kind = 'M';
  // For 'J' and 'n' only `a` is used, as the day; for 'M' they are month, week and weekday, with 0
  // for Sunday.
  int a = 0, b = 0, c = 0;
  int time_of_day = 2 * 3600;

  static RuleDay read(RuleReader& r) {
    RuleDay day;
    if (r.take('J')) {
      day.kind = 'J';
      day.a = r.number();
      if (day.a < 1 || day.a > 365) r.ok = false;
    } else if (r.take('M')) {
      day.a = r.number();
      if (!r.take('.')) r.ok = false;
      day.b = r.number();
      if (!r.take('.')) r.ok = false;
      day.c = r.number();
      // The ranges must hold before local_instant runs, which hands the values to the calendar
      // types unchecked. number() takes no sign, so `c` needs no lower bound.
      if (day.a < 1 || day.a > 12 || day.b < 1 || day.b > 5 || day.c > 6) r.ok = false;
    } else {
      day.kind = 'n';
      day.a = r.number();
      if (day.a > 365) r.ok = false;
    }
    if (r.take('/')) day.time_of_day = r.time();
    return day;
  }

  // The local instant of the transition in `y`, as if local time were UTC.
  sys_seconds local_instant(year y) const {
    sys_days day;
    if (kind == 'J') {
      day = sys_days{y / January / 1} + days{a - 1};
      // J60 is March 1 in every year, but January 1 plus 59 days is February 29 in a leap year,
      // hence the extra day.
      if (y.is_leap() && a >= 60) day += days{1};
    } else if (kind == 'n') {
      day = sys_days{y / January / 1} + days{a};
    } else {
      const auto month_ = month{static_cast<unsigned>(a)};
      const weekday wanted{static_cast<unsigned>(c)};
      if (b == 5) {
        day = sys_days{y / month_ / wanted[last]};
      } else {
        day = sys_days{y / month_ / wanted[static_cast<unsigned>(b)]};
      }
    }
    return day + seconds{time_of_day};
  }
};

}  // namespace

std::optional<seconds> posix_rule_offset(std::string_view rule, sys_seconds when) {
  RuleReader r{rule};
  r.name();
  // For "CET-1CEST,M3.5.0,M10.5.0/3" time() gives -3600, so `standard` is 3600.
  const int standard = -r.time();  // the rule gives the offset to add to local time
  if (!r.ok) return std::nullopt;
  if (r.s.empty()) return seconds{standard};
  r.name();
  // Daylight time is one hour ahead of standard time unless an offset follows its name.
  int daylight = standard + 3600;
  if (!r.at(',') && !r.s.empty()) daylight = -r.time();
  // These days apply when the rule names daylight time without dates: second Sunday of March to
  // first Sunday of November, at 02:00.
  RuleDay start{.kind = 'M', .a = 3, .b = 2, .c = 0};
  RuleDay end{.kind = 'M', .a = 11, .b = 1, .c = 0};
  if (r.take(',')) {
    start = RuleDay::read(r);
    if (!r.take(',')) r.ok = false;
    end = RuleDay::read(r);
  }
  if (!r.ok || !r.s.empty()) return std::nullopt;
  // Daylight time starts at a standard-time instant and ends at a daylight-time one.
  const year y = year_month_day{floor<days>(when + seconds{standard})}.year();
  // In the CET rule, 02:00 minus 3600 s in March and 03:00 minus 7200 s in October both give 01:00
  // UTC.
  const sys_seconds begins = start.local_instant(y) - seconds{standard};
  const sys_seconds ends = end.local_instant(y) - seconds{daylight};
  // Where daylight time spans the new year, `begins` is after `ends`, and standard time holds only
  // from `ends` up to `begins`.
  const bool in_daylight =
      begins < ends ? (when >= begins && when < ends) : !(when >= ends && when < begins);
  return seconds{in_daylight ? daylight : standard};
}

std::optional<seconds> tzif_offset(std::string_view data, sys_seconds when) {
  struct Counts {
    uint64_t utc_flags, std_flags, leaps, transitions, types, chars;
  };
  // Checks no bounds itself; the size tests in header() and on the block must have covered the
  // bytes.
  const auto big_endian = [&](size_t at, size_t bytes) {
    uint64_t v = 0;
    for (size_t i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(data[at + i]);
    return v;
  };
  const auto header = [&](size_t at) -> std::optional<Counts> {
    if (data.size() < at + 44 || data.substr(at, 4) != "TZif") return std::nullopt;
    return Counts{big_endian(at + 20, 4), big_endian(at + 24, 4), big_endian(at + 28, 4),
                  big_endian(at + 32, 4), big_endian(at + 36, 4), big_endian(at + 40, 4)};
  };
  const auto block_size = [](const Counts& c, size_t time_bytes) {
    return c.transitions * (time_bytes + 1) + c.types * 6 + c.chars + c.leaps * (time_bytes + 4) +
           c.std_flags + c.utc_flags;
  };
  auto counts = header(0);
  if (!counts) return std::nullopt;
  size_t at = 44;
  size_t time_bytes = 4;
  if (data[4] >= '2') {  // the 64-bit block follows the 32-bit one
    at += block_size(*counts, 4);
    counts = header(at);
    if (!counts) return std::nullopt;
    at += 44;
    time_bytes = 8;
  }
  const Counts c = *counts;
  // A transition names its type in one byte, hence at most 256 types.
  if (c.types == 0 || c.transitions > data.size() || c.types > 256 ||
      data.size() < at + block_size(c, time_bytes)) {
    return std::nullopt;
  }
  std::string_view footer;
  if (time_bytes == 8) {
    const size_t footer_at = at + block_size(c, time_bytes);
    if (footer_at < data.size() && data[footer_at] == '\n') {
      const auto close = data.find('\n', footer_at + 1);
      if (close != std::string_view::npos)
        footer = data.substr(footer_at + 1, close - footer_at - 1);
    }
  }
  const auto time_at = [&](uint64_t i) {
    // Times before 1970 are negative, so the 32-bit form goes through int32_t to keep its sign.
    const uint64_t raw = big_endian(at + i * time_bytes, time_bytes);
    return time_bytes == 8 ? static_cast<int64_t>(raw)
                           : static_cast<int64_t>(static_cast<int32_t>(raw));
  };
  const size_t indexes = at + c.transitions * time_bytes;
  const size_t types = indexes + c.transitions;
  const auto type_offset = [&](uint64_t type) -> std::optional<seconds> {
    if (type >= c.types) return std::nullopt;
    return seconds{static_cast<int32_t>(big_endian(types + type * 6, 4))};
  };
  const int64_t t = when.time_since_epoch().count();
  // The last transition at or before `when`.
  uint64_t low = 0, high = c.transitions;
  while (low < high) {
    const uint64_t mid = low + (high - low) / 2;
    if (time_at(mid) <= t) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  // A footer that cannot be read falls through to the type of the last transition.
  if (low == c.transitions && !footer.empty()) {
    if (auto offset = posix_rule_offset(footer, when)) return offset;
  }
  if (low == 0) return type_offset(0);
  return type_offset(static_cast<unsigned char>(data[indexes + low - 1]));
}

}  // namespace quarvel::ntp
