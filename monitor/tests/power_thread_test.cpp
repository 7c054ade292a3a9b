#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "areas/port.hpp"
#include "fake_switch/fake_switch.hpp"
#include "monitor_fixture.hpp"
#include "stats/status_files.hpp"
#include "status_readers/db_status_inputs.hpp"
#include "threads/poe_thread.hpp"
#include "threads/power_thread.hpp"

namespace quarvel::testing {
namespace {

using Lines = std::vector<std::string>;
using monitor::PortActionMap;
using monitor::WatchdogAction;

class PowerThreadTest : public ::testing::Test {
 protected:
  void add_port(int number, std::string mode, int down, int up) {
    PortConfig row = port::new_config(number);
    row.poe = std::move(mode);
    row.shutdown_voltage = down;
    row.restart_voltage = up;
    m.add_applied(row);
  }

  // Writes a fresh status file with the input voltage (nothing: no member) and runs
  // `passes` passes; gives the PoE lines they sent.
  Lines run(std::optional<std::string> voltage, int passes, bool rewrite = true) {
    const std::size_t before = sw.lines().size();
    for (int i = 0; i < passes; ++i) {
      if (rewrite || i == 0) {
        status::DbStatusInputs inputs(*m.db);
        StatusDataJson status = StatusDataJson::with_defaults(inputs);
        status.dcdc_input_voltage = voltage;
        bidir_data::write_status_30sec(status);
      }
      h.body->pass();
    }
    const Lines all = sw.lines();
    Lines poe;
    for (auto line = all.begin() + static_cast<long>(before); line != all.end(); ++line) {
      if (line->starts_with("set poe")) poe.push_back(*line);
    }
    return poe;
  }

  long log_starting(std::string_view start) const {
    long n = 0;
    for (const auto& entry : m.root.switch_log_entries()) n += entry.starts_with(start) ? 1 : 0;
    return n;
  }

