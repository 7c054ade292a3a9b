/*
 * Supplies the starting values of a watchdog entry, the test for a host text and the name of the
 * one-time bounce request file, with no state between them.
 */
#include "areas/ping_watchdog.hpp"

#include <algorithm>

namespace quarvel::ping_watchdog {

PingWatchdogConfig new_config(int32_t number) {
  PingWatchdogConfig c;
  c.conf_mark_no = number;
  c.port = 0;
  c.enable = true;
  c.notify_on_bounce = true;
  c.startup_delay = 300;
  c.ping_interval = 300;
  c.failure_threshold = 3;
  c.cut_power_for = 60;
  c.link = false;
  c.action = "BOUNCE POWER";
  return c;
}

namespace {

// Compares ASCII ranges directly, so the locale has no say and bytes of non-ASCII letters fail. An
// empty text passes, hence the separate empty checks in check_host.
bool made_of(std::string_view text, std::string_view others) {
  return std::ranges::all_of(text, [&](char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           others.find(ch) != std::string_view::npos;
  });
}

}  // namespace

bool check_host(std::string_view host) {
  if (host.empty() || host.starts_with('-')) return false;
  for (std::string_view scheme : {"http://", "https://"}) {
    if (host.starts_with(scheme)) {
      const std::string_view rest = host.substr(scheme.size());
      // The URL characters without quotes, "$", "`" and "\\".
      return !rest.empty() && !rest.starts_with('-') && made_of(rest, "-._~:/?#[]@!&()*+,;=%");
    }
  }
  // A name or an IPv4 address, else an IPv6 address.
  return made_of(host, "-._") || (host.find(':') != std::string_view::npos && made_of(host, ":."));
}

// Port 3 with link false gives "/tmp/ondemand_bounce_power_3".
std::string ondemand_bounce_path(std::int32_t port, bool link) {
  return std::string("/tmp/ondemand_bounce_") + (link ? "link" : "power") + "_" +
         std::to_string(port);
}

}  // namespace quarvel::ping_watchdog
