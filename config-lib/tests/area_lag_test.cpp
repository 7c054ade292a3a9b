/*
 * Checks the single aggregation-mode command, first built straight from structs and then from
 * database rows, where the flag given to apply_icli selects the applied row (true) or the staged
 * one (false).
 */
#include <gtest/gtest.h>

#include "area_db_test.hpp"
#include "areas/lag.hpp"

namespace quarvel {
namespace {

TEST(AreaLagTest, ModeLine) {
  // Words come in the order dmac, smac, ip, port, each with a blank before it. The fixed text
  // already ends in a blank, hence two blanks before the first word.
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

class AreaLagDbTest : public testing::AreaDbTest {};

TEST_F(AreaLagDbTest, StagedOrAppliedRow) {
  EXPECT_TRUE(lag::apply_icli(db, true).empty());
  add(LagConfig{.source_destination_ip = true}, true);
  EXPECT_EQ(lag::apply_icli(db, true), (IcliLines{"conf t", "aggregation mode  ip", "end"}));
  EXPECT_TRUE(lag::apply_icli(db, false).empty());
  add(LagConfig{.destination_mac = true}, false);
  EXPECT_EQ(lag::apply_icli(db, false), (IcliLines{"conf t", "aggregation mode  dmac", "end"}));
}

}  // namespace
}  // namespace quarvel
