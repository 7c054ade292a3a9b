/*
 * Checks how storm limits and loop protection become switch commands. A row gives one main block
 * with a line per traffic kind and one for loop protection; when that is on, a four-line block
 * follows for each port. Limits are texts such as 10K, so parsing is tested twice: in the check,
 * which refuses bad input, and in the builder, which leaves out a stored limit it cannot read. The
 * database test adds the choice of row and the source of the port list.
 */
#include <gtest/gtest.h>

#include "area_db_test.hpp"
#include "areas/storm_control.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

StormControlConfig storm(std::string broadcast, std::string multicast, std::string unicast,
                         bool loop_protection = false) {
  auto c = storm_control::default_config();
  c.broadcast = std::move(broadcast);
  c.multicast = std::move(multicast);
  c.unicast = std::move(unicast);
  c.loop_protection = loop_protection;
  return c;
}

TEST(AreaStormControlTest, Default) {
  StormControlConfig expected;
  expected.broadcast = expected.multicast = expected.unicast = "NONE";
  expected.pause_frame = true;
  EXPECT_EQ(storm_control::default_config(), expected);
}

TEST(AreaStormControlTest, MainBlock) {
  // K means 1024, so 10K becomes 10 * 1024 = 10240. NONE is turned into an explicit "no" line,
  // which removes a limit set earlier.
  EXPECT_EQ(storm_control::icli_lines(storm("10K", "NONE", "NONE"), {}),
            (IcliLines{"conf t", "qos storm broadcast 10240", "no qos storm multicast",
                       "no qos storm unicast", "no loop-protect", "end"}));
  // A port is passed in, but with loop protection off it gets no block. 1024K is 1024 * 1024 =
  // 1048576.
  EXPECT_EQ(storm_control::icli_lines(storm("NONE", "1", "1024K"), {"int GigabitEthernet 1/1"}),
            (IcliLines{"conf t", "no qos storm broadcast", "qos storm multicast 1",
                       "qos storm unicast 1048576", "no loop-protect", "end"}));
}

TEST(AreaStormControlTest, LoopProtectionAddsOneBlockPerPort) {
  std::vector<std::string> ports;
  for (int p = 1; p <= 14; ++p) ports.push_back("int GigabitEthernet 1/" + std::to_string(p));
  const auto lines = storm_control::icli_lines(storm("NONE", "NONE", "NONE", true), ports);
  ASSERT_EQ(lines.size(), 6u + 14u * 4u);
  EXPECT_EQ(lines[4], "loop-protect");
  for (std::size_t p = 0; p < 14; ++p) {
    // The main block fills indexes 0 to 5, so port p starts at 6 + 4 * p: the first port has 6 to
    // 9, the last 58 to 61.
    const IcliLines block(lines.begin() + 6 + 4 * p, lines.begin() + 10 + 4 * p);
    EXPECT_EQ(block, (IcliLines{"conf t", ports[p], "loop-protect action shutdown log", "end"}));
  }
}

// A limit that is not a size never becomes "qos storm ... 0", which would drop all
// traffic of that kind: it is left out and logged.
TEST(AreaStormControlTest, UnparsableLimitIsLeftOut) {
  testing::TempRoot root;
  // Only the three limit lines go missing; the rest of the block is still sent. "None" fails
  // because NONE must be in capitals.
  EXPECT_EQ(storm_control::icli_lines(storm("lots", "None", "-5"), {}),
            (IcliLines{"conf t", "no loop-protect", "end"}));
  EXPECT_EQ(root.switch_log_entries(),
            (std::vector<std::string>{
                "APPLY STORMCONTROL left out the broadcast limit: \"lots\" is not a size",
                "APPLY STORMCONTROL left out the multicast limit: \"None\" is not a size",
                "APPLY STORMCONTROL left out the unicast limit: \"-5\" is not a size"}));
}

TEST(AreaStormControlTest, LimitCheck) {
  // Suffixes may be in lower case, unlike NONE.
  for (const char* good : {"NONE", "1", "512", "1K", "1024K", "2m", "1G"}) {
    EXPECT_TRUE(storm_control::check_limit(good)) << good;
  }
  // The large numbers must be caught before multiplying. The last one is 2^44 + 1 megabytes, or
  // 2^64 + 2^20 bytes, which would wrap to 1M in 64 bits.
  for (const char* bad :
       {"", "none", "None", "0", "0K", "-1", "1.5K", " 10K", "K", "10K\n", "9223372036854775807K",
        // 2^34 + 1 gigabytes: 2^64 + 2^30 bytes, which wraps to 1G
        "17179869185G", "17592186044417M"}) {
    auto r = storm_control::check_limit(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().to_string(),
              "Storm control limit must be NONE or a number above 0 with an optional K, M or G "
              "suffix");
  }
}

class AreaStormControlDbTest : public testing::AreaDbTest {};

TEST_F(AreaStormControlDbTest, LoopProtectionCoversThePortsTheSwitchKnows) {
  EXPECT_TRUE(storm_control::apply_icli(db, true).empty());
  add_copper_ports(14);
  // This port has a staged row only and gets no block: the count below stays at 14.
  add(port::new_config(15), false);
  add(storm_control::default_config(), true);
  EXPECT_EQ(storm_control::apply_icli(db, true).size(), 6u);
  EXPECT_TRUE(storm_control::apply_icli(db, false).empty());

  add(storm("NONE", "NONE", "NONE", true), false);
  const auto lines = storm_control::apply_icli(db, false);
  ASSERT_EQ(lines.size(), 6u + 14u * 4u);
  // Index 6 is the "conf t" of the first block and 7 its port line. Of 62 lines the last block
  // starts at 58, so its port line is 59, third from the end.
  EXPECT_EQ(lines[7], copper(1));
  EXPECT_EQ(lines[lines.size() - 3], copper(14));
}

}  // namespace
}  // namespace quarvel
