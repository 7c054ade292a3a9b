/*
 * Exercises reading and clearing the boot counter over the switch's command line, with FakeSwitch
 * playing the other end. One test follows the counter through show, clear and show; another feeds
 * scripted replies to the parser; the last runs with no switch at all. The fake is created inside
 * the tests that need it, not in the fixture, so that the last case finds nothing to connect to.
 */
#include <gtest/gtest.h>

#include "fake_switch/fake_switch.hpp"
#include "switch_access/switch_access.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

namespace sa = switch_access;
using fake_switch::FakeSwitch;
using fake_switch::Match;
using fake_switch::SwitchState;

class BootCounterTest : public ::testing::Test {
 protected:
  testing::TempRoot root;  // first: the simulator's socket lives under it
};

TEST_F(BootCounterTest, ReadsAndClearsTheSwitchCounter) {
  FakeSwitch sw;
  // The largest 32-bit unsigned value, which a signed parse would refuse.
  sw.update([](SwitchState& s) { s.boot_counter = 4294967295u; });
  EXPECT_EQ(sa::boot_counter_show(), 4294967295u);

  ASSERT_TRUE(sa::boot_counter_clear());
  // Waits for the fake's state instead of assuming that it has changed by the time the clear call
  // returns.
  ASSERT_TRUE(sw.wait_for([](const SwitchState& s) { return s.boot_counter == 0; }));
  EXPECT_EQ(sa::boot_counter_show(), 0u);
  auto commands = sw.lines();
  std::erase(commands, "");  // the collecting reader's empty lines
  // The exact list also shows that no command was sent twice.
  EXPECT_EQ(commands, (std::vector<std::string>{"boot counter show", "boot counter clear",
                                                "boot counter show"}));
}

TEST_F(BootCounterTest, ReplyShapes) {
  struct Case {
    const char* reply;
    sa::Result<std::uint32_t> result;
  };
  auto error = [](const char* text) { return std::unexpected(sa::SwitchAccessError{text}); };
  // In the second row the key stands mid-line, the plus sign and trailing blank are accepted, and
  // the first match wins: 7, not 9. 4294967296 is one above the 32-bit maximum and must fail, not
  // wrap to 0.
  const Case cases[] = {
      {"zp8_bootcounter= 3\n", 3u},
      {"board: zp8_bootcounter=+7 \r\nzp8_bootcounter=9", 7u},
      {"zp8_bootcounter=x", error("unparseable counter value 'x': invalid digit found in string")},
      {"zp8_bootcounter=", error("unparseable counter value '': cannot parse integer from empty "
                                 "string")},
      {"zp8_bootcounter=-1",
       error("unparseable counter value '-1': invalid digit found in string")},
      {"zp8_bootcounter=4294967296",
       error("unparseable counter value '4294967296': number too large to fit in target type")},
      {"counter=3", error("no zp8_bootcounter= line in ICLI response")},
      // Only the first three reply lines count: the echo and two more.
      {"a\nb\nzp8_bootcounter=1", error("no zp8_bootcounter= line in ICLI response")},
  };
  FakeSwitch sw;
  for (const auto& c : cases) {
    // Drops the previous row's reply, leaving this row's as the only scripted answer.
    sw.clear_script();
    sw.script(Match::exact("boot counter show"), c.reply);
    EXPECT_EQ(sa::boot_counter_show(), c.result) << c.reply;
  }
}

TEST_F(BootCounterTest, UnreachableSwitch) {
  auto shown = sa::boot_counter_show();
  ASSERT_FALSE(shown);
  // Only the start of the text is compared; what follows it is left open.
  EXPECT_TRUE(shown.error().to_string().starts_with("ICLI dispatch failed: CouldntConnect"))
      << shown.error().to_string();
  auto cleared = sa::boot_counter_clear();
  ASSERT_FALSE(cleared);
  EXPECT_TRUE(cleared.error().to_string().starts_with("ICLI dispatch failed: "));
}

}  // namespace
}  // namespace quarvel
