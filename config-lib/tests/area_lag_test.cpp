#include <gtest/gtest.h>

#include "configs/lag.hpp"

namespace quarvel {
namespace {

TEST(AreaLagTest, ModeLine) {
  const struct {
    LagConfig config;
    const char* line;
  } cases[] = {
      {{.source_destination_ip = true}, "aggregation mode  ip"},
      {{.destination_mac = true,
        .source_mac = true,
        .source_destination_ip = true,
        .source_destination_port = true},
       "aggregation mode  dmac smac ip port"},
      {{}, "aggregation mode "},
      {{.source_mac = true, .source_destination_port = true}, "aggregation mode  smac port"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lag::icli_lines(c.config), (IcliLines{"conf t", c.line, "end"}));
  }
}

TEST(AreaLagTest, RoleAndTimeoutChecks) {
  for (const char* good : {"ACTIVE", "passive", "Static"}) EXPECT_TRUE(lag::check_role(good));
  for (const char* bad : {"", "ACTIVE ", "on", "ACTIVE\n", "active\rlacp"}) {
    auto r = lag::check_role(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().to_string(), "Choose between <active, passive, static>");
  }
  for (const char* good : {"FAST", "slow"}) EXPECT_TRUE(lag::check_timeout(good));
  for (const char* bad : {"", "fast\n", "medium"}) {
    auto r = lag::check_timeout(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().to_string(), "Choose between <fast,slow>");
  }
}

}  // namespace
}  // namespace quarvel
