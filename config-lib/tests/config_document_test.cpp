/*
 * Checks the conversion of the configuration records to and from JSON. A document filled from the
 * records' own member tables is turned into a value or straight into text, decoded again by way of
 * a value or a streaming reader, and compared with the original. Tables of altered inputs then pin
 * down the exact error texts and which of several faults is reported first. The last tests cover
 * the JSON layer underneath: name order, duplicate names, number kinds and parse errors.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "document/config_document.hpp"
#include "json/reader.hpp"
#include "json/value.hpp"
#include "json/writer.hpp"

namespace quarvel {
namespace {

// Tells list members from nested records in fill_value; only std::vector counts as a list.
template <class T>
struct IsList : std::false_type {};
template <class E>
struct IsList<std::vector<E>> : std::true_type {};

// Fills every member from its description, with values that differ by member and seed.
template <class T>
void fill(T& record, int seed);

// Picks the value by the member's type at compile time, so each instantiation compiles only the
// branch that suits it. A type that matches no branch is taken for a nested record and has to
// offer json_fields(). The index and seed go into the values so that two swapped members or list
// elements show up in a comparison.
template <class M>
void fill_value(M& m, std::string_view key, int index, int seed) {
  if constexpr (std::is_same_v<M, std::string>) {
    // For example "Name#0" for member Name with seed 0.
    m = std::string(key) + "#" + std::to_string(seed);
  } else if constexpr (std::is_same_v<M, bool>) {
    m = (index + seed) % 2 == 0;
  } else if constexpr (std::is_same_v<M, std::uint32_t>) {
    // Above the largest int32 value (2147483647), so a detour through a signed 32-bit type would
    // be noticed, yet far enough below 2^32 that index and seed cannot overflow it here.
    m = 4000000000u + static_cast<std::uint32_t>(index * 10 + seed);
  } else if constexpr (std::is_same_v<M, std::int32_t>) {
    // Even positions give negative numbers and odd ones positive: index 2 with seed 1 gives -201,
    // index 3 gives 301.
    m = (index % 2 == 0 ? -1 : 1) * (index * 100 + seed);
  } else if constexpr (IsList<M>::value) {
    // Two elements with different seeds, so that a lost, repeated or swapped element changes the
    // list.
    m.resize(2);
    fill_value(m[0], key, index, seed + 1);
    fill_value(m[1], key, index, seed + 2);
  } else {
    // Adding the index gives nested records at different positions different contents.
    fill(m, seed + index);
  }
}

template <class T>
void fill(T& record, int seed) {
  // Counts along the member table: the comma fold below runs from left to right, so the first
  // described member gets 0, the next 1 and so on. A member added to a record's table is filled
  // without a change here.
  int index = 0;
  std::apply(
      [&](const auto&... f) { ((fill_value(record.*(f.member), f.key, index++, seed)), ...); },
      T::json_fields());
}

ConfigDataJson full_document() {
  ConfigDataJson doc;
  fill(doc, 0);
  // Holds a quote, a backslash, a two-byte UTF-8 character, a tab and another control character,
  // so that the writers and parsers must escape and restore each of them.
  doc.switch_name = "Quarvel \"core\"\\ \xC3\xA9\t\x01";
  doc.ports.resize(3);
  // Fills the ports again, each with its own seed, since the resize has just added an empty third
  // one.
  for (std::uint32_t i = 0; i < doc.ports.size(); ++i) fill(doc.ports[i], static_cast<int>(i));
  // The entries of these three lists have no members, so the length is all that can be lost; the
  // lists get 2, 1 and 3 entries to tell them apart.
  doc.erps.resize(2);
  doc.meps.resize(1);
  doc.bwmgr_clients.resize(3);
  doc.access_controls.clear();  // an empty list is a list too
  return doc;
}

// Returns the names in stored order, without sorting, so that the order itself can be tested. The
// value has to be an object, as the result of as_object() is used unchecked.
std::vector<std::string> keys_of(const json::Value& v) {
  std::vector<std::string> keys;
  for (const auto& m : v.as_object()->members()) keys.push_back(m.key);
  return keys;
}

TEST(ConfigDocument, RoundTripsThroughAValueAndThroughText) {
  const ConfigDataJson doc = full_document();
  json::Value value = doc.serialize();
  ASSERT_EQ(value.as_object()->size(), 148u);

  // Both texts have to be made before the value is moved into deserialize further down.
  const std::string compact = json::to_text(value);
  const std::string pretty = json::to_text(value, json::Layout::pretty);
  // Written straight from the record, the text is the same as from its value.
  std::string direct;
  json::Writer writer(direct);
  doc.write_json(writer);
  EXPECT_EQ(direct, compact);
  std::string direct_pretty;
  json::Writer pretty_writer(direct_pretty, json::Layout::pretty);
  doc.write_json(pretty_writer);
  EXPECT_EQ(direct_pretty, pretty);

  auto from_value = ConfigDataJson::deserialize(std::move(value));
  ASSERT_TRUE(from_value) << from_value.error();
  EXPECT_EQ(*from_value, doc);

  // Each layout is decoded twice: through a parsed value, and directly from the text by a Reader.
  // The two decoders have to agree with the original document and so with each other.
  for (const std::string& text : {compact, pretty}) {
    auto parsed = json::parse_value(text);
    ASSERT_TRUE(parsed) << parsed.error().to_string();
    auto back = ConfigDataJson::deserialize(std::move(*parsed));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, doc);

    json::Reader reader(text);
    auto streamed = ConfigDataJson::deserialize(reader);
    ASSERT_TRUE(streamed) << streamed.error().to_string();
    EXPECT_EQ(*streamed, doc);
  }
}

TEST(ConfigDocument, MembersComeOutInNameOrder) {
  const ConfigDataJson doc = full_document();
  const json::Value value = doc.serialize();
  const auto top = keys_of(value);
  // std::string compares by bytes, so upper-case letters come before '_' and '_' before lower-case
  // letters.
  EXPECT_TRUE(std::is_sorted(top.begin(), top.end()));
  EXPECT_EQ(top.front(), "AccessControls");
  EXPECT_EQ(top[8], "BWMGR_Clients");
  EXPECT_EQ(top[9], "Config_Version");
  EXPECT_EQ(top.back(), "VLANs");
  const auto at = [&](std::string_view k) { return std::find(top.begin(), top.end(), k); };
  // 'B' (0x42) sorts before 'a' (0x61); an order that ignores case would put "and" ahead of
  // "Board".
  EXPECT_LT(at("Temp_Board_Target_less"), at("Temp_and_Humidity_Sensor_humidity_max"));
  EXPECT_LT(at("PortBounces"), at("PortCount"));
  EXPECT_LT(at("PortCount"), at("Ports"));

  const auto& members = *value.as_object();
  using Keys = std::vector<std::string>;
  // STPPriority comes before STP_Path_Cost because 'P' (0x50) is less than '_' (0x5F), and a name
  // that is the start of another, such as PoE, comes first.
  EXPECT_EQ(keys_of(members.find("Ports")->as_array()->front()), (Keys{"AllowedVLANs",
                                                                       "Boot_Start_Delay",
                                                                       "DHCP_Snooping",
                                                                       "Enable",
                                                                       "FlowControl",
                                                                       "Isolation",
                                                                       "Link",
                                                                       "MTU",
                                                                       "Name",
                                                                       "Number",
                                                                       "PoE",
                                                                       "PoE_Smart",
                                                                       "Priority",
                                                                       "QoSSched",
                                                                       "Restart_Voltage",
                                                                       "RxLimit",
                                                                       "STP",
                                                                       "STPPriority",
                                                                       "STP_Path_Cost",
                                                                       "Shutdown_Time",
                                                                       "Shutdown_Voltage",
                                                                       "Startup_Time",
                                                                       "Stats",
                                                                       "TxLimit",
                                                                       "Updated_SFP2"}));
  EXPECT_EQ(keys_of(members.find("LACP")->as_array()->front()),
            (Keys{"Enable", "Key", "Port", "Priority", "Role", "Timeout"}));
  // Refers into value, which has to live on while the nested lists are checked.
  const json::Value& msti = members.find("MSTI")->as_array()->front();
  EXPECT_EQ(keys_of(msti), (Keys{"Ports", "Priority", "VLAN_List"}));
  EXPECT_EQ(keys_of(msti.as_object()->find("Ports")->as_array()->front()),
            (Keys{"Path_Cost", "Priority"}));
  EXPECT_EQ(keys_of(*members.find("Mirror")),
            (Keys{"Filter_IP", "Filter_MAC", "Port", "Ports", "RemoteHost"}));
  EXPECT_EQ(keys_of(members.find("VLANs")->as_array()->front()),
            (Keys{"Enable", "ID", "IGMP_Querier", "IPv4_Address", "IPv4_Enable", "IPv4_Netmask",
                  "IPv6_Address", "IPv6_Enable", "Name", "PortSettings"}));
  EXPECT_EQ(keys_of(members.find("QoSRules")->as_array()->front()),
            (Keys{"Enable", "Port", "Queue", "Type", "Value"}));
  EXPECT_EQ(keys_of(members.find("PingWatchdogs")->as_array()->front()),
            (Keys{"Action", "CutPowerFor", "Description", "Enable", "FailureThreshold", "Hostname",
                  "Link", "NotifyOnBounce", "PingInterval", "Port", "StartupDelay"}));
  EXPECT_EQ(keys_of(members.find("PortBounces")->as_array()->front()),
            (Keys{"CutPowerFor", "DayOfTheMonth", "Description", "Enable", "Hour", "Port",
                  "ScheduleType", "Weekday"}));
  // full_document() leaves the AccessControls list empty, so the names are taken from a separate
  // entry.
  AccessControlJson entry;
  EXPECT_EQ(keys_of(entry.serialize()), (Keys{"Description", "Enable", "IP"}));

  // Entries without members are written as empty objects, one per entry.
  EXPECT_EQ(json::to_text(*members.find("ERPS")), "[{},{}]");
  EXPECT_EQ(json::to_text(*members.find("MEPs")), "[{}]");
  EXPECT_EQ(json::to_text(*members.find("BWMGR_Clients")), "[{},{},{}]");
  EXPECT_EQ(json::to_text(*members.find("AccessControls")), "[]");
}

TEST(ConfigDocument, DescribeAndKeys) {
  EXPECT_EQ(ConfigDataJson::describe(), "struct ConfigDataJson");
  EXPECT_EQ(MstiPortJson::describe(), "struct MstiPortJson");
  EXPECT_EQ(BwMgrClientJson::describe(), "struct BwMgrClientJson");
  // The result is the position in the member table, not in name order: Config_Version is 0,
  // although AccessControls sorts first, and the last of the 148 members is 147.
  EXPECT_EQ(ConfigDataJson::field_from_key("Config_Version"), 0);
  EXPECT_EQ(ConfigDataJson::field_from_key("Mirror"), 123);
  EXPECT_EQ(ConfigDataJson::field_from_key("Switch_Hostname"), 147);
  // Names have to match exactly: a different case or a trailing blank makes a name unknown.
  // Credentials_NewHashedPassword is not in the table either, so decoding passes over it.
  for (std::string_view other :
       {"config_version", "Config_Version ", "Credentials_NewHashedPassword", ""}) {
    EXPECT_EQ(ConfigDataJson::field_from_key(other), json::kIgnoredField) << other;
  }
  EXPECT_EQ(PingWatchdogJson::field_from_key("Action"), 10);
  EXPECT_EQ(ErpsJson::field_from_key("Port"), json::kIgnoredField);
}

// ---- decoding failures, one table per level

// `doc` with `changes` laid over its members (a null member in `drop` removes it).
json::Value changed(json::Value doc, const std::map<std::string, json::Value>& changes,
                    const std::vector<std::string>& drop = {}) {
  // doc was taken by value, so its members can be moved out without touching the caller's
  // document.
  std::vector<json::Member> members = std::move(*doc.as_object()).release();
  std::erase_if(members, [&](const json::Member& m) {
    return std::find(drop.begin(), drop.end(), m.key) != drop.end();
  });
  json::Object object(std::move(members));
  // Runs after the removal, so a name in both lists ends up present with its changed value.
  for (const auto& [k, v] : changes) object.insert_or_assign(k, v);
  return json::Value(std::move(object));
}

json::Value parsed(std::string_view text) {
  auto v = json::parse_value(text);
  EXPECT_TRUE(v) << text;
  // A typo in a test's JSON is reported above and yields null, so the test goes on instead of
  // reading a value that is not there.
  return v ? std::move(*v) : json::Value();
}

// Gives "ok" or the bare error text, which lets one table hold accepted and refused inputs.
template <class T>
std::string document_error_of(json::Value v) {
  auto r = T::deserialize(std::move(v));
  return r ? std::string("ok") : r.error();
}

TEST(ConfigDocument, DocumentDecodingRules) {
  const json::Value doc = full_document().serialize();
  struct Case {
    std::map<std::string, json::Value> changes;
    std::vector<std::string> drop;
    std::string error;
  };
  // Type errors in members that are present come before missing members: with IPv4_Mode gone and
  // SSH_Enable a string, the string is reported. Members of unknown name are ignored whatever they
  // hold, so config_version does not stand in for Config_Version. The number 4294967296 is 2^32,
  // one more than u32 can hold, and 8.0 is refused as floating point although it is whole.
  const std::vector<Case> cases = {
      {{{"Credentials_NewHashedPassword", parsed(R"({"x":[null]})")}}, {}, "ok"},
      {{{"config_version", 1}}, {"Config_Version"}, "missing field `Config_Version`"},
      {{}, {"IPv4_Mode", "PortCount"}, "missing field `IPv4_Mode`"},
      {{{"SSH_Enable", "true"}},
       {"IPv4_Mode"},
       "invalid type: string \"true\", expected a boolean"},
      {{{"PortCount", 8}}, {}, "ok"},
      {{{"PortCount", 8.0}}, {}, "invalid type: floating point `8.0`, expected u32"},
      {{{"PortCount", -1}}, {}, "invalid value: integer `-1`, expected u32"},
      {{{"PortCount", 4294967296}}, {}, "invalid value: integer `4294967296`, expected u32"},
      {{{"PortCount", "8"}}, {}, "invalid type: string \"8\", expected u32"},
      {{{"SSH_Port", 22}}, {}, "invalid type: integer `22`, expected a string"},
      {{{"VLANs", nullptr}}, {}, "invalid type: null, expected a sequence"},
      {{{"SSH_Keys", parsed(R"(["a",1])")}}, {}, "invalid type: integer `1`, expected a string"},
      {{{"Mirror", parsed(R"([])")}},
       {},
       "invalid length 0, expected struct MirrorJson with 5 elements"},
      {{{"Mirror", parsed(R"(["1","h","m","i",[]])")}}, {}, "ok"},
      {{{"Mirror", "x"}}, {}, "invalid type: string \"x\", expected struct MirrorJson"},
      // Of two wrongly typed members the one whose name sorts first is reported.
      {{{"VLANs", 1}, {"Applied", "yes"}}, {}, "invalid type: string \"yes\", expected a boolean"},
      // A failing list element gives only its own text.
      {{{"Ports", parsed(R"([{}])")}}, {}, "missing field `Number`"},
      {{{"ERPS", parsed(R"([{"a":1},[]])")}}, {}, "ok"},
  };
  for (const auto& c : cases) {
    std::string label;
    for (const auto& [k, v] : c.changes) label += k + "=" + json::to_text(v) + " ";
    for (const auto& k : c.drop) label += "-" + k + " ";
    // changed() works on a copy of doc, so no case sees the changes of another.
    EXPECT_EQ(document_error_of<ConfigDataJson>(changed(doc, c.changes, c.drop)), c.error) << label;
  }

  EXPECT_EQ(document_error_of<ConfigDataJson>(json::Value()),
            "invalid type: null, expected struct ConfigDataJson");
  EXPECT_EQ(document_error_of<ConfigDataJson>("x"),
            "invalid type: string \"x\", expected struct ConfigDataJson");
  // Among missing members the first in table order is named, not the first by name, which would be
  // AccessControls.
  EXPECT_EQ(document_error_of<ConfigDataJson>(json::Value(json::Object())),
            "missing field `Config_Version`");
}

// The document's members in table order: its array form.
json::Array positional(const json::Value& doc) {
  json::Array items(148);
  for (const auto& m : doc.as_object()->members()) {
    // Each name has to be in the table: an unknown one gives kIgnoredField, which is no position
    // in the array.
    items[static_cast<std::size_t>(ConfigDataJson::field_from_key(m.key))] = m.value;
  }
  return items;
}

TEST(ConfigDocument, ArrayFormOfTheDocument) {
  const ConfigDataJson doc = full_document();
  const json::Array all = positional(doc.serialize());
  // Cuts the array to its first n items; n may not exceed 148.
  const auto first = [&](std::size_t n) { return json::Array(all.begin(), all.begin() + n); };

  auto whole = ConfigDataJson::deserialize(json::Value(all));
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_EQ(*whole, doc);

  EXPECT_EQ(document_error_of<ConfigDataJson>(json::Array{}),
            "invalid length 0, expected struct ConfigDataJson with 148 elements");
  // One item short: even the last member may not be left out, and the length given is the one
  // found.
  EXPECT_EQ(document_error_of<ConfigDataJson>(first(147)),
            "invalid length 147, expected struct ConfigDataJson with 148 elements");
  // Two items too many. The error counts all 150, not just the first one in excess.
  json::Array longer = all;
  longer.emplace_back(1);
  longer.emplace_back(nullptr);
  EXPECT_EQ(document_error_of<ConfigDataJson>(longer),
            "invalid length 150, expected fewer elements in array");
  // Items are decoded in order, so a wrong first item is reported before the length is looked at.
  // With n = 1 the array is also too short, yet the text is the same as for the full 148.
  for (std::size_t n : {std::size_t{1}, std::size_t{148}}) {
    json::Array bad = first(n);
    bad[0] = "1";
    EXPECT_EQ(document_error_of<ConfigDataJson>(bad), "invalid type: string \"1\", expected u32")
        << n;
  }
}

using Decoder = std::function<std::string(json::Value)>;

// Hides the record type behind one function type, so the table below can choose a decoder by name.
template <class T>
Decoder decoder() {
  return [](json::Value v) { return document_error_of<T>(std::move(v)); };
}

TEST(ConfigDocument, MemberRecordDecodingRules) {
  const std::map<std::string, Decoder> decoders = {
      {"PortJson", decoder<PortJson>()},
      {"LacpJson", decoder<LacpJson>()},
      {"MstiJson", decoder<MstiJson>()},
      {"MstiPortJson", decoder<MstiPortJson>()},
      {"MirrorJson", decoder<MirrorJson>()},
      {"VlanJson", decoder<VlanJson>()},
      {"QosRuleJson", decoder<QosRuleJson>()},
      {"AccessControlJson", decoder<AccessControlJson>()},
      {"PingWatchdogJson", decoder<PingWatchdogJson>()},
      {"PortBounceJson", decoder<PortBounceJson>()},
      {"ErpsJson", decoder<ErpsJson>()},
      {"MepJson", decoder<MepJson>()},
      {"BwMgrClientJson", decoder<BwMgrClientJson>()},
  };
  PortJson port_record;
  fill(port_record, 0);
  // Kept as text, from which every call of the helper below parses a copy of its own.
  const std::string port = json::to_text(port_record.serialize());
  // `port` with member `key` given `value` (empty: left out).
  const auto with = [&](std::string_view key, std::string_view value) {
    json::Value v = parsed(port);
    std::vector<json::Member> members = std::move(*v.as_object()).release();
    std::erase_if(members, [&](const json::Member& m) { return m.key == key; });
    json::Object o(std::move(members));
    // The value is JSON text, not a plain string, so a string needs its own quotes: R"("1")" sets
    // a string and "1" a number.
    if (!value.empty()) o.insert_or_assign(std::string(key), parsed(value));
    return json::to_text(json::Value(std::move(o)));
  };
  const std::string watchdog =
      R"({"Port":1,"Description":"d","Enable":true,"NotifyOnBounce":false,"Hostname":"h",)"
      R"("StartupDelay":1,"PingInterval":10,"FailureThreshold":3,"CutPowerFor":5,"Link":true,)"
      R"("Action":"a"})";
  // `watchdog` with one member ("\"Name\":value") replaced.
  const auto watchdog_with = [&](std::string_view member) {
    std::string t = watchdog;
    // Searches for the quoted name with its colon, for example "PingInterval": and cuts up to the
    // next comma or brace. The old value may therefore hold neither character, and the member has
    // to exist, or replace() throws for a position past the end.
    const auto at = t.find(member.substr(0, member.find(':') + 1));
    const auto end = t.find_first_of(",}", at);
    // Editing the text keeps the number just as it is written, so 10.0 reaches the parser as a
    // floating point.
    t.replace(at, end - at, member);
    return t;
  };
  struct Case {
    std::string record;
    std::string input;
    std::string error;
  };
  // The rules seen for the whole document hold for single records too. 4294967295 is the largest
  // u32, and i32 runs from -2147483648 to 2147483647, with one step past either end refused. 1e2
  // counts as floating point although it equals 100. Of two wrong types in an object the smaller
  // name is reported, so Action wins over StartupDelay. The array form follows table order and may
  // be nested, as in the MstiJson case whose port is itself an array.
  const std::vector<Case> cases = {
      // port records
      {"PortJson", port, "ok"},
      {"PortJson", with("PoE_Smart", ""), "missing field `PoE_Smart`"},
      {"PortJson", with("Number", ""), "missing field `Number`"},
      {"PortJson", with("Number", R"("1")"), "invalid type: string \"1\", expected u32"},
      {"PortJson", with("Number", "4294967295"), "ok"},
      {"PortJson", with("Number", "4294967296"),
       "invalid value: integer `4294967296`, expected u32"},
      {"PortJson", with("Number", "-1"), "invalid value: integer `-1`, expected u32"},
      {"PortJson", with("Number", "1.0"), "invalid type: floating point `1.0`, expected u32"},
      {"PortJson", with("Number", "1e2"), "invalid type: floating point `100.0`, expected u32"},
      {"PortJson", with("MTU", "1500"), "invalid type: integer `1500`, expected a string"},
      {"PortJson", with("Enable", R"("true")"),
       "invalid type: string \"true\", expected a boolean"},
      {"PortJson", with("Name", "null"), "invalid type: null, expected a string"},
      {"PortJson", with("Stats", "[]"), "invalid type: sequence, expected a boolean"},
      {"LacpJson",
       R"({"Port":2,"Enable":true,"Key":"k","Role":"r","Timeout":"t","Priority":"p",)"
       R"("Extra":{"a":[1,{}]}})",
       "ok"},
      {"LacpJson", R"({"Port":-2,"Enable":true,"Key":"k","Role":"r","Timeout":"t","Priority":"p"})",
       "invalid value: integer `-2`, expected u32"},
      {"MstiJson", R"({"Priority":"1","VLAN_List":"2","Ports":[]})", "ok"},
      {"MstiJson", R"({"Priority":"1","VLAN_List":"2","Ports":{}})",
       "invalid type: map, expected a sequence"},
      {"MstiJson", R"({"Priority":"1","VLAN_List":"2","Ports":["x"]})",
       "invalid type: string \"x\", expected struct MstiPortJson"},
      {"MstiJson", R"({"Priority":"1","VLAN_List":"2","Ports":[{"Priority":"1"}]})",
       "missing field `Path_Cost`"},
      {"MstiJson", R"({"Ports":[]})", "missing field `Priority`"},
      {"MstiJson", R"(["1","2",[["3","4"]]])", "ok"},
      {"MirrorJson",
       R"({"Port":"1","RemoteHost":"","Filter_MAC":"","Filter_IP":"","Ports":["1",3]})",
       "invalid type: integer `3`, expected a string"},
      {"MstiPortJson", R"(["1","2"])", "ok"},
      {"MstiPortJson", R"(["1"])",
       "invalid length 1, expected struct MstiPortJson with 2 elements"},
      {"MstiPortJson", R"(["1","2","3"])", "invalid length 3, expected fewer elements in array"},
      {"MstiPortJson", R"([1])", "invalid type: integer `1`, expected a string"},
      {"MstiPortJson", "true", "invalid type: boolean `true`, expected struct MstiPortJson"},
      // list records
      {"PingWatchdogJson", watchdog, "ok"},
      {"PingWatchdogJson",
       R"({"Port":1,"Description":"d","Enable":true,"NotifyOnBounce":false,)"
       R"("Hostname":"h","StartupDelay":1,"PingInterval":10,)"
       R"("FailureThreshold":3,"CutPowerFor":5,"Link":true})",
       "missing field `Action`"},
      {"PingWatchdogJson", R"({"Description":"d"})", "missing field `Port`"},
      {"PingWatchdogJson", watchdog_with(R"("PingInterval":"10")"),
       "invalid type: string \"10\", expected i32"},
      {"PingWatchdogJson", watchdog_with(R"("PingInterval":-5)"), "ok"},
      {"PingWatchdogJson", watchdog_with(R"("PingInterval":2147483647)"), "ok"},
      {"PingWatchdogJson", watchdog_with(R"("PingInterval":-2147483648)"), "ok"},
      {"PingWatchdogJson", watchdog_with(R"("PingInterval":2147483648)"),
       "invalid value: integer `2147483648`, expected i32"},
      {"PingWatchdogJson", watchdog_with(R"("PingInterval":-2147483649)"),
       "invalid value: integer `-2147483649`, expected i32"},
      {"PingWatchdogJson", watchdog_with(R"("PingInterval":10.0)"),
       "invalid type: floating point `10.0`, expected i32"},
      {"PingWatchdogJson", R"({"StartupDelay":"x","Action":1})",
       "invalid type: integer `1`, expected a string"},
      {"VlanJson", R"({"ID":1})", "invalid type: integer `1`, expected a string"},
      {"VlanJson", R"({"IGMP_Querier":0,"ID":"1"})",
       "invalid type: integer `0`, expected a boolean"},
      {"VlanJson", R"({"ID":"1","Name":null})", "invalid type: null, expected a string"},
      {"PortBounceJson", R"({"Weekday":3,"Hour":"x"})", "invalid type: string \"x\", expected i32"},
      {"PortBounceJson",
       R"({"Port":1,"Enable":true,"Description":"","CutPowerFor":1,)"
       R"("ScheduleType":"","Hour":1,"Weekday":""})",
       "missing field `DayOfTheMonth`"},
      {"AccessControlJson", R"({"IP":"1.2.3.4","Description":"","Enable":true,"Note":null})", "ok"},
      {"QosRuleJson", R"([1,"t","v","q",true])", "ok"},
      {"QosRuleJson", R"([1,"t","v","q"])",
       "invalid length 4, expected struct QosRuleJson with 5 elements"},
      {"QosRuleJson", R"([1,"t","v","q",true,6])",
       "invalid length 6, expected fewer elements in array"},
      {"QosRuleJson", R"(["1","t","v","q"])", "invalid type: string \"1\", expected i32"},
      {"QosRuleJson", "{}", "missing field `Port`"},
  };
  for (const auto& c : cases) {
    // at() throws for a record name that is not in the map, so a misspelt case cannot pass
    // unnoticed.
    EXPECT_EQ(decoders.at(c.record)(parsed(c.input)), c.error) << c.record << " " << c.input;
  }
  // Records without members accept any object, because all names in it are unknown and ignored. As
  // an array they accept only the empty one: a single item is already too many, whatever it is.
  for (const std::string name : {"ErpsJson", "MepJson", "BwMgrClientJson"}) {
    const auto& decode = decoders.at(name);
    EXPECT_EQ(decode(parsed("{}")), "ok");
    EXPECT_EQ(decode(parsed(R"({"a":null,"b":[1,{}],"c":"x","d":-1.5})")), "ok");
    EXPECT_EQ(decode(parsed("[]")), "ok");
    EXPECT_EQ(decode(parsed("[0]")), "invalid length 1, expected fewer elements in array");
    EXPECT_EQ(decode(parsed("[{},{}]")), "invalid length 2, expected fewer elements in array");
    EXPECT_EQ(decode(parsed(R"("x")")), "invalid type: string \"x\", expected struct " + name);
    EXPECT_EQ(decode(parsed("null")), "invalid type: null, expected struct " + name);
    EXPECT_EQ(decode(parsed("7")), "invalid type: integer `7`, expected struct " + name);
  }
}

TEST(ConfigDocument, UnknownMembersAreDroppedAndNegativesKept) {
  // Extra is gone after the round trip, and the rest comes out in name order although the input
  // had Port first.
  auto lacp = LacpJson::deserialize(parsed(
      R"({"Port":2,"Enable":true,"Key":"k","Role":"r","Timeout":"t","Priority":"p","Extra":1})"));
  ASSERT_TRUE(lacp);
  EXPECT_EQ(json::to_text(lacp->serialize()),
            R"({"Enable":true,"Key":"k","Port":2,"Priority":"p","Role":"r","Timeout":"t"})");

  auto bounce = PortBounceJson::deserialize(
      parsed(R"({"Port":-3,"Enable":false,"Description":"","CutPowerFor":-5,"ScheduleType":"",)"
             R"("Hour":0,"Weekday":"","DayOfTheMonth":-2147483648})"));
  ASSERT_TRUE(bounce) << bounce.error();
  // The signed members keep their sign down to -2147483648, the smallest i32; decoding checks the
  // type and its range, not whether a negative port or hour makes sense.
  EXPECT_EQ(json::to_text(bounce->serialize()),
            R"({"CutPowerFor":-5,"DayOfTheMonth":-2147483648,"Description":"","Enable":false,)"
            R"("Hour":0,"Port":-3,"ScheduleType":"","Weekday":""})");

  // A list of entries without members keeps only its length.
  const json::Value doc =
      changed(full_document().serialize(), {{"ERPS", parsed(R"([{"Ring":1},{"Ring":2}])")}});
  auto decoded = ConfigDataJson::deserialize(doc);
  ASSERT_TRUE(decoded) << decoded.error();
  // Ring is unknown and dropped from both entries, but the entries themselves remain and are
  // written as two empty objects.
  EXPECT_EQ(decoded->erps.size(), 2u);
  EXPECT_EQ(json::to_text(*decoded->serialize().as_object()->find("ERPS")), "[{},{}]");
}

// From text, the record decoders see what a JSON value never holds: a name twice.
TEST(ConfigDocument, TextDecodingRefusesADuplicateMember) {
  std::string text = json::to_text(full_document().serialize());
  // Position 1 is just behind the opening brace, so the document's own Switch_Name, further on,
  // becomes the second of the two.
  text.insert(1, R"("Switch_Name":"a",)");
  json::Reader reader(text);
  auto r = ConfigDataJson::deserialize(reader);
  ASSERT_FALSE(r);
  // Compares the message alone: to_string() would add the line and column, which depend on the
  // length of the filled document.
  EXPECT_EQ(r.error().message, "duplicate field `Switch_Name`");

  // A JSON value keeps the last of two equal names.
  auto value = json::parse_value(R"({"b":1,"a":2,"b":3})");
  ASSERT_TRUE(value);
  // The 3 has replaced the 1, and the names are sorted, so a comes before b.
  EXPECT_EQ(json::to_text(*value), R"({"a":2,"b":3})");
}

TEST(JsonValue, ObjectsOrderNamesByTheirBytes) {
  json::Object o;
  // Inserted out of order on purpose. By bytes, digits come first, then upper case, then lower
  // case; "a" goes before "aB", and "aB" before "a_" because 'B' is less than '_'. The UTF-8 name
  // starts with byte C3 and goes last, which a comparison of signed chars would turn around.
  for (const char* k : {"b", "a_", "aB", "a", "A", "\xC3\xA9", "0"}) o.insert_or_assign(k, k);
  // Assigning to a name that is already there replaces its value and adds no second member.
  o.insert_or_assign("a", 1);
  EXPECT_EQ(json::to_text(json::Value(o)),
            "{\"0\":\"0\",\"A\":\"A\",\"a\":1,\"aB\":\"aB\",\"a_\":\"a_\",\"b\":\"b\","
            "\"\xC3\xA9\":\"\xC3\xA9\"}");
  ASSERT_NE(o.find("aB"), nullptr);
  // Lookup compares bytes as well, so the case of a letter matters.
  EXPECT_EQ(o.find("ab"), nullptr);
}

TEST(JsonValue, ParsesAndWritesEveryKind) {
  const std::string text =
      R"({"a":[null,true,false,0,-0,18446744073709551615,-9223372036854775808,1.5,-2.0,1e300],)"
      R"("s":"q\"\\\n\u00e9","o":{}})";
  auto v = json::parse_value(text);
  ASSERT_TRUE(v) << v.error().to_string();
  // Points into v, which therefore has to stay unchanged and alive for the checks below.
  const json::Array& a = *v->as_object()->find("a")->as_array();
  EXPECT_TRUE(a[0].is_null());
  // The fifth item is -0, which is read as the unsigned integer 0 and so loses its sign when
  // written.
  EXPECT_EQ(a[4].number_kind(), json::Value::NumberKind::u64);
  // 2^64 - 1, the largest u64; read as a double it would be rounded to 2^64.
  EXPECT_EQ(*a[5].as_u64(), 18446744073709551615u);
  EXPECT_EQ(*a[6].as_i64(), INT64_MIN);
  EXPECT_EQ(a[7].number_kind(), json::Value::NumberKind::f64);
  EXPECT_EQ(*v->as_object()->find("s")->as_string(), "q\"\\\n\xC3\xA9");
  EXPECT_EQ(json::to_text(*v),
            R"({"a":[null,true,false,0,0,18446744073709551615,-9223372036854775808,1.5,-2.0,)"
            R"(1e+300],"o":{},"s":"q\"\\\n)"
            "\xC3\xA9\"}");
  // The input is 6 characters long, and an early end is reported at the last character read.
  EXPECT_EQ(json::parse_value(R"({"a":1)").error().to_string(),
            "EOF while parsing an object at line 1 column 6");
  // Points at the x itself, the fifth character; the blank before it is allowed.
  EXPECT_EQ(json::parse_value("[1] x").error().to_string(),
            "trailing characters at line 1 column 5");
  // 200 open brackets go past the nesting limit, so the parser stops with an error and does not
  // recurse for as long as the input asks.
  EXPECT_EQ(json::parse_value(std::string(200, '[')).error().message, "recursion limit exceeded");
}

}  // namespace
}  // namespace quarvel
