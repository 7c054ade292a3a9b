/*
 * Builds the starting entry of a ping watchdog, enabled and on port 0; members not assigned keep
 * the record's own defaults.
 */
#include "configs/ping_watchdog.hpp"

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

}  // namespace quarvel::ping_watchdog
