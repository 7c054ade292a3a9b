#include "areas/location.hpp"

namespace quarvel::location {

LocationConfig default_config() { return LocationConfig{}; }

}  // namespace quarvel::location
