#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace quarvel::monitor {

struct DaemonSettings {
  // The syslog relay's UDP port on 127.0.0.1; QUARVEL_SYSLOG_PORT moves it (tests and
  // the demo run, which cannot bind 514).
  std::uint16_t syslog_port = 514;
};

// The settings from the environment, or why a value is not usable.
std::expected<DaemonSettings, std::string> settings_from_environment();

}  // namespace quarvel::monitor
