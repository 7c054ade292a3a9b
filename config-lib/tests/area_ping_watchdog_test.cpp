/*
 * Pins the defaults of a new ping watchdog entry by comparing whole structs, so fields not
 * assigned here must keep the struct's own initial values.
 */
#include <gtest/gtest.h>

#include "areas/ping_watchdog.hpp"

namespace quarvel {
namespace {

TEST(AreaPingWatchdogTest, NewEntry) {
  PingWatchdogConfig expected;
  expected.conf_mark_no = 2;
  expected.enable = true;
  expected.notify_on_bounce = true;
  expected.startup_delay = 300;
  expected.ping_interval = 300;
  expected.failure_threshold = 3;
  expected.cut_power_for = 60;
  expected.action = "BOUNCE POWER";
  EXPECT_EQ(ping_watchdog::new_config(2), expected);
}

}  // namespace
}  // namespace quarvel
