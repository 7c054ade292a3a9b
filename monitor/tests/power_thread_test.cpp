#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "areas/port.hpp"
#include "fake_switch/fake_switch.hpp"
#include "monitor_fixture.hpp"
#include "stats/status_files.hpp"
#include "status_readers/db_status_inputs.hpp"
#include "threads/power_thread.hpp"

namespace quarvel::testing {
namespace {

using Lines = std::vector<std::string>;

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
  BodyHarness h;
};

TEST_F(PowerThreadTest, HysteresisPerPortWithRestoreRetriedAndFixedModeWords) {
  add_port(3, "48V", 44, 48);
  add_port(4, "24vh", 44, 48);
  add_port(5, "OFF", 44, 48);
  add_port(6, "48V; reload cold", 44, 48);
  add_port(7, "48V", 0, 48);  // shedding off for the port
  h.start(monitor::power_thread::spec());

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
  h.start(monitor::power_thread::spec());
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

}  // namespace
}  // namespace quarvel::testing
