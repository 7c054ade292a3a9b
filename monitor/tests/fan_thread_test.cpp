/*
 * Tests fan control at three depths: the temperature bands, the sorting of fans into kinds by
 * their measured speeds, and whole passes of the fan thread's body against the simulated switch. A
 * pass test puts a status file in place, runs one pass on the test's own thread and compares the
 * fan commands that reached the simulator. During detection the body waits, and the wait hook
 * writes the status file from the simulator's current mode and duty, so no statistics thread is
 * needed. The body remembers level, duty and stall count between passes, so the order of passes
 * within a test matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "areas/service_flags.hpp"
#include "fake_switch/fake_switch.hpp"
#include "fans/fan_controller.hpp"
#include "monitor_fixture.hpp"
#include "stats/status_feed.hpp"
#include "stats/status_files.hpp"
#include "status_readers/db_status_inputs.hpp"
#include "threads/fan_thread.hpp"

namespace quarvel::testing {
namespace {

using Lines = std::vector<std::string>;
using monitor::FanType;

TEST(FanController, BandsHoldUntilTheyFallByTheHysteresis) {
  // The built-in new-fan section: 50, 60, 70 and a hysteresis of 5.
  const monitor::FanController controller(switch_access::FanProfile{}, 2);
  struct Case {
    int current, temp, level;
  };
  // A level is entered at its threshold but left only below the threshold minus 5. From level 2
  // (60), 58 holds because it is not under 55, while 54 drops to level 1, entered at 50. From
  // level 3, 64 is under 65 and lands on 2; 75 from level 0 goes straight to 3.
  for (const Case& c : std::vector<Case>{{0, 62, 2},
                                         {2, 58, 2},
                                         {2, 54, 1},
                                         {0, 49, 0},
                                         {1, 46, 1},
                                         {1, 44, 0},
                                         {3, 66, 3},
                                         {3, 64, 2},
                                         {0, 75, 3}}) {
    EXPECT_EQ(controller.board_level(c.current, c.temp), c.level) << c.current << " " << c.temp;
  }
  EXPECT_EQ(controller.level(2).name, "Medium");
  EXPECT_EQ(controller.level(2).duty, 225);
  // The converter has no Low band: 70 and 90 with a hysteresis of 5.
  EXPECT_EQ(controller.dcdc_level(0, 69), 0);
  // 70 goes from 0 directly to 2. Level 3 holds down to 85, so 86 keeps it; level 2 holds down to
  // 65, so 64 falls all the way to 0.
  EXPECT_EQ(controller.dcdc_level(0, 70), 2);
  EXPECT_EQ(controller.dcdc_level(3, 86), 3);
  EXPECT_EQ(controller.dcdc_level(2, 64), 0);
}

TEST(FanController, Classify) {
  struct Case {
    std::vector<std::int32_t> a, b;
    FanType overall;
    std::vector<FanType> per_fan;
  };
  // A fan turning only in `a` is New; one that turns in `b` is Leg, even if it turns in `a` too.
  // 90 does not count as turning, and 20,000 is not accepted as a speed. A single Unknown fan
  // makes the overall result Unknown, while New beside Leg gives Mixed.
  const std::vector<Case> cases = {
      {{3000, 3000}, {0, 0}, FanType::New, {FanType::New, FanType::New}},
      {{0, 0}, {2400, 20'000}, FanType::Unknown, {FanType::Leg, FanType::Unknown}},
      {{3000, 0}, {0, 2400}, FanType::Mixed, {FanType::New, FanType::Leg}},
      {{3000, 90}, {3000, 2400}, FanType::Leg, {FanType::Leg, FanType::Leg}},
  };
  for (const auto& c : cases) {
    std::vector<FanType> per_fan;
    EXPECT_EQ(monitor::classify(c.a, c.b, 2, per_fan), c.overall);
    EXPECT_EQ(per_fan, c.per_fan);
  }
}

// The defaults cause no action by themselves: 41 is below the first band at 50 and both fans turn,
// so a test names just what it varies.
struct Reading {
  std::string board = "41";
  std::vector<std::string> fans = {"3000", "3000"};
};

class FanThreadTest : public ::testing::Test {
 protected:
  // Builds a fresh body, so a second call in one test starts without a remembered fan type or
  // duty, while the simulator, files and log carry on.
  void start() {
    monitor::fan_thread::Options options;
    // Each second of waiting the "statistics thread" writes what the fans do now.
    options.wait_second = [this](const std::stop_token&) {
      // Detection sets a mode and a duty, waits, then reads speeds; this write makes the
      // simulator's response visible to it.
      write_from_switch();
      return false;
    };
    h.start(monitor::fan_thread::spec(options));
  }

  void write_status(const Reading& reading) {
    status::DbStatusInputs inputs(*m.db);
    StatusDataJson status = StatusDataJson::with_defaults(inputs);
    status.board_temp = reading.board;
    status.cpu_temp = "48";
    status.phy1_temp = status.phy2_temp = status.phy3_temp = "55";
    status.board_temp_2 = "39";
    status.fan_speeds = reading.fans;
    bidir_data::write_status_30sec(status);
  }

  void write_from_switch() {
    const auto state = sw.snapshot();
    Reading reading;
    reading.fans.clear();
    for (auto kind : state.fan_kinds) {
      // A fan turns only under its own PWM mode, which is what lets detection tell a mixed pair
      // apart.
      const bool turns = (kind == fake_switch::FanKind::New && state.fan_mode == "new") ||
                         (kind == fake_switch::FanKind::Legacy && state.fan_mode == "legacy");
      // The product comes first: in whole numbers, duty / 255 would be 0 for a duty such as 150.
      reading.fans.push_back(std::to_string(turns ? state.fan_full_rpm * state.fan_duty / 255 : 0));
    }
    write_status(reading);
  }

  // The fan lines of one pass over a fresh status file.
  Lines pass(const std::optional<Reading>& reading) {
    // With nullopt the last status file stays in place, so a test can present an old or hand-made
    // one.
    if (reading) write_status(*reading);
    // The transcript keeps growing during a test; this count marks where the pass's own commands
    // begin.
    const std::size_t before = sw.lines().size();
    h.body->pass();
    const Lines all = sw.lines();
    Lines fans;
    for (auto line = all.begin() + static_cast<long>(before); line != all.end(); ++line) {
      if (line->starts_with("fans")) fans.push_back(*line);
    }
    return fans;
  }

  MonitorRoot m;
  fake_switch::FakeSwitch sw;
  BodyHarness h;
};

TEST_F(FanThreadTest, LevelsStallsAndReadingsThatAreNotReal) {
  // The first line is the overall type, then one line per fan. With this file present the first
  // pass skips detection.
  m.root.write_file("/switch/fan_test_results", "NEW\nNEW\nNEW\n");
  start();
  EXPECT_EQ(pass(Reading{}), (Lines{"fans init new", "fans set 0"}));
  EXPECT_EQ(m.log_count("QUARVEL-FANS Fan type from saved test: NEW"), 1);
  // Leaving duty 0 sends 255 before the level's own 225; the later step down to 150 sends the new
  // duty alone.
  EXPECT_EQ(pass(Reading{"62"}), (Lines{"fans set 255", "fans set 225"}));  // Medium
  EXPECT_EQ(pass(Reading{"58"}), Lines{});
  EXPECT_EQ(pass(Reading{"54"}), Lines{"fans set 150"});  // Low

  // Fan 2 stands still: the 61st pass without a duty change reports it.
  for (int i = 1; i <= 60; ++i) ASSERT_EQ(pass(Reading{"54", {"3000", "0"}}), Lines{}) << i;
  EXPECT_EQ(m.log_count("QUARVEL-FANS Fan 2 failing"), 0);
  // A failed device query's substitute (every temperature and speed 0) and a file that is
  // no longer replaced change no level and count no stall.
  status::DbStatusInputs inputs(*m.db);
  StatusDataJson substitute = StatusDataJson::with_defaults(inputs);
  substitute.board_temp = substitute.cpu_temp = "0";
  substitute.phy1_temp = substitute.phy2_temp = substitute.phy3_temp = "0";
  substitute.fan_speeds = {"0", "0"};
  // Taken as real, 0 degrees would end the Low level and send "fans set 0". The device_substituted
  // check confirms that the hand-made status is one the daemon recognises as a substitute.
  for (int i = 0; i < 5; ++i) {
    bidir_data::write_status_30sec(substitute);
    EXPECT_TRUE(monitor::device_substituted(substitute));
    EXPECT_EQ(pass(std::nullopt), Lines{});
  }
  // The stall count stands at 60, so the first read of this file reports the fan; the later reads
  // do not repeat the message.
  write_status(Reading{"54", {"3000", "0"}});
  for (int i = 0; i < 10; ++i) EXPECT_EQ(pass(std::nullopt), Lines{});
  EXPECT_EQ(m.log_count("QUARVEL-FANS Fan 2 failing"), 1);  // 5 fresh reads of that file
  EXPECT_EQ(pass(Reading{"54", {"3000", "1200"}}), Lines{});
  EXPECT_EQ(m.log_count("QUARVEL-FANS Fan 2 restored"), 1);
  EXPECT_EQ(m.log_count("QUARVEL-FANS Fan 1 failing"), 0);
}

TEST_F(FanThreadTest, DetectionRecordsTheFittedKinds) {
  struct Case {
    std::vector<fake_switch::FanKind> kinds;
    std::string file;
    Lines after;  // the PWM init and the first duty
  };
  using fake_switch::FanKind;
  const std::vector<Case> cases = {
      {{FanKind::New, FanKind::New}, "NEW\nNEW\nNEW\n", {"fans init new", "fans set 0"}},
      {{FanKind::New, FanKind::Legacy}, "MIXED\nNEW\nLEG\n", {"fans init legacy", "fans set 0"}},
  };
  // Removing the saved result forces detection: each mode is tried at 255 and 150, with duty 0
  // before the change of mode. A mixed pair is then run in legacy mode.
  for (const auto& c : cases) {
    sw.update([&](fake_switch::SwitchState& s) { s.fan_kinds = c.kinds; });
    m.root.remove("/switch/fan_test_results");
    start();
    Lines expected = {"fans init new",    "fans set 255", "fans set 150", "fans set 0",
                      "fans init legacy", "fans set 255", "fans set 150"};
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(pass(std::nullopt), expected);
    EXPECT_EQ(m.root.read_file("/switch/fan_test_results"), c.file);
  }
  EXPECT_EQ(m.log_count("QUARVEL-FANS Fan test complete: NEW fans"), 1);
  EXPECT_EQ(m.log_count("QUARVEL-FANS Fan 2: 25kHz=0rpm 100Hz=3529rpm -> LEG"), 1);
  // Mixed fans run full or off by the board temperature alone.
  EXPECT_EQ(pass(Reading{"50"}), (Lines{"fans set 255", "fans set 255"}));
  // Still the mixed body of the last case: on at 50, it stays on at 36 and goes off at 35.
  EXPECT_EQ(pass(Reading{"36"}), Lines{});
  EXPECT_EQ(pass(Reading{"35"}), Lines{"fans set 0"});
}

TEST_F(FanThreadTest, TheReRunRequest) {
  m.root.write_file("/switch/fan_test_results", "NEW\nNEW\nNEW\n");
  start();
  pass(Reading{});
  ASSERT_TRUE(service_flags::set_service(*m.db, "fans", false).has_value());
  m.root.write_file("/tmp/rerunfantest", "");
  // The request is used up even while the service is off, so it cannot start a test later, and the
  // saved result survives.
  EXPECT_EQ(pass(Reading{}), Lines{});
  EXPECT_FALSE(m.root.exists("/tmp/rerunfantest"));
  EXPECT_TRUE(m.root.exists("/switch/fan_test_results"));
  EXPECT_EQ(m.log_count("QUARVEL-FANS Fan test requested but the fans service is disabled "
                        "\u2014 ignored"),
            1);

  // Back on: the duty is sent again; then a request runs the test again.
  ASSERT_TRUE(service_flags::set_service(*m.db, "fans", true).has_value());
  // No init line appears: the fan type was kept and the ignored request left nothing behind.
  EXPECT_EQ(pass(Reading{}), Lines{"fans set 0"});
  m.root.write_file("/tmp/rerunfantest", "");
  const Lines again = pass(std::nullopt);
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again.front(), "fans init new");
  EXPECT_EQ(m.log_count("QUARVEL-FANS Fan test requested from the webUI \u2014 re-running "
                        "detection"),
            1);
  // Just one run: the start used the saved result and the first request was ignored.
  EXPECT_EQ(m.log_count("QUARVEL-FANS Running fan legacy/new detection test"), 1);
}

}  // namespace
}  // namespace quarvel::testing
