// JSON replies byte for byte: members in key order, number forms, text escaping, the
// optional status texts, and the reply's status and content type.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "body_fixture.hpp"
#include "codecs/json_body.hpp"
#include "codecs/json_reply.hpp"
#include "status/side_records.hpp"
#include "status/status_records.hpp"
#include "status_readers/status_files.hpp"

namespace quarvel::webui {
namespace {

// Builds JSON trees from records or by hand, turns them into replies and compares the body text
// with literals byte for byte. Trees pass through body_of, which moves its copy into json_reply
// and checks status, content type and buffer size before it hands back the text. These checks are
// EXPECTs, so a failed one still lets the caller's comparison run. Key order is also checked on
// the tree itself, before it becomes text, and the configuration test sends its text back through
// the request decoder.
std::string body_of(JsonValue value) {
  const CodecReply reply = json_reply(std::move(value));
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.content_type, "application/json");
  // The body is sized before it is written: one allocation of exactly its length.
  if (reply.body.size() >= 30) {
    // Shorter bodies are skipped because std::string may hold them in an inline buffer of fixed
    // capacity: "[]" has size 2 but a larger capacity. The check must look at the reply itself,
    // since the returned string is a copy with its own capacity.
    EXPECT_EQ(reply.body.capacity(), reply.body.size());
  }
  return reply.body;
}

// Lists the keys in the order the object stores them, without sorting, so callers can assert on
// that order. The value must be an object: as_object() gives a null pointer for other kinds, and
// it is dereferenced untested.
std::vector<std::string> keys_of(const JsonValue& value) {
  std::vector<std::string> keys;
  for (const json::Member& m : value.as_object()->members()) keys.push_back(m.key);
  return keys;
}

// Constant answers for the inputs that with_defaults asks for, so the expected key counts rest on
// fixed values.
struct NoInputs : status::StatusInputs {
  std::vector<std::int32_t> applied_port_numbers() override { return {1, 2}; }
  std::optional<std::int32_t> applied_config_version() override { return 3; }
  std::optional<std::uint32_t> model_fan_count() override { return 2; }
};

TEST(JsonReply, MacTableBytes) {
  MacTable table;
  table.mac_table.push_back(MacTableEntry{.vlan_id = 1});
  EXPECT_EQ(body_of(table.serialize()),
            R"({"MACTable":[{"Last_IP":"","MAC":"","Manufacturer":"","Port":"","VLAN_ID":1}]})");
  // An empty list keeps its key and is written as [].
  EXPECT_EQ(body_of(MacTable{}.serialize()), R"({"MACTable":[]})");
}

TEST(JsonReply, CableDiagnosticsInItsWrapper) {
  json::Object wrapper;
  wrapper.insert_or_assign("CableDiagnostics", CableDiagnostics{}.serialize());
  EXPECT_EQ(body_of(JsonValue(std::move(wrapper))),
            R"({"CableDiagnostics":{"Error":"","Pair_1_Length":3,"Pair_1_Status":"OK",)"
            R"("Pair_2_Length":3,"Pair_2_Status":"OK","Pair_3_Length":3,"Pair_3_Status":"OK",)"
            R"("Pair_4_Length":3,"Pair_4_Status":"OK"}})");
}

TEST(JsonReply, StatusMembersInKeyOrder) {
  NoInputs inputs;
  StatusDataJson status = StatusDataJson::with_defaults(inputs);
  // Thirteen optional texts are cleared here. An empty optional drops its key instead of writing
  // null, so 48 keys remain now and 48 + 13 = 61 once all are set below.
  status.dcdc_output_voltage.reset();
  status.dcdc_input_voltage.reset();
  status.dcdc_calibration.reset();
  status.dcdc_input_current.reset();
  status.dcdc_output_current.reset();
  status.dcdc_efficiency.reset();
  status.dcdc_board_temp.reset();
  status.dcdc_heatsink1_temp.reset();
  status.dcdc_heatsink2_temp.reset();
  status.dcdc_controller_temp.reset();
  status.dcdc_firmware_version.reset();
  status.dcdc_bootloader_version.reset();
  status.dcdc_board_rev.reset();
  const JsonValue bare = status.serialize();
  const std::vector<std::string> keys = keys_of(bare);
  EXPECT_EQ(keys.size(), 48u);
  // Keys compare character by character, not by numeric value: Board_24V comes before Board_3V
  // because '2' sorts before '3'.
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 13),
            (std::vector<std::string>{"AC_Gnd_Current", "AC_Gnd_Spikes", "Alert_Hum_Max",
                                      "Alert_Hum_Min", "Alert_Temp_Max", "Alert_Temp_Min",
                                      "BasePowerUsage", "Board_24V", "Board_3V", "Board_48V",
                                      "Board_Rev", "Board_Temp", "Board_Temp_2"}));
  EXPECT_EQ(std::vector<std::string>(keys.end() - 4, keys.end()),
            (std::vector<std::string>{"UnseenLogMessages", "Upgrade_In_Progress", "Uptime",
                                      "UsageData"}));
  const std::string text = body_of(bare);
  EXPECT_EQ(text.find("DCDC_Calibration"), std::string::npos);
  EXPECT_EQ(text.find("null"), std::string::npos);

  // Only presence matters from here on; the texts themselves are arbitrary.
  status.dcdc_output_voltage = status.dcdc_input_voltage = status.dcdc_calibration = "1";
  status.dcdc_input_current = status.dcdc_output_current = status.dcdc_efficiency = "2";
  status.dcdc_board_temp = status.dcdc_heatsink1_temp = status.dcdc_heatsink2_temp = "3";
  status.dcdc_controller_temp = status.dcdc_firmware_version = "4";
  status.dcdc_bootloader_version = status.dcdc_board_rev = "5";
  EXPECT_EQ(keys_of(status.serialize()).size(), 61u);

  // Every object, nested ones too, is written in key order, without blanks.
  std::function<void(const JsonValue&)> check_sorted = [&](const JsonValue& v) {
    // The walk calls itself through the std::function it captures by reference. Numbers, texts and
    // nulls match neither branch and end it.
    if (const json::Object* o = v.as_object()) {
      for (std::size_t i = 1; i < o->size(); ++i) {
        // Strictly less, so a duplicate key would fail as well as a misplaced one.
        EXPECT_LT(o->members()[i - 1].key, o->members()[i].key);
      }
      for (const json::Member& m : o->members()) check_sorted(m.value);
    } else if (const json::Array* a = v.as_array()) {
      for (const JsonValue& e : *a) check_sorted(e);
    }
  };
  const JsonValue full = status.serialize();
  check_sorted(full);
  const std::string full_text = body_of(full);
  bool in_text = false;
  for (std::size_t i = 0; i < full_text.size(); ++i) {
    const char c = full_text[i];
    if (in_text && c == '\\') {
      // Steps over the escaped character, so the quote in \" does not count as the end of the
      // text.
      ++i;
    } else if (c == '"') {
      // An unescaped quote opens or closes a text; blanks inside texts are allowed, those between
      // tokens are not.
      in_text = !in_text;
    } else if (!in_text) {
      EXPECT_TRUE(c != ' ' && c != '\n') << i;
    }
  }
  // Capital letters sort before the small letters of "dot1d".
  const std::string msti = body_of(status.mstp.msti.at(0).serialize());
  EXPECT_TRUE(msti.starts_with(R"({"STPPortStatus":[)")) << msti;
  EXPECT_LT(msti.find("\"STPRootBridgeId\""), msti.find("\"dot1dStpBridgeForwardDelay\""));
}

