/*
 * Formats the status record's figures independently of the locale and reads floats back strictly,
 * keeping no state.
 */
#include "stats/text_forms.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace quarvel::monitor::text_form {

namespace {

template <class F>
std::string shortest_fixed(F value) {
  // Fixed notation of the largest double needs 309 digits before the point.
  char buffer[400];
  // Without a precision, to_chars picks the fewest digits that read back as F, so float and double
  // need separate instances: 3.3f gives "3.3", but widened to double it would give
  // "3.299999952316284".
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  return std::string(buffer, result.ptr);
}

}  // namespace

std::string float_text(float value) { return shortest_fixed(value); }
std::string float_text(double value) { return shortest_fixed(value); }

std::string fixed_text(float value, int decimals) {
  return fmt::format("{:.{}f}", value, decimals);
}

std::optional<float> read_float(std::string_view text) {
  float value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars stops at the first character it cannot use, so the ptr test rejects "4.2V";
  // isfinite is for "nan" and "inf", which do parse.
  if (ec != std::errc() || ptr != end || text.empty() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string duration_text(std::chrono::nanoseconds duration) {
  const std::int64_t ns = duration.count() < 0 ? 0 : duration.count();
  struct Unit {
    std::int64_t size;
    int digits;
    const char* name;
  };
  static constexpr Unit kUnits[] = {
      {1'000'000'000, 9, "s"}, {1'000'000, 6, "ms"}, {1'000, 3, "\u00b5s"}};
  for (const Unit& unit : kUnits) {
    if (ns < unit.size) continue;
    const std::int64_t whole = ns / unit.size;
    const std::int64_t rest = ns % unit.size;
    if (rest == 0) return fmt::format("{}{}", whole, unit.name);
    // The padding keeps the place value: 2,030,000 ns leaves a rest of 30,000, padded to "030000"
    // and trimmed to "03". The rest is not 0 here, so trimming stops before the string is empty.
    std::string fraction = fmt::format("{:0{}}", rest, unit.digits);
    while (fraction.back() == '0') fraction.pop_back();
    return fmt::format("{}.{}{}", whole, fraction, unit.name);
  }
  return fmt::format("{}ns", ns);
}

}  // namespace quarvel::monitor::text_form
