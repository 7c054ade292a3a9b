/*
 * Supplies the blank location record and a range test for coordinate text.
 */
#include "areas/location.hpp"

#include <cmath>

#include "text/values.hpp"

namespace quarvel::location {

LocationConfig default_config() { return LocationConfig{}; }

bool is_coordinate(std::string_view text, float limit) {
  const auto value = helpers::parse_float(text);
  // With limit 90, "-89.5" passes and "90" fails.
  return value && std::isfinite(*value) && std::fabs(*value) < limit;
}

}  // namespace quarvel::location