TEST(JsonReply, NumberForms) {
  UsageDataJson usage;
  usage.timestamp = 0;
  // 9007199254740993 is 2^53 + 1, which a double cannot hold, so the exact digits show that
  // integers are not routed through floating point.
  usage.tx_throughput_per_port = {-1, 0, 9007199254740993};
  // Floats are widened to double before printing, so 0.1f shows the digits 0.10000000149011612.
  // Whole values keep ".0", negative zero keeps its sign, and very large or small values take an
  // exponent.
  usage.power_per_port = {0.1f,
                          230.5f,
                          1.0f,
                          0.0f,
                          -0.0f,
                          1e16f,
                          2.5e-7f,
                          std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()};
  EXPECT_EQ(body_of(usage.serialize()),
            R"({"powerPerPort":[0.10000000149011612,230.5,1.0,0.0,-0.0,1.0000000272564224e+16,)"
            R"(2.499999993688107e-7,null,null,null],"rxPacketRatePerPort":[],)"
            R"("rxThroughputPerPort":[],"timestamp":0,"txPacketRatePerPort":[],)"
            R"("txThroughputPerPort":[-1,0,9007199254740993]})");
  // A tree holds no NaN: non-finite floats become null nodes.
  EXPECT_TRUE(usage.serialize().as_object()->find("powerPerPort")->as_array()->at(7).is_null());
  EXPECT_EQ(body_of(GroundSpike{.amps = 0.00042, .timestamp = 1767225600}.serialize()),
            R"({"amps":0.00042,"timestamp":1767225600})");
  // 1.5e15 is still written out in full, while the 1e16f above already takes an exponent.
  EXPECT_EQ(body_of(GroundSpike{.amps = 1500000000000000.0, .timestamp = -5}.serialize()),
            R"({"amps":1500000000000000.0,"timestamp":-5})");
}

