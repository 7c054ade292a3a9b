#pragma once

// The switch's location (locationconfigs); nothing of it is applied over ICLI.

#include <string_view>

#include "tables/records.hpp"

namespace quarvel::location {

// Empty name and coordinates.
LocationConfig default_config();

// A coordinate as the location commands take it: a decimal number whose size is below
// `limit` (column_rules::kLatitudeLimit, kLongitudeLimit).
bool is_coordinate(std::string_view text, float limit);

}  // namespace quarvel::location
