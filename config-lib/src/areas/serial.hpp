#pragma once

// Settings of the board's serial port (serialconfigs); nothing of it is applied over ICLI.

#include "tables/records.hpp"

namespace quarvel::serial {

SerialConfig default_config();

}  // namespace quarvel::serial
