#pragma once

#include <cstdint>

namespace quarvel::testing {

// A loopback port (TCP when `udp` is false) that was free a moment ago.
std::uint16_t free_loopback_port(bool udp = false);

}  // namespace quarvel::testing
