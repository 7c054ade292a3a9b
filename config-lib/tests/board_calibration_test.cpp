/*
 * Checks how an entered voltage becomes a stored multiplier: the current multiplier times the
 * entered value, divided by the sensor reading in the status file. The fixture lays out a DC board
 * in a temporary root; a test adds the status text, calls sa::calibrate_input_voltage and compares
 * the returned value or the error text. Partition and multiplier cache are then read back, since a
 * success has to reach both and a refusal neither.
 */
#include <gtest/gtest.h>

#include <limits>

#include "switch_access/switch_access.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

namespace sa = switch_access;

class CalibrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string block = "MODEL=ZP8-14-600-DC\n";
    // Zero bytes fill the block up to its 512 bytes; the first of them ends the text, which
    // partition_text relies on.
    block.resize(512, '\0');
    root.write_file("/dev/mmcblk0p8", block);
    root.write_file("/tmp/switch_model", "ZP8-14-600-DC");
  }
  void status(std::string_view text) { root.write_file("/tmp/30sec.json", text); }
  // Folds success into "ok", so that one string comparison covers both outcomes.
  std::string error_of(float entered) {
    auto result = sa::calibrate_input_voltage(entered);
    return result ? "ok" : result.error().to_string();
  }
  std::string partition_text() const {
    const std::string block = root.read_file("/dev/mmcblk0p8");
    return block.substr(0, block.find('\0'));
  }
  testing::TempRoot root;
};

TEST_F(CalibrationTest, ScalesTheCurrentMultiplier) {
  status(R"({"Uptime":"1","DCDC_Input_Voltage":" 50 ","Ports":[{"x":[1,{"y":null}]}]})");
  // No multiplier is stored yet, so it counts as 1 and the result is 1 * 48 / 50 = 0.96. The
  // blanks around the reading do no harm.
  auto first = sa::calibrate_input_voltage(48);
  ASSERT_TRUE(first) << first.error().to_string();
  EXPECT_FLOAT_EQ(*first, 0.96f);
  EXPECT_EQ(partition_text(), "MODEL=ZP8-14-600-DC\nDC_MULTIPLIER=0.960\n");
  EXPECT_EQ(root.read_file("/tmp/switch_dc_multiplier"), "0.960");

  // The next calibration starts from the stored multiplier; full precision is returned.
  status(R"({"DCDC_Input_Voltage":"47"})");
  auto second = sa::calibrate_input_voltage(48.1f);
  ASSERT_TRUE(second);
  // 0.96 * 48.1 / 47 is about 0.98247, while the cache keeps three decimals.
  EXPECT_FLOAT_EQ(*second, 0.96f * 48.1f / 47.0f);
  EXPECT_EQ(root.read_file("/tmp/switch_dc_multiplier"), "0.982");
}

TEST_F(CalibrationTest, UnusableStoredMultiplierCountsAsOne) {
  status(R"({"DCDC_Input_Voltage":"50"})");
  for (const char* stored : {"0", "-2", "abc", "", "inf", "nan"}) {
    // Written anew on each turn, because the success below replaces it with 0.960.
    root.write_file("/tmp/switch_dc_multiplier", stored);
    auto result = sa::calibrate_input_voltage(48);
    ASSERT_TRUE(result) << stored;
    EXPECT_FLOAT_EQ(*result, 0.96f) << stored;
  }
  root.write_file("/tmp/switch_dc_multiplier", " 2\n");
  // Blanks and the newline around the stored 2 are accepted: 2 * 25 / 50 = 1.
  EXPECT_FLOAT_EQ(*sa::calibrate_input_voltage(25), 1.0f);
}

TEST_F(CalibrationTest, OnlyDcModels) {
  status(R"({"DCDC_Input_Voltage":"50"})");
  for (const char* model : {"ZP8-8-200-DC", "ZP8-14-600-DC"}) {
    root.write_file("/tmp/switch_model", model);
    EXPECT_EQ(error_of(48), "ok") << model;
  }
  // The IDC model also ends in the letters DC, so a check for that bare ending would wrongly let
  // it through.
  for (const char* model : {"ZP8-14-400-IDC", "ZP8-14-600-AC", "ZP8-6-MINI", "ZP6-14-600-AC"}) {
    root.write_file("/tmp/switch_model", model);
    EXPECT_EQ(error_of(48), "Not a DC") << model;
  }
  root.remove("/tmp/switch_model");
  // The partition still names a DC model, so the cache file's removal is not enough; the empty
  // stub leaves the model unknown.
  root.add_stub("strings", "");
  EXPECT_EQ(error_of(48), "Not a DC");
}

