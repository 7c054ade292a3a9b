/*
 * Builds the daemon's settings from defaults, overridden by the environment; an unset or empty
 * variable keeps the default.
 */
#include "daemon/settings.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace quarvel::monitor {

std::expected<DaemonSettings, std::string> settings_from_environment() {
  DaemonSettings settings;
  if (const char* port = std::getenv("QUARVEL_SYSLOG_PORT"); port != nullptr && *port != '\0') {
    const std::string_view text(port);
    std::uint16_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Refuses "65536" as out of range, "514x" because parsing stops before the end, and "0".
    if (ec != std::errc() || ptr != text.data() + text.size() || value == 0) {
      return std::unexpected("QUARVEL_SYSLOG_PORT is not a port number: " + std::string(text));
    }
    settings.syslog_port = value;
  }
  return settings;
}

}  // namespace quarvel::monitor
