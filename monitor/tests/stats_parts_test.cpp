#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "areas/port.hpp"
#include "queries/switch_queries.hpp"
#include "stats/dcdc.hpp"
#include "stats/mstp_status.hpp"
#include "stats/status_feed.hpp"
#include "stats/text_forms.hpp"
#include "stats/usage_history.hpp"

namespace quarvel::testing {
namespace {

using namespace std::chrono_literals;
using monitor::DcdcHistory;
using monitor::UsageHistory;

TEST(StatsTextForms, FloatsDurationsAndDecimals) {
  using monitor::text_form::duration_text;
  using monitor::text_form::fixed_text;
  using monitor::text_form::float_text;
  EXPECT_EQ(float_text(-1.0f), "-1");
  EXPECT_EQ(float_text(100.0f), "100");
  EXPECT_EQ(float_text(3.3f), "3.3");
  EXPECT_EQ(float_text(0.003f), "0.003");
  EXPECT_EQ(float_text(1.0e-7f), "0.0000001");
  EXPECT_EQ(float_text(123456789.0), "123456789");
  EXPECT_EQ(fixed_text(0.0f, 1), "0.0");
  EXPECT_EQ(fixed_text(0.95833f, 2), "0.96");
  EXPECT_EQ(fixed_text(44.6f, 0), "45");

  const std::pair<std::chrono::nanoseconds, std::string> durations[] = {
      {1500ms, "1.5s"},           {2030us, "2.03ms"}, {750ns, "750ns"},  {2ms, "2ms"},
      {1s + 5ns, "1.000000005s"}, {0ns, "0ns"},       {1us, "1\u00b5s"}, {1234ns, "1.234\u00b5s"}};
  for (const auto& [duration, text] : durations) EXPECT_EQ(duration_text(duration), text);
}

PortDataJson port(std::string tx_octets, std::string rx_octets = "0", std::string power = "1.5") {
  PortDataJson p;
  p.tx_octets = std::move(tx_octets);
  p.rx_octets = std::move(rx_octets);
  p.tx_packets = "0";
  p.rx_packets = "0";
  p.power = std::move(power);
  return p;
}

// Runs one pass of the statistics thread's usage steps over `ports`.
void pass(UsageHistory& usage, std::uint32_t& number, const std::vector<PortDataJson>& ports) {
  usage.begin_sample(number++);
  for (const auto& p : ports) usage.add_port(p);
  usage.roll();
}

// The fan thread must recognise the texts the statistics thread writes for a failed
// device query, whatever the fan count, and no reading that differs from them.
TEST(DeviceTexts, TheSubstituteWrittenIsTheSubstituteRecognised) {
  for (std::uint32_t fans : {0u, 2u, 3u, 5u}) {
    StatusDataJson status;
    monitor::put_device_texts(monitor::device_substitute(), fans, status);
    EXPECT_EQ(status.fan_speeds.size(), std::min(fans, 3u));
    EXPECT_TRUE(monitor::device_substituted(status)) << fans;
  }
  const auto differs = [](void (*change)(SystemPowerVoltages&)) {
    SystemPowerVoltages device = monitor::device_substitute();
    change(device);
    StatusDataJson status;
    monitor::put_device_texts(device, 3, status);
    return !monitor::device_substituted(status);
  };
  EXPECT_TRUE(differs([](SystemPowerVoltages& d) { d.cpu_temp = 41; }));
  EXPECT_TRUE(differs([](SystemPowerVoltages& d) { d.phy3_temp = 38; }));
  EXPECT_TRUE(differs([](SystemPowerVoltages& d) { d.fan_2_rpm = 3000; }));
  EXPECT_TRUE(differs([](SystemPowerVoltages& d) { d.ac_gnd_current = 0.02f; }));
}

TEST(UsageHistory, PlaceholdersThenSamplesWithoutAFirstSpike) {
  UsageHistory usage;
  std::uint32_t number = usage.prefill();
  EXPECT_EQ(number, 120u);
  auto five = usage.list_5min();
  ASSERT_EQ(five.size(), 30u);
  EXPECT_EQ(five.front().timestamp, 120u);
  EXPECT_EQ(five.back().timestamp, 91u);
  EXPECT_TRUE(five.front().tx_throughput_per_port.empty());

  // The first sample of a thread carries no traffic: the counters since boot are no rate.
  pass(usage, number, {port("1000000", "5"), port("7")});
  auto thirty = usage.list_30sec();
  EXPECT_EQ(thirty.back().timestamp, 120u);
  EXPECT_EQ(thirty.back().tx_throughput_per_port, (std::vector<std::int64_t>{0, 0}));
  EXPECT_EQ(thirty.back().power_per_port, (std::vector<float>{1.5f, 1.5f}));

  pass(usage, number, {port("1000100", "15"), port("17")});
  thirty = usage.list_30sec();
  EXPECT_EQ(thirty.back().timestamp, 121u);
  EXPECT_EQ(thirty.back().tx_throughput_per_port, (std::vector<std::int64_t>{100, 10}));
  EXPECT_EQ(thirty.back().rx_throughput_per_port, (std::vector<std::int64_t>{10, 0}));
}

TEST(UsageHistory, UnreadableCountersAndResetsMakeNoSpike) {
  UsageHistory usage;
  std::uint32_t number = usage.prefill();
  pass(usage, number, {port("1000")});
  pass(usage, number, {port("1100")});
  // A counter that does not read: no difference now, none from 0 in the next pass.
  pass(usage, number, {port("garbage")});
  EXPECT_EQ(usage.list_30sec().back().tx_throughput_per_port, (std::vector<std::int64_t>{0}));
  pass(usage, number, {port("1300")});
  EXPECT_EQ(usage.list_30sec().back().tx_throughput_per_port, (std::vector<std::int64_t>{0}));
  pass(usage, number, {port("1350")});
  EXPECT_EQ(usage.list_30sec().back().tx_throughput_per_port, (std::vector<std::int64_t>{50}));

  // A counter reset repeats the previous sample under the new number.
  pass(usage, number, {port("10", "0", "2.5")});
  const auto last = usage.list_30sec().back();
  EXPECT_EQ(last.timestamp, number - 1);
  EXPECT_EQ(last.tx_throughput_per_port, (std::vector<std::int64_t>{50}));
  EXPECT_EQ(last.power_per_port, (std::vector<float>{1.5f}));
  pass(usage, number, {port("30")});
  EXPECT_EQ(usage.list_30sec().back().tx_throughput_per_port, (std::vector<std::int64_t>{20}));

  // A power that reads as "nan" cannot be written as a number: 0, and reported.
  usage.begin_sample(number++);
  EXPECT_TRUE(usage.add_port(port("40", "0", "nan")));
  EXPECT_FALSE(usage.add_port(port("40", "0", "watts")));
  usage.roll();
  EXPECT_EQ(usage.list_30sec().back().power_per_port, (std::vector<float>{0.0f, 0.0f}));
}

TEST(UsageHistory, AveragesEveryTenAndEveryHundredTwentyPasses) {
  UsageHistory usage;
  std::uint32_t number = usage.prefill();
  std::uint64_t counter = 0;
  for (int i = 1; i <= 9; ++i) {
    pass(usage, number, {port(std::to_string(counter += 100)), port("0")});
  }
  EXPECT_EQ(usage.list_5min().back().timestamp, 91u);  // still the placeholders
  // The 10th pass has 1 port: the average over samples of 2 and 1 ports has 1 element.
  pass(usage, number, {port(std::to_string(counter += 100))});
  auto five = usage.list_5min();
  ASSERT_EQ(five.size(), 30u);
  EXPECT_EQ(five.front().timestamp, 119u);  // the oldest placeholder went
  EXPECT_EQ(five.back().timestamp, 129u);
  // Nine differences of 100 (the first sample has none) over ten samples.
  EXPECT_EQ(five.back().tx_throughput_per_port, (std::vector<std::int64_t>{90}));
  EXPECT_EQ(five.back().power_per_port, (std::vector<float>{1.5f}));

  for (int i = 11; i <= 119; ++i) pass(usage, number, {port(std::to_string(counter += 100))});
  EXPECT_EQ(usage.list_1hr().back().timestamp, 91u);
  pass(usage, number, {port(std::to_string(counter += 120))});
  const auto hour = usage.list_1hr().back();
  EXPECT_EQ(hour.timestamp, 239u);
  EXPECT_EQ(hour.tx_throughput_per_port, (std::vector<std::int64_t>{(118 * 100 + 120) / 120}));
  EXPECT_EQ(usage.list_5min().back().timestamp, 239u);
}

TEST(DcdcEstimate, TablesBandsAndRating) {
  const auto none = monitor::dcdc_estimate(250, 40, 0);
  EXPECT_EQ(none.efficiency, 0);
  EXPECT_EQ(none.input_current, 0.0f);

  const auto at48 = monitor::dcdc_estimate(250, 40, 48);
  EXPECT_EQ(at48.efficiency, 93);
  EXPECT_NEAR(at48.input_current, 46.0f / 48.0f, 1e-5);

  // The converter cannot deliver 500 W at 12 V: loss and efficiency 0, plus 3 when small.
  EXPECT_EQ(monitor::dcdc_estimate(250, 500, 12).efficiency, 0);
  EXPECT_EQ(monitor::dcdc_estimate(150, 500, 12).efficiency, 3);
  // A rating of 500 or more reads the other table: 40 W at 48 V, band 50 V.
  EXPECT_EQ(monitor::dcdc_estimate(600, 40, 48).efficiency, 90);

  EXPECT_EQ(monitor::dcdc_rating("ZP8-14-600-AC"), 600);
  EXPECT_EQ(monitor::dcdc_rating("ZP8-DC"), 250);
  EXPECT_EQ(monitor::dcdc_rating("mini"), 250);
  EXPECT_EQ(monitor::dcdc_rating("X-150"), 150);
}

TEST(DcdcHistory, RingsKeepTheirSpans) {
  DcdcHistory history;
  for (int i = 1; i <= 700; ++i) EXPECT_FALSE(history.push(48.0f, 1.0f, static_cast<float>(i)));
  const auto graph = history.graph_history();
  ASSERT_EQ(graph.efficiency_10min.size(), 600u);
  EXPECT_EQ(graph.efficiency_10min.front(), 101.0f);
  EXPECT_EQ(graph.input_voltage_1hr.size(), 116u);
  EXPECT_EQ(graph.input_current_24hr.size(), 4u);
  EXPECT_EQ(graph.efficiency_24hr, (std::vector<float>{144, 288, 432, 576}));

  EXPECT_TRUE(history.push(std::numeric_limits<float>::infinity(), 1.0f, 90.0f));
  EXPECT_EQ(history.graph_history().input_voltage_10min.back(), 0.0f);
}

SystemPowerVoltages dc_reply() {
  SystemPowerVoltages r;
  r.dcdc_input_voltage = 48.0f;
  r.dcdc_output_voltage = 52.0f;
  r.dcdc_output_current = 0.77f;
  r.dcdc_input_current = 9.0f;
  r.dcdc_controller_temp = 44.6f;
  r.dcdc_board_temp = 40;
  r.dcdc_calibration = 3;
  r.dcdc_board_rev = "B";
  return r;
}

TEST(DcdcMembers, ReadingsEstimateAndSubstitutes) {
  DcdcHistory history;
  StatusDataJson status;
  const SystemPowerVoltages reply = dc_reply();
  monitor::update_dcdc_members({.reply = reply, .rating = 250, .smart = true}, status, history);
  EXPECT_EQ(status.dcdc_input_voltage, "48.0");
  EXPECT_EQ(status.dcdc_output_current, "0.8");
  EXPECT_EQ(status.dcdc_controller_temp, "45");
  EXPECT_EQ(status.dcdc_calibration, "3");
  EXPECT_EQ(status.dcdc_efficiency, "93");       // 40 W at 48 V
  EXPECT_EQ(status.dcdc_input_current, "0.96");  // the estimate, not the reading
  EXPECT_EQ(status.dcdc_heatsink1_temp, "-1");   // smart: absent readings substituted
  EXPECT_EQ(status.dcdc_firmware_version, "65535");
  EXPECT_EQ(history.graph_history().input_voltage_10min.size(), 1u);

  // The query failed: substitutes, the last estimate stays, no calibration.
  const SystemPowerVoltages failed;
  monitor::update_dcdc_members({.reply = failed, .rating = 250, .smart = true}, status, history);
  EXPECT_EQ(status.dcdc_input_voltage, "-1");
  EXPECT_EQ(status.dcdc_board_rev, "65535");
  EXPECT_EQ(status.dcdc_efficiency, "93");
  EXPECT_EQ(status.dcdc_calibration, std::nullopt);

  // Neither flag: the failed reply leaves the members out of the files.
  StatusDataJson plain;
  monitor::update_dcdc_members({.reply = failed}, plain, history);
  EXPECT_EQ(plain.dcdc_input_voltage, std::nullopt);
  EXPECT_EQ(plain.dcdc_efficiency, std::nullopt);
  EXPECT_EQ(plain.to_status_text().find("DCDC_Input"), std::string::npos);

  // Dumb: figures from the 48 V rail and the port loads; a rail of 0 gives 0 current.
  StatusDataJson dumb;
  dumb.board_48v = "0";
  dumb.ports = {PortDataJson::with_defaults(1), PortDataJson::with_defaults(2)};
  dumb.ports[0].power = "30";
  dumb.ports[1].power = "x";
  dumb.base_power_usage = 10;
  SystemPowerVoltages input_only;
  input_only.dcdc_input_voltage = 48.0f;
  monitor::update_dcdc_members({.reply = input_only, .rating = 250, .dumb = true}, dumb, history);
  EXPECT_EQ(dumb.dcdc_output_voltage, "0.0");
  EXPECT_EQ(dumb.dcdc_output_current, "0.0");
  EXPECT_EQ(dumb.dcdc_efficiency, "93");  // 40 W at 48 V again
  EXPECT_EQ(dumb.dcdc_input_current, "0.96");
}

TEST(MstpStatus, ConfigurationOverridesTheTable) {
  switch_access::StpStatus table = switch_access::make_stp_status("B", "R", 5, 18);
  for (std::int32_t p = 1; p <= 12; ++p) {
    table.ports[p] = {
        .port = p, .role = "Designated", .state = "Learning", .priority = 128, .path_cost = 2000};
  }
  table.ports[20] = {.port = 20, .role = "Root", .state = "Forwarding"};
  std::vector<PortConfig> rows = {port::new_config(2), port::new_config(3)};
  rows[1].stp = false;

  const auto on = bidir_data::build_mstp_status(table, 14, true, rows);
  EXPECT_EQ(on.bridge_id, "B");
  ASSERT_EQ(on.msti.size(), 1u);
  const MstiDataJson& msti = on.msti.front();
  EXPECT_EQ(msti.stp_root_bridge_id, "R");
  EXPECT_EQ(msti.root_cost, 5u);
  EXPECT_EQ(msti.max_age, 18u);
  EXPECT_EQ(msti.bridge_max_age, 18u);
  ASSERT_EQ(msti.stp_port_status.size(), 14u);  // port 20 is beyond the count
  EXPECT_EQ(msti.stp_port_status[1].status, "Learning");
  EXPECT_EQ(msti.stp_port_status[2].status, "Forwarding");  // stp off on port 3
  EXPECT_EQ(msti.stp_port_status[2].role, "Designated");
  EXPECT_EQ(msti.stp_port_status[2].port_cost, 2000u);
  EXPECT_EQ(msti.stp_port_status[12].status, "Discarding");  // not in the table
  EXPECT_EQ(msti.stp_port_status[12].role, "");
  EXPECT_EQ(msti.stp_port_status[13].port, 14u);

  const auto off = bidir_data::build_mstp_status(table, 14, false, rows);
  for (const auto& entry : off.msti.front().stp_port_status) EXPECT_EQ(entry.status, "Forwarding");
  EXPECT_EQ(off.msti.front().stp_port_status[0].port_cost, 2000u);
}

}  // namespace
}  // namespace quarvel::testing
