/*
 * Runs the statistics worker's body pass by pass on the test's own thread, against a fake switch,
 * a test file root and two fake clocks, then checks the JSON files and the timing report written
 * under /tmp. start() builds the body from the worker spec; after it a test changes the switch's
 * state and calls body->pass() in turn. Files that starting itself reacts to have to be written
 * before start(). Because the test decides when a pass runs and how far the clock moves, sample
 * numbers, averages and intervals come out exact.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "areas/port.hpp"
#include "daemon/repeat_limiter.hpp"
#include "fake_switch/fake_switch.hpp"
#include "json/codec.hpp"
#include "monitor_fixture.hpp"
#include "platform/platform.hpp"
#include "status/status_records.hpp"
#include "status_readers/db_status_inputs.hpp"
#include "status_readers/status_files.hpp"
#include "threads/stats_thread.hpp"

namespace quarvel::testing {
namespace {

using namespace std::chrono_literals;
using Mark = std::chrono::steady_clock::time_point;

// Moves only when told, or by `step` at every reading.
class FakeMonotonic final : public monitor::stats_thread::MonotonicClock {
 public:
  // Adds the step before returning, so with a step of 250 µs two readings in a row differ by
  // exactly 250 µs, and elapsed time counts the readings taken. at_ is mutable because this const
  // call moves it.
  Mark now() const override { return at_ += step; }
  void advance(std::chrono::nanoseconds by) { at_ += by; }
  std::chrono::nanoseconds step{0};

 private:
  mutable Mark at_{};
};

class FixedWall final : public platform::Clock {
 public:
  std::chrono::system_clock::time_point now() const override {
    // A fixed moment outside daylight saving time in New York, so the expected offset is -5 hours,
    // or -18000 s, on whatever day the tests run.
    return std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
  }
};

fake_switch::Options dc_switch() {
  fake_switch::Options options;
  options.model_kind = 2;  // 14 ports with a smart DC/DC converter
  return options;
}

// The statistics thread's body on the test's thread: passes run when the test says.
class StatsThreadTest : public ::testing::Test {
 protected:
  StatsThreadTest() : m("ZP8-14-600-DC"), sw(dc_switch()) {
    m.root.write_file("/tmp/switch_mac", "02:5A:7C:00:00:01\n");
    m.root.write_file("/tmp/switch_boardrev", "C");
    // Only four converter readings are set. 52.0 V times 0.77 A is about 40 W of output, the load
    // behind the expected efficiency of 90. Of the readings left out, the heatsink temperature is
    // written as "-1" and the calibration is not written at all.
    sw.update([](fake_switch::SwitchState& s) {
      s.device.dcdc = {{"DCDC_Input_Voltage", "48.0"},
                       {"DCDC_Output_Voltage", "52.0"},
                       {"DCDC_Output_Current", "0.77"},
                       {"DCDC_Firmware_Version", "7"}};
    });
  }

  // Being separate from the constructor, this lets a test first write the files that starting
  // reacts to, such as leftover temporary files. A failed ASSERT in here returns from start()
  // only, not from the calling test.
  void start() {
    context.emplace(
        monitor::WorkerContext{monitor::ThreadLog("QUARVEL-STATS", "Stats Thread", &repeats),
                               storage::open_config_db(false), env, stop.get_token()});
    spec = monitor::stats_thread::spec({.monotonic = &mono, .wall = &wall});
    body = spec.make(*context);
    ASSERT_TRUE(body->start());
  }

  // A file that does not decode fails the test but still yields a default record, so the caller
  // never dereferences an empty result. The message, with its call to error(), is evaluated only
  // when the check fails.
  StatusDataJson status_file(std::string_view name) {
    auto decoded = json::decode_text<StatusDataJson>(m.root.read_file(name));
    EXPECT_TRUE(decoded.has_value()) << name << ": " << decoded.error().to_string();
    return decoded ? *decoded : StatusDataJson{};
  }

  long lines_starting(std::string_view start) {
    long n = 0;
    for (const auto& line : sw.lines()) n += line.starts_with(start) ? 1 : 0;
    return n;
  }

  MonitorRoot m;
  fake_switch::FakeSwitch sw;
  monitor::RepeatLimiter repeats;
  monitor::WorkerEnv env{repeats, 1000ms};
  std::stop_source stop;
  FakeMonotonic mono;
  FixedWall wall;
  // Declared before body, so the body made from this context is destroyed first.
  std::optional<monitor::WorkerContext> context;
  monitor::WorkerSpec spec;
  std::unique_ptr<monitor::WorkerBody> body;
};

// 144 passes are the fewest that reach every roll checked here: a 5-minute sample at each 10th
// pass, the hour sample at the 120th and the day ring's first value at the 144th. Samples are
// numbered from 120, after the placeholders, so pass n writes sample 119 + n.
TEST_F(StatsThreadTest, PassesWriteDecodableFilesAndRollTheHistories) {
  PortConfig one = port::new_config(1);
  one.poe = "48V";
  PortConfig two = port::new_config(2);
  two.poe = "24V; reload cold";  // only the fixed mode words reach the query line
  PortConfig three = port::new_config(3);
  three.stp = false;
  PortConfig four = port::new_config(4);
  four.poe = "24vh";  // driven as 24 V, so queried as 24 V
  for (auto& row : {one, two, three, four}) m.add_applied(row);
  m.root.write_file("/opt/quarvel/web/version.txt", "1.2.3\n");
  m.root.write_file("/tmp/30sec.json.tmp", "leftover of an interrupted write");
  // What writes cut short by a crash left; only the writer's own temporary names go.
  for (const char* name :
       {"/tmp/30sec.json.tmp.a1B2c3", "/tmp/1hr.json.tmp.Zz9999", "/tmp/5min.json.tmp.000000",
        "/tmp/5min.json.tmp.keep", "/tmp/other.json.tmp.a1B2c3"}) {
    // A leftover goes when one of the three output names is followed by .tmp. and six letters or
    // digits. "keep" has four characters and other.json is not an output, so those two stay.
    m.root.write_file(name, "{");
  }

  start();
  EXPECT_FALSE(m.root.exists("/tmp/30sec.json.tmp.a1B2c3"));
  EXPECT_FALSE(m.root.exists("/tmp/1hr.json.tmp.Zz9999"));
  EXPECT_FALSE(m.root.exists("/tmp/5min.json.tmp.000000"));
  EXPECT_TRUE(m.root.exists("/tmp/5min.json.tmp.keep"));
  EXPECT_TRUE(m.root.exists("/tmp/other.json.tmp.a1B2c3"));
  EXPECT_EQ(lines_starting("mac vendors load"), 1);
  // From here on each clock reading costs 250 µs, which ties the times in the report to the number
  // of readings a pass takes.
  mono.step = 250us;
  std::uint64_t octets = 5'000'000;
  for (int n = 1; n <= 144; ++n) {
    // Port 1 gains 1000 octets before each pass, so its samples show 1000 from the second pass on.
    sw.update([&](fake_switch::SwitchState& s) { s.ports[0].tx_octets = octets += 1000; });
    body->pass();
    if (n != 1) continue;

    // The first pass: every file, with the placeholders and the first sample.
    EXPECT_EQ(sw.lines()[1],
              "get all ports status withpower 48V OFF OFF 24V OFF OFF OFF OFF OFF OFF OFF OFF "
              "OFF OFF");
    const StatusDataJson first = status_file("/tmp/30sec.json");
    EXPECT_EQ(first.model, "ZP8-14-600-DC");
    EXPECT_EQ(first.firmware_version, "1.2.3");
    EXPECT_EQ(first.mac_address, "02:5A:7C:00:00:01");
    EXPECT_EQ(first.board_rev, "C");
    EXPECT_EQ(first.board_48v, "52");
    EXPECT_EQ(first.board_temp_2, "39");
    EXPECT_EQ(first.phy1_temp, "55");
    EXPECT_EQ(first.fan_speeds.size(), 2u);
    EXPECT_EQ(first.ports.size(), 14u);
    EXPECT_EQ(first.lacp_port_status.size(), 14u);
    EXPECT_EQ(first.time_offset, -18000.0f);  // New York in November 2023
    EXPECT_EQ(first.dcdc_efficiency, "90");   // rated 600 W: 40 W at 48 V
    EXPECT_EQ(first.dcdc_input_current, "0.96");
    EXPECT_EQ(first.dcdc_calibration, std::nullopt);
    EXPECT_EQ(first.dcdc_heatsink1_temp, "-1");
    ASSERT_EQ(first.mstp.msti.size(), 1u);
    const auto& stp_ports = first.mstp.msti[0].stp_port_status;
    ASSERT_EQ(stp_ports.size(), 14u);
    EXPECT_EQ(first.mstp.bridge_id, "32768.00-11-22-33-44-55");
    EXPECT_EQ(stp_ports[0].status, "Forwarding");
    EXPECT_EQ(stp_ports[2].status, "Forwarding");  // stp off on port 3
    ASSERT_EQ(first.usage_data.size(), 30u);
    EXPECT_EQ(first.usage_data.back().timestamp, 120u);
    EXPECT_EQ(first.usage_data.back().tx_throughput_per_port[0], 0);  // no first spike
    // No ten passes have run yet, so this file still holds its 30 placeholders, numbered from 120
    // at the front down to 91 at the back, without port values.
    const StatusDataJson five = status_file("/tmp/5min.json");
    EXPECT_EQ(five.usage_data.front().timestamp, 120u);
    EXPECT_TRUE(five.usage_data.back().tx_throughput_per_port.empty());
    EXPECT_EQ(m.root.file_mode("/tmp/30sec.json") & 0777, 0644u);

    // 51 clock readings of 250 µs each lie between the pass's start and its report.
    const std::string report = m.root.read_file("/tmp/stats_loop_interval");
    // Each 250 µs below is one step between two neighbouring readings, while the loop interval
    // spans 51 steps: 51 × 0.25 ms = 12.75 ms. Adding a clock reading to the pass changes this
    // text and the first rest time below.
    std::string expected = "stat-loop interval: 12.75ms\nstat port updates: ";
    for (int p = 1; p <= 14; ++p) {
      expected += "Port-" + std::to_string(p) +
                  ": PortUpdateIntervals { total_ms: 0, get_port_status_ms: 0, "
                  "get_poe_config_from_ports_ms: 0, get_port_power_ms: 0, set_data: 0 }\n";
    }
    expected +=
        "\nport usagedata updates: [250\u00b5s]\nstp update interval: 250\u00b5s\ndevice status "
        "interval: 250\u00b5s\nupdate usagedata and save 30sec,5min,1hour to json: 250\u00b5s\n";
    EXPECT_EQ(report, expected);
    // This reading comes 52 steps, or 13 ms, after the start of the pass, and 1000 - 13 leaves 987
    // ms.
    EXPECT_EQ(body->rest({}, 1000ms), 987ms);
    mono.step = 0ns;
    // With the step at 0 the clock moves by this amount alone. The pass is now past its 1000 ms
    // period, and the rest is 0 rather than a negative time.
    mono.advance(1200ms);
    EXPECT_EQ(body->rest({}, 1000ms), 0ns);
  }
  EXPECT_EQ(lines_starting("mac table dump"), 144);

  const StatusDataJson thirty = status_file("/tmp/30sec.json");
  // The last pass is 119 + 144 = 263, and 30 samples ending there begin at 234.
  EXPECT_EQ(thirty.usage_data.back().timestamp, 263u);
  EXPECT_EQ(thirty.usage_data.back().tx_throughput_per_port[0], 1000);
  EXPECT_EQ(thirty.usage_data.front().timestamp, 234u);
  const StatusDataJson five = status_file("/tmp/5min.json");
  EXPECT_EQ(five.usage_data.back().timestamp, 259u);  // the 140th pass
  EXPECT_EQ(five.usage_data.back().tx_throughput_per_port[0], 1000);
  // The hour rolled once, at the 120th pass: 119 differences of 1000 over 120 samples.
  const StatusDataJson hour = status_file("/tmp/1hr.json");
  EXPECT_EQ(hour.usage_data.back().timestamp, 239u);
  // Integer division, so the expected average is 991.
  EXPECT_EQ(hour.usage_data.back().tx_throughput_per_port[0], 119'000 / 120);
  // The roll dropped a placeholder at the front and put the new sample last, so the last
  // placeholder, 91, now stands just before it.
  EXPECT_EQ(hour.usage_data[28].timestamp, 91u);
  // And the DC/DC day ring took its first value at the 144th.
  const auto& graph = hour.dcdc_graph_history;
  // The 10-minute ring takes a value at each pass and has room for 600, so all 144 are there. The
  // hour ring takes one in six: 144 / 6 = 24.
  EXPECT_EQ(graph.input_voltage_10min.size(), 144u);
  EXPECT_EQ(graph.input_voltage_1hr.size(), 24u);
  EXPECT_EQ(graph.efficiency_24hr, (std::vector<float>{90}));
  // Six X's are the part of a mkstemp template that gets replaced, so a file of this name would
  // mean the template was used as it stands.
  EXPECT_FALSE(m.root.exists("/tmp/30sec.json.tmp.XXXXXX"));
}

// Power readings near the float limit average to numbers that the library's reader takes.
TEST_F(StatsThreadTest, AveragesOfHugePowerReadingsStayNumbers) {
  start();
  struct Pass {
    double watts;
    int passes;
    std::optional<float> average;  // port 1 in the newest 5-minute sample; none: placeholder
  };
  // Ten readings of 3e38 add up to 3e39, beyond the float limit of about 3.4e38, although their
  // average fits. The rows end at passes 9, 10, 15, 20 and 30. At 15 the newest sample is still
  // that of pass 10; at 20, five readings of 3e38 and five of 0 average to 1.5e38.
  const std::vector<Pass> table = {
      {3e38, 9, std::nullopt}, {3e38, 1, 3e38f}, {3e38, 5, 3e38f}, {0, 5, 1.5e38f}, {1.5, 10, 1.5f},
  };
  status::DbStatusInputs inputs(*m.db);
  int done = 0;
  for (const Pass& row : table) {
    sw.update([&](fake_switch::SwitchState& s) {
      s.ports[0].poe = "48V";
      s.ports[0].power_watts = row.watts;
    });
    for (int i = 0; i < row.passes; ++i) body->pass();
    done += row.passes;
    // Finding the key first keeps the next check from passing on a file that has no power values.
    // JSON has no number for infinity, so an overflowed average could show up as null.
    ASSERT_NE(m.root.read_file("/tmp/5min.json").find("\"powerPerPort\""), std::string::npos);
    EXPECT_EQ(m.root.read_file("/tmp/5min.json").find("null"), std::string::npos) << done;
    const auto five = bidir_data::read_status_5min(inputs).usage_data;
    ASSERT_EQ(five.size(), 30u) << done;
    const auto& power = five.back().power_per_port;
    if (!row.average) {
      EXPECT_TRUE(power.empty()) << done;
    } else {
      ASSERT_EQ(power.size(), 14u) << done;
      EXPECT_FLOAT_EQ(power[0], *row.average) << done;
    }
  }
}

// Three passes: a good one, one with a negative PHY temperature, and one in which both the device
// and the port query fail. A single negative temperature is held at its last good value, while a
// failed device reply replaces even that with the substitute "0".
TEST_F(StatsThreadTest, FailedQueriesLeaveTheirSubstitutes) {
  m.root.write_file("/switch/log_verbosity", "DEBUG\n");
  start();
  sw.update([](fake_switch::SwitchState& s) { s.device.phy1_temp = 47; });
  body->pass();
  EXPECT_EQ(status_file("/tmp/30sec.json").phy1_temp, "47");

  sw.update([](fake_switch::SwitchState& s) {
    s.device.phy1_temp = -5;
    s.ports[4].tx_octets += 777;
  });
  body->pass();
  const StatusDataJson second = status_file("/tmp/30sec.json");
  EXPECT_EQ(second.phy1_temp, "47");
  EXPECT_EQ(m.log_count("QUARVEL-STATS PHY1 temp negative (-5), holding last good 47"), 1);
  // The negative temperature does not spoil the rest of the pass: the 777 octets added on port 5
  // still count.
  EXPECT_EQ(status_file("/tmp/30sec.json").usage_data.back().tx_throughput_per_port[4], 777);

  // This reply is valid JSON, yet with a single member it counts as a failed device query. The
  // port reply is an empty list, reported below as 0 ports instead of 14.
  sw.script(fake_switch::Match::exact("get device status"), "{\"board_24v\":1}");
  sw.script(fake_switch::Match::prefix("get all ports status withpower"), "[]");
  // The scripted empty list hides these octets, so they must not appear in this pass's sample.
  sw.update([](fake_switch::SwitchState& s) { s.ports[4].tx_octets += 5000; });
  body->pass();
  const StatusDataJson failed = status_file("/tmp/30sec.json");
  EXPECT_EQ(failed.board_temp_2, "-1");
  EXPECT_EQ(failed.ac_gnd_current, "-1");
  EXPECT_EQ(failed.dcdc_temp, "-1");
  EXPECT_EQ(failed.board_3v, "0");
  EXPECT_EQ(failed.cpu_temp, "0");
  EXPECT_EQ(failed.phy1_temp, "0");
  EXPECT_EQ(failed.fan_speeds, (std::vector<std::string>{"0", "0"}));
  EXPECT_TRUE(failed.ac_gnd_spikes.empty());
  // The smart converter's members are substituted, its estimate stays.
  EXPECT_EQ(failed.dcdc_input_voltage, "-1");
  EXPECT_EQ(failed.dcdc_firmware_version, "65535");
  EXPECT_EQ(failed.dcdc_board_rev, "65535");
  EXPECT_EQ(failed.dcdc_efficiency, "90");
  EXPECT_EQ(failed.dcdc_calibration, std::nullopt);
  // The previous port list stays, so the sample shows no traffic.
  EXPECT_EQ(failed.ports, second.ports);
  EXPECT_EQ(failed.usage_data.back().tx_throughput_per_port[4], 0);
  EXPECT_EQ(m.log_count("QUARVEL-STATS Error, returned port count was 0, expected port count "
                        "was 14"),
            1);
}

}  // namespace
}  // namespace quarvel::testing
