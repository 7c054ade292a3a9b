/*
 * Checks how switch replies are decoded into records and how the status record is written as text.
 * Replies are built from one string of required members, which tests extend or damage before
 * decoding, and the errors are compared by their opening words. The status test goes the other
 * way: it fills a record, checks the layout of its text and finally decodes that text again.
 */
#include <gtest/gtest.h>

#include <limits>

#include "json/codec.hpp"
#include "records/system_power_voltages.hpp"

namespace quarvel::testing {
namespace {

// The closing brace is left off so that a test can append members before it.
constexpr std::string_view kRequired =
    R"({"board_24v":24,"board_48v":52.0,"board_3v":3.3,"cpu_temp":48,"board_temp":41,)"
    R"("board_temp_2":39,"phy1_temp":55,"phy2_temp":54,"phy3_temp":53,"fan_1_rpm":3500,)"
    R"("fan_2_rpm":3500,"fan_3_rpm":0,"ac_gnd_current":0.003,"board_dcdc_temp":44.5)";

// The extra text goes inside the object and must start with a comma. The other argument lands
// behind the closing brace, for checks on trailing characters.
std::string reply(std::string_view extra = {}, std::string_view after = {}) {
  return std::string(kRequired) + std::string(extra) + "}" + std::string(after);
}

// Gives "decoded" on success, so a reply that is wrongly accepted fails the comparison with a
// readable word.
std::string error_of(const std::string& text) {
  auto decoded = SystemPowerVoltages::from_reply(text);
  return decoded ? std::string("decoded") : decoded.error().message;
}

TEST(SystemPowerVoltages, RequiredMembersAloneDecodeWithEmptyConverterReadings) {
  // Line ends after the object are allowed, while other text there is refused in the next test.
  auto decoded = SystemPowerVoltages::from_reply(reply({}, "\r\n\n"));
  ASSERT_TRUE(decoded) << decoded.error().to_string();
  EXPECT_EQ(decoded->board_24v, 24.0f);  // an integer for a float member
  EXPECT_EQ(decoded->fan_2_rpm, 3500);
  EXPECT_FALSE(decoded->dcdc_input_voltage || decoded->dcdc_board_rev || decoded->dcdc_calibration);

  // An explicit null counts as an absent reading for an optional member, and the unknown member
  // "extra" is skipped.
  auto full = SystemPowerVoltages::from_reply(
      reply(R"(,"DCDC_Input_Voltage":null,"DCDC_Board_Rev":"C","DCDC_Calibration":7,"extra":[1])"));
  ASSERT_TRUE(full) << full.error().to_string();
  EXPECT_FALSE(full->dcdc_input_voltage);
  EXPECT_EQ(full->dcdc_board_rev, "C");
  EXPECT_EQ(full->dcdc_calibration, 7);
}

TEST(SystemPowerVoltages, RefusesWhatTheDecodingRulesRefuse) {
  struct Case {
    std::string text;
    std::string_view error_start;
  };
  std::string with_null_48v(kRequired);
  with_null_48v.replace(with_null_48v.find("52.0"), 4, "null");
  std::string fraction_temp(kRequired);
  // The 13 characters replaced are exactly the name, colon and 48. An integer member refuses 45.0
  // although its fraction is zero.
  fraction_temp.replace(fraction_temp.find("\"cpu_temp\":48"), 13, "\"cpu_temp\":45.0");
  std::string big_temp(kRequired);
  // 2147483648 is one more than the largest signed 32-bit integer, so it is refused rather than
  // wrapped to a negative temperature.
  big_temp.replace(big_temp.find("\"cpu_temp\":48"), 13, "\"cpu_temp\":2147483648");
  const Case cases[] = {
      {with_null_48v + "}", "invalid type: null"},
      {fraction_temp + "}", "invalid type: floating point `45"},
      {big_temp + "}", "invalid value: integer `2147483648`"},
      {reply(R"(,"cpu_temp":1)"), "duplicate field `cpu_temp`"},
      {R"({"board_24v":1})", "missing field `board_48v`"},
      {reply({}, " {}"), "trailing characters"},
      {"[1,2,3]", "invalid length 3"},
      {"\"text\"", "invalid type: string"},
  };
  for (const auto& c : cases) {
    // Only the start is compared, because the message may go on with details after it.
    const std::string error = error_of(c.text);
    EXPECT_TRUE(error.starts_with(c.error_start)) << c.text << "\n" << error;
  }
}

TEST(ReplyLists, PortAndLacpArrays) {
  auto lacp = reply_records::lacp_from_reply(
      R"([{"Port":1,"AID":0,"SID":0,"Priority":32768,"Received":0,"Transmitted":0,)"
      R"("Unknowns":0,"Illegals":0,"Port_State":"Not active"}] )");
  ASSERT_TRUE(lacp) << lacp.error().to_string();
  ASSERT_EQ(lacp->size(), 1u);
  EXPECT_EQ(lacp->front().priority, 32768);
  // The list above ends in a space and decodes, but a letter after an empty list is an error.
  EXPECT_FALSE(reply_records::lacp_from_reply("[] x"));
  EXPECT_FALSE(reply_records::ports_from_reply(R"([{"Number":"1"}])"));
  EXPECT_EQ(reply_records::ports_from_reply("{}").error().message.substr(0, 12), "invalid type");
}

TEST(StatusText, PrettyWithoutEmptyConverterReadings) {
  StatusDataJson status;
  status.ac_gnd_spikes = {GroundSpike{0.5, 17}};
  status.erps = {ErpsDataJson{}};
  // JSON has no infinity, so this member must come out as null and leave the rest of the text
  // valid.
  status.base_power_usage = std::numeric_limits<float>::infinity();
  const std::string text = status.to_status_text();
  EXPECT_TRUE(text.starts_with("{\n  \"Uptime\": \"\",\n  \"Board_Temp\": \"\",\n"));
  // An unset converter reading is left out altogether, whereas DCDC_Temp, an empty string here,
  // keeps its member.
  EXPECT_EQ(text.find("\"DCDC_Input_Voltage\""), std::string::npos);
  EXPECT_NE(text.find("\"DCDC_Temp\": \"\""), std::string::npos);
  EXPECT_NE(text.find("\"ERPS\": [\n    {}\n  ],"), std::string::npos);
  EXPECT_NE(text.find("\"BasePowerUsage\": null"), std::string::npos);
  EXPECT_NE(text.find("\"input_current_24hr\": [],\n    \"efficiency_10min\": [],\n    "
                      "\"efficiency_1hr\""),
            std::string::npos);
  EXPECT_TRUE(
      text.ends_with("\"AC_Gnd_Spikes\": [\n    {\n      \"amps\": 0.5,\n      "
                     "\"timestamp\": 17\n    }\n  ]\n}"));

  status.dcdc_input_voltage = "48.1";
  status.dcdc_board_rev = "C";
  // A finite number replaces the infinity before the text is decoded again below, so the member is
  // a number and no longer null.
  status.base_power_usage = 12.5f;
  const std::string with_dcdc = status.to_status_text();
  // Each converter reading is left out on its own: the output voltage is still unset while its two
  // neighbours now appear.
  EXPECT_EQ(with_dcdc.find("\"DCDC_Output_Voltage\""), std::string::npos);
  EXPECT_LT(with_dcdc.find("\"DCDC_Input_Voltage\": \"48.1\""),
            with_dcdc.find("\"DCDC_Board_Rev\": \"C\""));
  // Read back by the readers of the status files.
  auto decoded = json::decode_text<StatusDataJson>(with_dcdc);
  ASSERT_TRUE(decoded) << decoded.error().to_string();
  EXPECT_EQ(decoded->dcdc_board_rev, "C");
}

}  // namespace
}  // namespace quarvel::testing