TEST(JsonReply, TextEscaping) {
  MacTableEntry entry;
  // The quote and backslash gain a backslash; the slash, the 0x7f byte and the UTF-8 sequences
  // pass through unchanged.
  entry.mac = "a\"b\\c/d\x7f\xc3\xa9\xe2\x82\xac";
  entry.port = "\b\t\n\f\r\x01\x1f";
  entry.manufacturer = "Caf\xc3\xa9 \xf0\x9f\x98\x80";
  EXPECT_EQ(body_of(entry.serialize()),
            "{\"Last_IP\":\"\",\"MAC\":\"a\\\"b\\\\c/d\x7f\xc3\xa9\xe2\x82\xac\","
            "\"Manufacturer\":\"Caf\xc3\xa9 \xf0\x9f\x98\x80\","
            "\"Port\":\"\\b\\t\\n\\f\\r\\u0001\\u001f\",\"VLAN_ID\":0}");
}

TEST(JsonReply, HandlerObjects) {
  json::Object answer;
  answer.insert_or_assign("result", JsonValue("Error"));
  answer.insert_or_assign("error", JsonValue("first"));
  // The second insert under one key replaces the first, so "error" appears once, with "second".
  answer.insert_or_assign("error", JsonValue("second"));
  answer.insert_or_assign("warnings", string_list_to_json({"a", "b\n"}));
  answer.insert_or_assign("Discovery", list_to_json(std::vector<DiscoveryNeighbor>{}));
  // The inner braces make one default record, unlike the empty vector above. Its amps prints as
  // 0.0 and its integer timestamp as 0.
  answer.insert_or_assign("ports", list_to_json(std::vector<GroundSpike>{{}}));
  EXPECT_EQ(body_of(JsonValue(std::move(answer))),
            R"({"Discovery":[],"error":"second","ports":[{"amps":0.0,"timestamp":0}],)"
            R"("result":"Error","warnings":["a","b\n"]})");
  // A default-constructed value is null, not an empty object.
  EXPECT_EQ(body_of(JsonValue()), "null");
  EXPECT_EQ(body_of(JsonValue(json::Array{})), "[]");
  EXPECT_EQ(body_of(JsonValue(json::Object{})), "{}");
}

// The configuration reply carries the keys the request decoder requires: what is
// served can be posted back as it is.
TEST(JsonReply, ConfigurationRoundTrip) {
  const ConfigDataJson doc = body::sample_document();
  const std::string text = body_of(doc.serialize());
  EXPECT_NE(text.find(R"("ERPS":[{},{}])"), std::string::npos);
  EXPECT_NE(text.find(R"("Ports":[{"AllowedVLANs":"",)"), std::string::npos);
  const auto back = body::post<ConfigDataJson>(text);
  // Must stop the test on failure, because the next line dereferences the result.
  ASSERT_TRUE(back.has_value()) << back.error().text();
  // Compares whole records, so a member changed on the way out or back in fails here even if the
  // text decoded.
  EXPECT_EQ(*back, doc);
}

}  // namespace
}  // namespace quarvel::webui
