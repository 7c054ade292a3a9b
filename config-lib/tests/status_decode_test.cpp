/*
 * Decodes JSON text into the status records and compares the outcome, either ok or an exact error
 * message, with the expected one. Most inputs start as a default record written out by compact, in
 * which one piece of text is then replaced, erased or inserted. The result goes through result_of,
 * and check_statuses runs a whole table of such cases for one record type. The edits find their
 * place by exact text, so a change to the writer's spacing, member order or default values breaks
 * cases here even if decoding still works. Each test builds its own inputs and shares nothing with
 * the others.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/reader.hpp"
#include "json/writer.hpp"
#include "status/side_records.hpp"
#include "status/status_records.hpp"
#include "status_fake_inputs.hpp"

namespace quarvel {
namespace {

template <class T>
std::string compact(const T& record) {
  std::string out;
  json::Writer w(out);
  record.write_json(w);
  return out;
}

// The default document as compact text, with one member text replaced.
std::string status_with(std::string_view from, std::string_view to) {
  // A default document leaves absent optional members out of its text. Setting the input voltage
  // puts that one member into the text, so cases can replace it with null or repeat it.
  testing::FakeStatusInputs inputs;
  StatusDataJson s = StatusDataJson::with_defaults(inputs);
  s.dcdc_input_voltage = "53.1";
  std::string text = compact(s);
  if (!from.empty()) {
    // Only the first match is replaced, so the searched text must be long enough to be unique or
    // to stand first. A text that isn't found fails the test and leaves the document unedited; an
    // empty one asks for the document as it is.
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
  }
  return text;
}

// Gives the message without its line and column, so the tables don't depend on where in the text
// an error was met.
template <class T>
std::string result_of(std::string_view text) {
  json::Reader r(text);
  auto decoded = T::deserialize(r);
  return decoded ? "ok" : decoded.error().message;
}

// The error is the full expected message, or ok when the input must decode.
struct StatusCase {
  std::string input;
  std::string error;
};

template <class T>
void check_statuses(const std::vector<StatusCase>& cases) {
  // EXPECT lets the remaining cases run after a failure, and printing the input tells which one
  // failed.
  for (const auto& c : cases) EXPECT_EQ(result_of<T>(c.input), c.error) << c.input;
}

// A null optional member still counts as seen, so a second one is a duplicate in either order. In
// the array form an input that ends early is reported by the first member that can't be left out:
// after five strings, members 5 to 17 are optional and count as absent, which gives length 18, not
// 5.
TEST(StatusDecode, StatusDocumentMembers) {
  check_statuses<StatusDataJson>({
      {status_with("", ""), "ok"},
      {status_with(R"("DCDC_Input_Voltage":"53.1")", R"("DCDC_Input_Voltage":null)"), "ok"},
      {status_with(R"("DCDC_Input_Voltage":"53.1")",
                   R"("DCDC_Input_Voltage":null,"DCDC_Input_Voltage":"1")"),
       "duplicate field `DCDC_Input_Voltage`"},
      {status_with(R"("DCDC_Input_Voltage":"53.1")",
                   R"("DCDC_Input_Voltage":"2","DCDC_Input_Voltage":null)"),
       "duplicate field `DCDC_Input_Voltage`"},
      {status_with(R"("DCDC_Temp":"-1")", R"("DCDC_Temp":null)"),
       "invalid type: null, expected a string"},
      {status_with(R"("DCDC_Temp":"-1",)", ""), "missing field `DCDC_Temp`"},
      {[] {
         // Two members go missing here, but a document may lack AC_Gnd_Spikes, so the error must
         // name Uptime alone.
         std::string t = status_with(R"("Uptime":"",)", "");
         // The 19 characters are the comma, the quoted key, the colon and the empty list. The
         // comma before it goes too because this is the last member.
         return t.erase(t.rfind(R"(,"AC_Gnd_Spikes")"), 19);
       }(),
       "missing field `Uptime`"},
      {status_with(R"("Board_3V":"","CurrentTime":"",)", ""), "missing field `Board_3V`"},
      {status_with(R"("Config_Version":0)", R"("Config_Version":7)"), "ok"},
      {status_with(R"("Config_Version":0)", R"("Config_Version":7.0)"),
       "invalid type: floating point `7.0`, expected i32"},
      {status_with(R"("Config_Version":0)", R"("Config_Version":2147483648)"),
       "invalid value: integer `2147483648`, expected i32"},
      {status_with(R"("TimeOffset":0.0)", R"("TimeOffset":-18000)"), "ok"},
      {status_with(R"("BasePowerUsage":0.0)", R"("BasePowerUsage":12.5)"), "ok"},
      {status_with(R"("Door_Status":true)", R"("Door_Status":"true")"),
       R"(invalid type: string "true", expected a boolean)"},
      {status_with(R"("Fan_Speeds":["0","0","0"])", R"("Fan_Speeds":[])"), "ok"},
      {status_with(R"("Fan_Speeds":["0","0","0"])", R"("Fan_Speeds":["0",1])"),
       "invalid type: integer `1`, expected a string"},
      {status_with(R"("Uptime":"",)", R"("Uptime":"","Other":{"a":[1,{}]},)"), "ok"},
      {status_with(R"("Uptime":"",)", R"("Uptime":"","Other":{"a":},)"), "expected value"},
      {status_with(R"("Uptime":"")", R"("\u0055ptime":"")"), "ok"},
      {status_with(R"("MSTP":{"BridgeId":)", R"("MSTP":{"MSTI":[],"BridgeId":)"),
       "duplicate field `MSTI`"},
      {"[]", "invalid length 0, expected struct StatusDataJson with 61 elements"},
      {R"(["","","","",""])", "invalid length 18, expected struct StatusDataJson with 61 elements"},
      {"5", "invalid type: integer `5`, expected struct StatusDataJson"},
  });
}

TEST(StatusDecode, LeftOutMembersAndArrayForm) {
  testing::FakeStatusInputs inputs;
  StatusDataJson s = StatusDataJson::with_defaults(inputs);
  // The members to be left out get values that differ from the empty ones, so the empty results
  // below can't come from the text.
  s.fan_type = "NEW";
  s.fan_types = {"NEW"};
  s.ac_gnd_spikes = {{0.5, 7}};
  s.dcdc_input_voltage = "53.1";
  std::string text = compact(s);
  // The first two keys take their trailing comma along and the last member its leading one, so the
  // text stays valid JSON. If a key isn't found, erase gets npos and throws std::out_of_range.
  for (const std::string_view key : {R"("Fan_Type":"NEW",)", R"("Fan_Types":["NEW"],)",
                                     R"(,"AC_Gnd_Spikes":[{"amps":0.5,"timestamp":7}])"}) {
    text.erase(text.find(key), key.size());
  }
  json::Reader r(text);
  auto decoded = StatusDataJson::deserialize(r);
  ASSERT_TRUE(decoded) << decoded.error().to_string();
  EXPECT_EQ(decoded->fan_type, "");
  EXPECT_TRUE(decoded->fan_types.empty());
  EXPECT_TRUE(decoded->ac_gnd_spikes.empty());
  EXPECT_EQ(decoded->dcdc_input_voltage, "53.1");
  EXPECT_FALSE(decoded->dcdc_output_voltage);
  EXPECT_FALSE(decoded->dcdc_board_rev);
  // With the same members emptied in the source record, one comparison covers all the members that
  // aren't checked singly above.
  s.fan_type.clear();
  s.fan_types.clear();
  s.ac_gnd_spikes.clear();
  EXPECT_EQ(*decoded, s);

  // The array form holds the members in declaration order; absent optional ones as null.
  const std::string full = compact(s);
  std::vector<std::string> values;  // top-level member values of the object, in order
  // Zero means that no value has begun; it can't be a real start, since position 0 holds the
  // opening brace.
  std::size_t start = 0;
  int depth = 0;
  bool in_string = false;
  // The outer braces are skipped, so depth 0 means directly inside the document and a comma there
  // ends a member.
  for (std::size_t i = 1; i + 1 < full.size(); ++i) {
    const char c = full[i];
    if (in_string) {
      // Steps over the escaped character, so an escaped quote doesn't end the string.
      if (c == '\\') ++i;
      if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    if (c == '{' || c == '[') ++depth;
    if (c == '}' || c == ']') --depth;
    // A colon at depth 0 outside a string ends a key, so the value starts right after it.
    if (depth == 0 && c == ':' && start == 0) start = i + 1;
    if (depth == 0 && c == ',') {
      values.push_back(full.substr(start, i - start));
      start = 0;
    }
  }
  // No comma follows the last member; its value ends before the closing brace.
  values.push_back(full.substr(start, full.size() - 1 - start));
  // Builds an array of the first count members. The object text has no entry for an absent
  // optional, so v moves on only when a value is used: of 61 members, 12 are null (5 to 17 without
  // 6) and 49 come from values.
  auto arr = [&](int count, bool extra) {
    std::string a = "[";
    std::size_t v = 0;
    for (int i = 0; i < count; ++i) {
      const bool absent = i >= 5 && i <= 17 && i != 6;  // only DCDC_Input_Voltage is set
      a += (i ? "," : "") + (absent ? std::string("null") : values[v++]);
    }
    return a + (extra ? ",1]" : "]");
  };
  const std::string array_text = arr(61, false);
  json::Reader full_array(array_text);
  auto from_array = StatusDataJson::deserialize(full_array);
  ASSERT_TRUE(from_array) << from_array.error().to_string();
  EXPECT_EQ(*from_array, s);
  // A 62nd element is not reported as a length error but as trailing characters. With only 24
  // elements, members 24 and 25 may be left out, so the length reported is 26.
  EXPECT_EQ(result_of<StatusDataJson>(arr(61, true)), "trailing characters");
  EXPECT_EQ(result_of<StatusDataJson>(arr(24, false)),
            "invalid length 26, expected struct StatusDataJson with 61 elements");
}

TEST(StatusDecode, PortUsageLacpAndHistoryRecords) {
  const std::string port = compact(PortDataJson::with_defaults(3));
  // Members may come in any order and unknown ones are skipped with their nested values. Keys are
  // case-sensitive, so number is unknown and Number is then missing. The counters are edited at
  // the u32 limit: 4294967295 passes, 4294967296 and -1 don't.
  check_statuses<PortDataJson>({
      {port, "ok"},
      {R"({"Counters":[],"SensorBPower":"","SensorAPower":"","RxErrors":"","RxOctets":"",)"
       R"("RxPackets":"","TxErrors":"","TxOctets":"","TxPackets":"","Power":"","PoE":"",)"
       R"("Extra":{"a":[1,2]},"SFP_Vendor":"","Flow_Control":"","Link":"","Number":""})",
       "ok"},
      {std::string(port).replace(port.find(R"("0.00")"), 6, "4.5"),
       "invalid type: floating point `4.5`, expected a string"},
      {std::string(port).replace(port.find("[0,"), 3, "[4294967295,"), "ok"},
      {std::string(port).replace(port.find("[0,"), 3, "[4294967296,"),
       "invalid value: integer `4294967296`, expected u32"},
      {std::string(port).replace(port.find("[0,"), 3, "[-1,"),
       "invalid value: integer `-1`, expected u32"},
      {R"({"Number":"1","Counters":"1,2"})", R"(invalid type: string "1,2", expected a sequence)"},
      {R"({"Number":"1"})", "missing field `Link`"},
      {R"({"number":"1"})", "missing field `Number`"},
      {R"(["","","","","","","","","","","","","",""])",
       "invalid length 14, expected struct PortDataJson with 15 elements"},
      {R"(["","","","","","","","","","","","","","",[],""])", "trailing characters"},
  });
  // Values are checked as they are read, so a bad one is reported even though most of the other
  // members are missing too.
  check_statuses<LacpPortStatusJson>({
      {R"({"Port":1,"AID":-1,"SID":0,"Priority":32768,"Received":0,"Transmitted":0,)"
       R"("Unknowns":0,"Illegals":0,"Port_State":"x"})",
       "ok"},
      {R"({"Received":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"Port":1.0})", "invalid type: floating point `1.0`, expected i32"},
      {R"({"Port_State":null})", "invalid type: null, expected a string"},
  });
  // Power readings take whole numbers, fractions and exponents alike, but not null. The throughput
  // lists are signed 64-bit, so one above 9223372036854775807 is refused.
  check_statuses<UsageDataJson>({
      {R"({"timestamp":4294967295,"txThroughputPerPort":[-5,9223372036854775807],)"
       R"("rxThroughputPerPort":[],"txPacketRatePerPort":[],"rxPacketRatePerPort":[],)"
       R"("powerPerPort":[3,4.25,1e2]})",
       "ok"},
      {R"({"timestamp":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"timestamp":1,"txThroughputPerPort":[9223372036854775808]})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"timestamp":1,"powerPerPort":[null]})", "invalid type: null, expected f32"},
  });
  // The text is left open before its last member, so one case can add efficiency_24hr and the
  // other can close the object without it. The 601 readings show that a list of that length is
  // accepted.
  std::string history = R"({"input_voltage_10min":[)";
  for (int i = 0; i < 601; ++i) history += (i ? ",48.5" : "48.5");
  history += R"(],"input_voltage_1hr":[],"input_voltage_24hr":[],"input_current_10min":[],)"
             R"("input_current_1hr":[],"input_current_24hr":[],"efficiency_10min":[],)"
             R"("efficiency_1hr":[])";
  check_statuses<DcdcGraphHistory>({
      {history + R"(,"efficiency_24hr":[]})", "ok"},
      {history + "}", "missing field `efficiency_24hr`"},
  });
  json::Reader r(
      R"({"timestamp":9,"txThroughputPerPort":[],"rxThroughputPerPort":[],)"
      R"("txPacketRatePerPort":[],"rxPacketRatePerPort":[],"powerPerPort":[3,4.25,1e2]})");
  // 3, 4.25 and 100 are exact as floats, so they can be compared without a tolerance.
  EXPECT_EQ(UsageDataJson::deserialize(r)->power_per_port, (std::vector<float>{3, 4.25f, 100}));
}

// Line breaks around the entry are accepted, but a prompt after it is an error, so a caller must
// cut the prompt off first.
TEST(StatusDecode, PortEntryFromReplyText) {
  const std::string port = compact(PortDataJson::with_defaults(3));
  EXPECT_EQ(PortDataJson::from_text("\n\n" + port + "\r\n\n")->number, "3");
  EXPECT_EQ(PortDataJson::from_text(port + "\nswitch# ").error().message, "trailing characters");
}

TEST(StatusDecode, SpanningTreeRecords) {
  testing::FakeStatusInputs inputs;
  const std::string msti = compact(MstiDataJson::with_defaults(inputs));
  check_statuses<MstpDataJson>({
      {R"({"MSTI": [], "BridgeId": "x"})", "ok"},
      {R"({"BridgeId":"x","MSTI":[)" + msti + "]}", "ok"},
  });
  check_statuses<StpPortStatusJson>({
      {R"({"Port":1,"Status":"Forwarding","Role":"","PortCost":0,"dot1dStpPortDesignatedRoot":[300],)"
       R"("dot1dStpPortDesignatedCost":0,"dot1dStpPortDesignatedBridge":[],)"
       R"("dot1dStpPortDesignatedPort":[1,2,3]})",
       "ok"},
      {R"({"Port":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"Port":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"Status":null})", "invalid type: null, expected a string"},
      {R"([1,"","",0,[],0,[]])",
       "invalid length 7, expected struct StpPortStatusJson with 8 elements"},
      {R"([1,"","",0,[],0,[],[],9])", "trailing characters"},
  });
  // The second erase takes its position from the unedited msti, which is right only because
  // dot1dStpRootCost stands before dot1dStpVersion in the text. With both gone, the root cost is
  // the one reported. In the last case the inserted member comes first, so the original one
  // becomes the duplicate.
  check_statuses<MstiDataJson>({
      {std::string(msti).erase(msti.find(R"("dot1dStpVersion":2,)"), 20),
       "missing field `dot1dStpVersion`"},
      {std::string(msti)
           .erase(msti.find(R"("dot1dStpVersion":2,)"), 20)
           .erase(msti.find(R"("dot1dStpRootCost":0,)"), 21),
       "missing field `dot1dStpRootCost`"},
      {std::string(msti).insert(1, R"("dot1dStpRootCost":1,)"),
       "duplicate field `dot1dStpRootCost`"},
  });
  // This record has no members: any key is skipped, and the array form must be empty, so a single
  // element already counts as trailing.
  check_statuses<ErpsDataJson>({
      {"{}", "ok"},
      {R"({"ring": 1})", "ok"},
      {"[]", "ok"},
      {"[1]", "trailing characters"},
      {"[,]", "trailing comma"},
      {"5", "invalid type: integer `5`, expected struct ErpsDataJson"},
  });
  check_statuses<StatusDataJson>({
      {status_with(R"("ERPS":[])", R"("ERPS":[{},{"ring":1},[]])"), "ok"},
      {status_with(R"("MEPs":[])", R"("MEPs":[[1]])"), "trailing characters"},
      {status_with(R"("ERPS":[])", R"("ERPS":5)"),
       "invalid type: integer `5`, expected a sequence"},
  });
}

TEST(StatusDecode, MacTableDiscoveryAndSpikes) {
  // In the array form the outer list is the record and the inner one its only member, so [[]] is
  // an empty table while [] lacks that member. VLAN_ID must be a number although Port is a string.
  check_statuses<MacTable>({
      {R"({"MACTable": []})", "ok"},
      {"{}", "missing field `MACTable`"},
      {"[[]]", "ok"},
      {"[]", "invalid length 0, expected struct MacTable with 1 element"},
      {R"({"MACTable":[{"MAC":"a","Port":"1","VLAN_ID":"1","Manufacturer":"","Last_IP":""}]})",
       R"(invalid type: string "1", expected u32)"},
      {R"({"MACTable":[{"MAC":"a","Port":"1","VLAN_ID":-1,"Manufacturer":"","Last_IP":""}]})",
       "invalid value: integer `-1`, expected u32"},
      {R"({"MACTable":[{"MAC":"a","Port":"1","VLAN_ID":1,"Age":5,"Manufacturer":"","Last_IP":""}]})",
       "ok"},
  });
  const std::string neighbor =
      R"({"MAC":"m","Product":"p","Protocol":"LLDP","IP":"1.2.3.4","Name":"n","Port":"3",)"
      R"("PortID":"x","VLAN":"1","Timestamp":1700000000,"lldpRemPortIdSubtype":5})";
  auto file = DiscoveryNeighborsFile::from_text(R"({"Discovery":[)" + neighbor + "]}\n\n");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->discovery.at(0).lldp_rem_port_id_subtype, 5);
  EXPECT_EQ(DiscoveryNeighborsFile::from_text(R"({"Discovery":[]}x)").error().message,
            "trailing characters");
  EXPECT_EQ(DiscoveryNeighborsFile::from_text(
                R"({"Discovery":[)" +
                std::string(neighbor).replace(neighbor.find("1700000000"), 10, "1.5") + "]}")
                .error()
                .message,
            "invalid type: floating point `1.5`, expected i64");

  // A whole number is accepted for amps and read as 1.0.
  auto spikes = GroundSpikes::from_text(R"({"spikes":[{"amps":1,"timestamp":5}]})");
  ASSERT_TRUE(spikes);
  EXPECT_EQ(spikes->spikes, (std::vector<GroundSpike>{{1.0, 5}}));
  // Unlike the message alone, to_string adds the position. Column 44 is the colon after the second
  // amps key, so the repeat is refused before its value is read.
  EXPECT_EQ(GroundSpikes::from_text(R"({"spikes":[{"timestamp":5,"amps":0.5,"amps":0.6}]})")
                .error()
                .to_string(),
            "duplicate field `amps` at line 1 column 44");
  EXPECT_EQ(GroundSpikes::from_text(R"({"spikes":[[0.25,5]]})")->spikes.at(0),
            (GroundSpike{0.25, 5}));
  EXPECT_EQ(GroundSpikes::from_text(R"({"spikes":[[0.25]]})").error().message,
            "invalid length 1, expected struct GroundSpike with 2 elements");
  // Whole amps are written with a decimal point, as 2.0, and negative timestamps are kept.
  EXPECT_EQ((GroundSpikes{{{2.0, 10}, {0.125, -1}}}).to_text(),
            R"({"spikes":[{"amps":2.0,"timestamp":10},{"amps":0.125,"timestamp":-1}]})");
}

TEST(StatusDecode, DescriptionTextsAndKeys) {
  EXPECT_EQ(StatusDataJson::describe(), "struct StatusDataJson");
  EXPECT_EQ(MepDataJson::describe(), "struct MepDataJson");
  // Keys map to zero-based positions in the record, the same ones the array form uses, so the last
  // of the 61 members is 60. A key in the wrong case gives the ignored marker, not an error.
  EXPECT_EQ(StatusDataJson::field_from_key("Uptime"), 0);
  EXPECT_EQ(StatusDataJson::field_from_key("AC_Gnd_Spikes"), 60);
  EXPECT_EQ(StatusDataJson::field_from_key("uptime"), json::kIgnoredField);
  EXPECT_EQ(MstiDataJson::field_from_key("STPPortStatus"), 15);
  EXPECT_EQ(DiscoveryNeighbor::field_from_key("lldpRemPortIdSubtype"), 9);
  EXPECT_EQ(ErpsDataJson::field_from_key("ring"), json::kIgnoredField);
}

}  // namespace
}  // namespace quarvel
