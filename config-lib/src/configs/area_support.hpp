#pragma once

// Small pieces the configuration areas' line builders share.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel::area_support {

// The interface line of a port ("int GigabitEthernet 1/3"); none for a port the
// switch does not know (no applied row), so a builder sends nothing for it.
using PortNamer = std::function<std::optional<std::string>(int32_t port)>;

// The pieces between the separators, empty pieces kept: "1,,2" gives three.
std::vector<std::string_view> split(std::string_view text, char separator);

std::string ascii_lower(std::string_view text);

// True when `value` may go into an ICLI line. A value with a control character would
// start a line of its own on the switch: it is refused and the refusal goes to the
// switch log under `tag`, naming `what` but never the value, which may be a secret.
bool line_safe(std::string_view tag, std::string_view what, std::string_view value);

// Writes one event to the switch log; a log that cannot be written is passed over,
// a builder has nobody to report it to.
void log_apply_event(std::string_view tag, std::string_view message);

}  // namespace quarvel::area_support
