#pragma once

// The switch's location (locationconfigs); nothing of it is applied over ICLI.

#include "tables/records.hpp"

namespace quarvel::location {

// Empty name and coordinates.
LocationConfig default_config();

}  // namespace quarvel::location
