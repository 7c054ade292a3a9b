#pragma once

// The starting rows of the tables whose area has no default record of its own: what the
// set-up writes into an empty database, and what the web side shows and resets to.

#include "tables/records.hpp"

namespace quarvel::webconfig {

inline SyslogConfig syslog_default() { return SyslogConfig{.port = "514", .buffer_size = 128}; }
inline SMTPConfig smtp_default() { return SMTPConfig{.port = 25}; }
inline WebServerConfig webserver_default() {
  return WebServerConfig{.https_enable = true, .https_port = 443, .http_port = 80};
}
inline LagConfig lag_default() { return LagConfig{.source_destination_ip = true}; }
inline DiscoveryConfig discovery_default() { return DiscoveryConfig{.broadcast = true}; }
inline PowerConfig power_default() {
  return PowerConfig{.hibernate_voltage = 9, .wakeup_voltage = 10, .warning_voltage = 11};
}

}  // namespace quarvel::webconfig