TEST_F(CalibrationTest, RefusesWithoutAUsableReading) {
  struct Case {
    const char* status;  // nullptr: no status file
    const char* error;
  };
  // A reading counts only as a string member of the top-level object. Of two equal names the last
  // one wins, here the number 1, so that case has no reading either. Negative readings share the
  // text for zero.
  const Case cases[] = {
      {nullptr, "no input voltage sensor reading"},
      {R"({"Uptime":"1"})", "no input voltage sensor reading"},
      {R"({"DCDC_Input_Voltage":50})", "no input voltage sensor reading"},
      {R"({"DCDC_Input_Voltage":null})", "no input voltage sensor reading"},
      {R"({"DCDC_Input_Voltage":"50","DCDC_Input_Voltage":1})", "no input voltage sensor reading"},
      {R"([{"DCDC_Input_Voltage":"50"}])", "no input voltage sensor reading"},
      {R"({"x":{"DCDC_Input_Voltage":"50"}})", "no input voltage sensor reading"},
      {R"({"DCDC_Input_Voltage":"fifty"})", "input voltage reading is not numeric"},
      {R"({"DCDC_Input_Voltage":"nan"})", "input voltage reading is not numeric"},
      {R"({"DCDC_Input_Voltage":"inf"})", "input voltage reading is not numeric"},
      {R"({"DCDC_Input_Voltage":"0"})", "input voltage reading is 0 \u2014 cannot calibrate"},
      {R"({"DCDC_Input_Voltage":"-3"})", "input voltage reading is 0 \u2014 cannot calibrate"},
      {R"({"DCDC_Input_Voltage":"50"} x)", "status parse: trailing characters at line 1 column 29"},
      {R"({"DCDC_Input_Voltage":"50")",
       "status parse: EOF while parsing an object at line 1 column 26"},
      {"", "status parse: EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    // Drops the previous case's file, so the nullptr case holds wherever it stands in the table.
    root.remove("/tmp/30sec.json");
    if (c.status != nullptr) status(c.status);
    EXPECT_EQ(error_of(48), c.error) << (c.status ? c.status : "(none)");
  }
  EXPECT_EQ(partition_text(), "MODEL=ZP8-14-600-DC\n");
  EXPECT_FALSE(root.exists("/tmp/switch_dc_multiplier"));
}

TEST_F(CalibrationTest, RefusesAnEnteredVoltageThatIsNoPositiveNumber) {
  status(R"({"DCDC_Input_Voltage":"50"})");
  // NaN compares false with everything, so a plain "<= 0" check would not catch it.
  for (const float entered : {0.0f, -48.0f, std::numeric_limits<float>::quiet_NaN(),
                              std::numeric_limits<float>::infinity()}) {
    EXPECT_EQ(error_of(entered), "entered input voltage must be a number above 0") << entered;
  }
  status(R"({"DCDC_Input_Voltage":"1e-30"})");
  // 3e38 / 1e-30 is 3e68, beyond the largest float of about 3.4e38.
  EXPECT_EQ(error_of(3e38f), "calibrated multiplier is out of range");
  status(R"({"DCDC_Input_Voltage":"50"})");
  // 0.01 / 50 is 0.0002. A stored zero would count as 1 at the next calibration.
  EXPECT_EQ(error_of(0.01f), "calibrated multiplier is out of range");  // would store 0.000
  EXPECT_EQ(partition_text(), "MODEL=ZP8-14-600-DC\n");
}

TEST_F(CalibrationTest, PartitionWriteErrorIsTheResult) {
  status(R"({"DCDC_Input_Voltage":"50"})");
  // The model is still found in its cache file, so the call gets past the DC check and fails at
  // the partition.
  root.remove("/dev/mmcblk0p8");
  EXPECT_EQ(error_of(48), "open config partition: No such file or directory");
}

}  // namespace
}  // namespace quarvel