  MonitorRoot m{"ZP8-14-600-DC"};
  fake_switch::FakeSwitch sw;
  std::shared_ptr<monitor::ShedPorts> shed = std::make_shared<monitor::ShedPorts>();
  BodyHarness h;
};

TEST_F(PowerThreadTest, HysteresisPerPortWithRestoreRetriedAndFixedModeWords) {
  add_port(3, "48V", 44, 48);
  add_port(4, "24vh", 44, 48);
  add_port(5, "OFF", 44, 48);
  add_port(6, "48V; reload cold", 44, 48);
  add_port(7, "48V", 0, 48);  // shedding off for the port
  h.start(monitor::power_thread::spec(shed));

  EXPECT_EQ(run("43.9", 9), Lines{});
  EXPECT_EQ(run("44.0", 1), Lines{});
  EXPECT_EQ(run("43.9", 10),
            (Lines{"set poe mosfets off 3", "set poe mosfets off 4", "set poe mosfets off 6"}));
  EXPECT_EQ(m.log_count("QUARVEL-POWER Port 3: input 43.9V below Power Down 44V for 10s \u2014 "
                        "disabling PoE"),
            1);
  EXPECT_EQ(m.log_count("QUARVEL-POWER Port 3: PoE disabled"), 1);
  EXPECT_EQ(run("46", 30), Lines{});

  // The restore fails on the tenth pass at 48 V and is tried again on the next.
  sw.remove_socket();
  EXPECT_EQ(run("48.0", 10), Lines{});
  EXPECT_EQ(log_starting("QUARVEL-POWER Port 3: restore (48V) failed: "), 1);
  sw.accept_connections();
  EXPECT_EQ(run("48.0", 1),
            (Lines{"set poe mosfets 48V 3", "set poe mosfets 24V 4", "set poe mosfets off 6"}));
  EXPECT_EQ(m.log_count("QUARVEL-POWER Port 3: input 48.0V at/above Power Up 48V for 10s \u2014 "
                        "restoring PoE (48V)"),
            1);
  EXPECT_EQ(m.log_count("QUARVEL-POWER Port 4: PoE restored (24V)"), 1);
  EXPECT_EQ(run("48.0", 3), Lines{});

  // Thresholds turned off while shed: given back on the next pass.
  EXPECT_EQ(run("40", 10),
            (Lines{"set poe mosfets off 3", "set poe mosfets off 4", "set poe mosfets off 6"}));
  add_port(3, "48V", 0, 0);
  EXPECT_EQ(run("40", 1), Lines{"set poe mosfets 48V 3"});
}

TEST_F(PowerThreadTest, NoUsableOrNoFreshVoltageChangesNothing) {
  add_port(2, "48V", 44, 48);
  h.start(monitor::power_thread::spec(shed));
  for (std::optional<std::string> voltage :
       {std::optional<std::string>{}, {"0"}, {"abc"}, {"-45"}, {"43.9V"}}) {
    EXPECT_EQ(run(voltage, 12), Lines{}) << voltage.value_or("absent");
  }
  // A file the statistics thread stopped replacing: only its first passes count.
  EXPECT_EQ(run("43.9", 12, false), Lines{});
  EXPECT_EQ(m.log_count("QUARVEL-POWER status file not updated lately; shedding holds until it is"),
            1);
  EXPECT_EQ(run("43.9", 10), Lines{"set poe mosfets off 2"});
}

// DC model, input below port 3's shutdown voltage: once the port is shed, neither the end of
// an on-demand bounce or of a watchdog's bounce, an Enable Power nor a mode change powers
// it; the power thread's restore does, in the port's mode by then.
TEST_F(PowerThreadTest, AShedPortIsPoweredOnlyByTheRestore) {
  add_port(3, "48V", 44, 48);
  h.start(monitor::power_thread::spec(shed));
  auto channel = std::make_shared<monitor::ActionChannel>();
  BodyHarness poe;
  poe.start(monitor::poe_thread::spec(channel, shed));
  poe.body->pass();
  ASSERT_TRUE(sw.wait_for_lines(24));  // every port's mode lines

  constexpr auto kNone = WatchdogAction::None;
  constexpr auto kDisable = WatchdogAction::DisablePower;
  constexpr auto kBounce = WatchdogAction::BouncePower;
  struct Step {
    const char* mode;                    // the port's new mode before the step, if any
    std::optional<std::string> voltage;  // ten power passes at this input, else a PoE pass
    PortActionMap actions;               // the PoE pass's map
    Lines lines;
  };
  const std::vector<Step> steps = {
      {nullptr, "43.9", {}, {"set poe mosfets off 3"}},
      {nullptr, {}, {{3, kNone}}, {}},
      {nullptr, {}, {{3, kDisable}}, {"set poe mosfets off 3"}},
      {nullptr, {}, {{3, kDisable}}, {}},
      {nullptr, {}, {{3, kNone}}, {}},                            // the on-demand bounce ends
      {nullptr, {}, {{3, kDisable}}, {"set poe mosfets off 3"}},  // a scheduled bounce
      {nullptr, {}, {{3, WatchdogAction::EnablePower}}, {}},
      {nullptr, {}, {{3, kBounce}}, {"set poe mosfets off 3"}},  // a watchdog's bounce
      {nullptr, {}, {{3, kBounce}}, {}},
      {"24V", {}, {}, {"set poe leds 24V 3"}},
      {nullptr, {}, {{3, kNone}}, {}},
      {nullptr, "46", {}, {}},
      {nullptr, "48.0", {}, {"set poe mosfets 24V 3"}},
      {nullptr, {}, {{3, kBounce}}, {"set poe mosfets off 3"}},
      {nullptr, {}, {{3, kBounce}}, {"set poe mosfets 24V 3"}},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& step = steps[i];
    if (step.mode != nullptr) add_port(3, step.mode, 44, 48);
    if (step.voltage) {
      EXPECT_EQ(run(step.voltage, 10), step.lines) << "step " << i + 1;
      // The last session's close ("exit") is recorded before the PoE pass looks.
      ASSERT_TRUE(sw.wait_for([](const auto& s) { return s.open_connections == 0; }));
      continue;
    }
    if (!step.actions.empty()) channel->send(step.actions, {});
    const std::size_t before = sw.lines().size();
    poe.body->pass();
    ASSERT_TRUE(sw.wait_for_lines(before + step.lines.size()));
    const Lines all = sw.lines();
    EXPECT_EQ(Lines(all.begin() + static_cast<long>(before), all.end()), step.lines)
        << "step " << i + 1;
  }
  EXPECT_EQ(sw.snapshot().ports[2].poe, "24V");
}

}  // namespace
}  // namespace quarvel::testing
