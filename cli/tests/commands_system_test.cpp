// System settings and the input-voltage calibration.

#include "commands_areas.hpp"

namespace quarvel::cli {
namespace {

using SystemTest = AreaTest;

// Both refusals come before anything is staged: "sw" is one character short, and the second name
// carries an escape character.
TEST_F(SystemTest, HostnameSetsTheNameAndTheNetworkName) {
  EXPECT_EQ(run(config_hostname, arg::Text{"sw"}),
            "\nPlease provide at least 3 characters for the switch hostname\n\n");
  EXPECT_EQ(run(config_hostname, arg::Text{"core\x1b]0;x"}),
            "\n Control characters are not allowed\n");
  EXPECT_FALSE(newest_staged<SwitchConfig>());
  EXPECT_EQ(run(config_hostname, arg::Text{"Main Office Switch"}), "");
  auto row = *newest_staged<SwitchConfig>();
  EXPECT_EQ(row.name, "Main Office Switch");
  // The display name keeps its blanks, while the network name derived from it gets an underscore
  // for each.
  EXPECT_EQ(row.host_name, "Main_Office_Switch");
  // A staged row is a complete row, so settings the command does not touch must carry the applied
  // values.
  EXPECT_EQ(row.port_count, applied_row<SwitchConfig>()->port_count);
}

TEST_F(SystemTest, NumbersStayWithinTheirRanges) {
  // An empty message stands for an accepted value.
  struct Case {
    CommandFunction function;
    int32_t value;
    const char* message;
  };
  const char* aging = "\nMac Aging Time must be greater than 1\n";
  const char* timer = "\nRevert Timer must be either 0 or between 60-300\n";
  // The values sit on both sides of each limit: 0 and 1 for the aging time, 59 and 60, then 300
  // and 301 for the timer. The timer's 0 is accepted apart from its range.
  const Case cases[] = {
      {config_mac_aging_time, 0, aging}, {config_mac_aging_time, -5, aging},
      {config_mac_aging_time, 1, ""},    {config_revert_timer, 59, timer},
      {config_revert_timer, 301, timer}, {config_revert_timer, -1, timer},
      {config_revert_timer, 0, ""},      {config_revert_timer, 60, ""},
      {config_revert_timer, 300, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    const auto before = staged_rows<SwitchConfig>().size();
    EXPECT_EQ(run(c.function, arg::Number{c.value}), c.message);
    // An accepted value adds one staged row and a refused one adds none, so the count tells
    // whether a refusal left a trace.
    EXPECT_EQ(staged_rows<SwitchConfig>().size(), before + (*c.message == '\0' ? 1 : 0));
  }
  // Each accepted command builds on the newest staged row. That is why the last row holds the
  // aging time 1 set earlier together with the final timer value, 300.
  const auto row = *newest_staged<SwitchConfig>();
  EXPECT_EQ(row.mac_aging_time, 1);
  EXPECT_EQ(row.revert_timer, 300);
}

TEST_F(SystemTest, SwitchesCompareWithTheAppliedRow) {
  // Pause frames are on after start-up, loop protection off.
  EXPECT_EQ(run(config_pause_frame, arg::NoArg{}),
            "\nStorm Control Pause Frame is already enabled\n");
  EXPECT_EQ(run(config_loop_protection, arg::NoArg{}), "");
  EXPECT_TRUE(newest_staged<SwitchConfig>()->loop_protection);
  // Turns loop protection on in the applied row, which is the one the command compares with.
  apply_with(&SwitchConfig::loop_protection, true);
  // A staged reset does not silence the message and stays in place.
  stage_applied_with(&SwitchConfig::loop_protection, false);
  EXPECT_EQ(run(config_loop_protection, arg::NoArg{}), "\nLoop Protection already enabled\n");
  EXPECT_FALSE(newest_staged<SwitchConfig>()->loop_protection);
}

class CalibrateTest : public AreaTest {
 protected:
  CalibrateTest() : AreaTest("ZP8-14-600-DC") {
    std::string block = "MODEL=ZP8-14-600-DC\n";
    // Pads the text with zero bytes to 512, so the text ends at the first zero byte.
    // partition_text relies on that when it reads the block back.
    block.resize(512, '\0');
    root.write_file("/dev/mmcblk0p8", block);
  }
  std::string partition_text() const {
    const std::string block = root.read_file("/dev/mmcblk0p8");
    return block.substr(0, block.find('\0'));
  }
};

TEST_F(CalibrateTest, ScalesTheMultiplierByTheMeasuredVoltage) {
  root.write_file("/tmp/30sec.json", R"({"DCDC_Input_Voltage":"48.0"})");
  const std::string refused = "\nPlease enter the current input voltage as a positive number\n";
  // Besides zero, negative numbers and plain text, the list has input that number parsers may
  // accept: "nan", "inf" and "1e999", which is too large for a double.
  for (const char* bad : {"0", "-48", "abc", "nan", "inf", "1e999", ""}) {
    EXPECT_EQ(run(top_calibrate, arg::Text{bad}), refused) << bad;
  }
  EXPECT_EQ(partition_text(), "MODEL=ZP8-14-600-DC\n");
  // The blanks around the number are ignored. With no multiplier stored yet, 48.5 / 48.0 = 1.0104,
  // which is kept with three decimals as 1.010.
  EXPECT_EQ(run(top_calibrate, arg::Text{" 48.5 "}),
            "\nCalibrated. DC input voltage multiplier = 1.010\n");
  EXPECT_EQ(partition_text(), "MODEL=ZP8-14-600-DC\nDC_MULTIPLIER=1.010\n");
}

TEST_F(CalibrateTest, ReportsWhyItCannotCalibrate) {
  // No sensor file exists yet. The second case has one, but its reading of 0 cannot be divided by.
  // Neither changes the partition.
  EXPECT_EQ(run(top_calibrate, arg::Text{"48"}), "\nno input voltage sensor reading\n");
  root.write_file("/tmp/30sec.json", R"({"DCDC_Input_Voltage":"0"})");
  EXPECT_EQ(run(top_calibrate, arg::Text{"48"}),
            "\ninput voltage reading is 0 \u2014 cannot calibrate\n");
  EXPECT_EQ(partition_text(), "MODEL=ZP8-14-600-DC\n");
}

TEST_F(SystemTest, CalibrationNeedsADcModel) {
  // A usable reading is present, so the refusal can only come from the model.
  root.write_file("/tmp/30sec.json", R"({"DCDC_Input_Voltage":"48.0"})");
  EXPECT_EQ(run(top_calibrate, arg::Text{"48"}), "\nNot a DC\n");
}

}  // namespace
}  // namespace quarvel::cli
