// The request records inside a posted body: for each record, where it stands, its
// keys (exact bytes, escapes decoded), both forms, and the text and path of every
// refusal; then the punctuation failures and the paths they carry.

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "body_fixture.hpp"
#include "codecs/json_body.hpp"
#include "json/value.hpp"
#include "text/text.hpp"

#include <fmt/format.h>

namespace quarvel::webui {
namespace {

using body::at;
using body::outcome;
using body::post;
using body::remove_member;
using body::sample_document;
using body::sample_value;
using body::splice;

template <class M>
std::string wanted() {
  // Gives the words after "expected" in a refusal for a member of type M. The string case has to
  // come before the value_type case, since std::string has a value_type too and would be taken for
  // a sequence.
  if constexpr (std::is_same_v<M, std::string>) {
    return "a string";
  } else if constexpr (std::is_same_v<M, bool>) {
    return "a boolean";
  } else if constexpr (std::is_same_v<M, std::uint32_t>) {
    return "u32";
  } else if constexpr (std::is_same_v<M, std::int32_t>) {
    return "i32";
  } else if constexpr (std::is_same_v<M, float>) {
    return "f32";
  } else if constexpr (requires { typename M::value_type; }) {
    return "a sequence";
  } else {
    return "struct " + std::string(M::kJsonName);
  }
}

// A member's key with the words a refusal uses for its type, both read from the record's own field
// list.
struct Member {
  std::string key;
  std::string wanted;
};

template <class T>
std::vector<Member> members_of() {
  std::vector<Member> out;
  // Walks the tuple of json_fields() from left to right, so the result is in declaration order,
  // which the array form relies on. A field added to a record is tested without a change here.
  std::apply(
      [&](const auto&... f) {
        (out.push_back(
             {std::string(f.key), wanted<typename std::remove_cvref_t<decltype(f)>::Member>()}),
         ...);
      },
      T::json_fields());
  return out;
}

// Ports[3] and Name give Ports[3].Name; at the top, where the path is empty, the key stands alone.
std::string join(std::string_view path, std::string_view key) {
  return path.empty() ? std::string(key) : std::string(path) + "." + std::string(key);
}

// The front part of a refusal that concerns the record itself. It is empty at the top, where the
// message follows the status directly.
std::string in(std::string_view path) { return path.empty() ? "" : std::string(path) + ": "; }

// An object's compact text with the member `key` given first as `front` (raw member
// text), and the key `escaped` written with an escape and the value null.
std::string object_text(const json::Object& object, std::string_view front,
                        std::string_view escaped) {
  std::string out = "{" + std::string(front);
  for (const json::Member& m : object.members()) {
    // Longer than the opening brace means that something has been written, be it `front` or a
    // member, and a comma is due.
    if (out.size() > 1) out += ',';
    if (m.key == escaped) {
      out += fmt::format("\"\\u{:04X}{}\":null", m.key[0], m.key.substr(1));
    } else {
      out += json::to_text(json::Value(m.key)) + ":" + json::to_text(m.value);
    }
  }
  return out + "}";
}

// The record T at `path` of the body `base` (decoded as Body): every refusal of its
// members, forms and keys, with its text and path.
template <class Body, class T>
void check_record(const json::Value& base, std::string_view path) {
  SCOPED_TRACE(std::string(T::kJsonName) + " at " + std::string(path));
  const std::vector<Member> members = members_of<T>();
  const std::size_t n = members.size();
  const std::string length_text = "struct " + std::string(T::kJsonName) + " with " +
                                  std::to_string(n) + (n == 1 ? " element" : " elements");
  // Each case starts from a fresh copy of the base, changes the record at the path and returns the
  // whole body as text, so no case affects the next.
  const auto with = [&](auto edit) {
    json::Value v = base;
    edit(path.empty() ? v : at(v, path));
    return json::to_text(v);
  };
  const auto check = [](const std::string& body, const std::string& expected) {
    EXPECT_EQ(outcome<Body>(body), expected) << body.substr(0, 120);
  };
  // The unchanged body must be accepted first, or the refusals below might come from the base. It
  // also means that the record holds each of its members, so the find() calls below can be
  // dereferenced.
  ASSERT_EQ(outcome<Body>(json::to_text(base)), "ok");

  // The array form: values in declaration order, exactly n of them.
  json::Array values;
  {
    json::Value v = base;
    const json::Object& object = *(path.empty() ? v : at(v, path)).as_object();
    for (const Member& m : members) values.push_back(*object.find(m.key));
  }
  // The values cut to `count`, or padded with the first one when `count` is larger, and with null
  // at `null_at`. The default SIZE_MAX lies beyond any array, so nothing is set to null.
  const auto as_array = [&](std::size_t count, std::size_t null_at = SIZE_MAX) {
    return with([&](json::Value& record) {
      json::Array items = values;
      items.resize(count, values.front());
      if (null_at < items.size()) items[null_at] = json::Value();
      record = json::Value(std::move(items));
    });
  };
  const auto decoded = post<Body>(as_array(n));
  ASSERT_TRUE(decoded.has_value());
  // The array form must decode to the same record as the object form, not just be accepted.
  EXPECT_EQ(*decoded, *post<Body>(json::to_text(base)));
  // k values leave the record short, and the message gives k, the number found. A null among n
  // values is reported at its index instead, as in Ports[3][0] for the first value of that port.
  for (std::size_t k = 0; k < n; ++k) {
    check(as_array(k),
          "422 " + in(path) + "invalid length " + std::to_string(k) + ", expected " + length_text);
    check(as_array(n, k), "422 " + std::string(path) + "[" + std::to_string(k) +
                              "]: invalid type: null, expected " + members[k].wanted);
  }
  // One value too many counts as a fault of the text, with 400, while one too few is a fault of
  // the content, with 422.
  check(as_array(n + 1), "400 " + in(path) + "trailing characters");

  for (const Member& m : members) {
    SCOPED_TRACE(m.key);
    check(with([&](json::Value& r) { remove_member(r, "", m.key); }),
          "422 " + in(path) + "missing field `" + m.key + "`");
    check(with([&](json::Value& r) { at(r, m.key) = json::Value(); }),
          "422 " + join(path, m.key) + ": invalid type: null, expected " + m.wanted);
    // The key in other letter case is no member: skipped, and the member is missing.
    const std::string lower = text::ascii_lower(m.key);
    // A key that has no capitals, such as input_voltage, is tried in capitals instead, so that the
    // spelling differs in either case.
    const std::string other = lower != m.key ? lower : text::ascii_upper(m.key);
    check(with([&](json::Value& r) {
            // The value is copied out first, because removing the member ends the life of what
            // at() refers to.
            json::Value value = at(r, m.key);
            remove_member(r, "", m.key);
            r.as_object()->insert_or_assign(other, std::move(value));
          }),
          "422 " + in(path) + "missing field `" + m.key + "`");
    // Given twice: refused at the second, whatever the values.
    json::Value copy = base;
    const json::Object& record = *(path.empty() ? copy : at(copy, path)).as_object();
    // Written as text because insert_or_assign replaces a member and can't add a second one. The
    // extra member comes first, so the one in its usual place is the repeat.
    const std::string twice =
        object_text(record, "\"" + m.key + "\":" + json::to_text(*record.find(m.key)), "");
    check(path.empty() ? twice : splice(base, path, twice),
          "422 " + in(path) + "duplicate field `" + m.key + "`");
    // A key written with escapes is the member; the path names it decoded.
    const std::string escaped = object_text(record, "", m.key);
    check(path.empty() ? escaped : splice(base, path, escaped),
          "422 " + join(path, m.key) + ": invalid type: null, expected " + m.wanted);
  }
  // Unknown members leave no trace, whatever they hold.
  check(with([](json::Value& r) {
          r.as_object()->insert_or_assign(
              "Comment", json::Value(json::Array{json::Value(json::Object()),
                                                 json::Value(json::Array{json::Value(1.5)})}));
        }),
        "ok");
  // Any other kind where the record belongs.
  for (const auto& [raw, found] :
       std::vector<std::pair<std::string, std::string>>{{"null", "null"},
                                                        {"\"x\"", "string \"x\""},
                                                        {"7", "integer `7`"},
                                                        {"true", "boolean `true`"}}) {
    // Text is put in at the path, or is the whole body when the record stands at the top. The
    // message names both the kind and the value found, null being its own kind.
    check(path.empty() ? raw : splice(base, path, raw),
          "422 " + in(path) + "invalid type: " + found + ", expected struct " +
              std::string(T::kJsonName));
  }
}

TEST(RequestRecords, EveryRecordOfTheDocument) {
  const json::Value doc = sample_value();
  // The body can be its own record, at the empty path. Several of the other paths use an index
  // above 0, which shows that the refusal carries the element's real position and not a fixed one.
  check_record<ConfigDataJson, ConfigDataJson>(doc, "");
  check_record<ConfigDataJson, PortJson>(doc, "Ports[3]");
  check_record<ConfigDataJson, VlanJson>(doc, "VLANs[1]");
  check_record<ConfigDataJson, MirrorJson>(doc, "Mirror");
  check_record<ConfigDataJson, QosRuleJson>(doc, "QoSRules[0]");
  check_record<ConfigDataJson, MstiJson>(doc, "MSTI[0]");
  check_record<ConfigDataJson, MstiPortJson>(doc, "MSTI[0].Ports[1]");
  check_record<ConfigDataJson, LacpJson>(doc, "LACP[2]");
  check_record<ConfigDataJson, AccessControlJson>(doc, "AccessControls[0]");
  check_record<ConfigDataJson, PingWatchdogJson>(doc, "PingWatchdogs[0]");
  check_record<ConfigDataJson, PortBounceJson>(doc, "PortBounces[0]");
}

TEST(RequestRecords, CalibrationBody) {
  // A body with a single member, which brings in the singular "with 1 element" and a key without
  // capitals.
  check_record<CalibrateBody, CalibrateBody>(*json::parse_value(R"({"input_voltage":1.5})"), "");
}

TEST(RequestRecords, DocumentDecodesWhole) {
  const ConfigDataJson expected = sample_document();
  // Members come by name, not in declaration order; the record is the same.
  EXPECT_EQ(*post<ConfigDataJson>(json::to_text(expected.serialize())), expected);
  ConfigDataJson empty_lists = expected;
  empty_lists.ports.clear();
  empty_lists.ssh_keys.clear();
  empty_lists.erps.clear();
  EXPECT_EQ(*post<ConfigDataJson>(json::to_text(empty_lists.serialize())), empty_lists);
  // Two members missing: the first in declaration order is named.
  json::Value doc = sample_value();
  // Switch_Hostname is taken out first, yet IPv4_Mode is the one reported, so the order of removal
  // plays no part.
  remove_member(doc, "", "Switch_Hostname");
  remove_member(doc, "", "IPv4_Mode");
  EXPECT_EQ(outcome<ConfigDataJson>(json::to_text(doc)), "422 missing field `IPv4_Mode`");
}

// Records without members: any object, or an empty array.
TEST(RequestRecords, RecordsWithoutMembers) {
  // Each row has the list's key, the record name used in messages and a function that counts the
  // decoded elements, since the lists have different types.
  const std::vector<std::tuple<std::string, std::string, std::size_t (*)(const ConfigDataJson&)>>
      lists = {
          {"ERPS", "ErpsJson", [](const ConfigDataJson& d) { return d.erps.size(); }},
          {"MEPs", "MepJson", [](const ConfigDataJson& d) { return d.meps.size(); }},
          {"BWMGR_Clients", "BwMgrClientJson",
           [](const ConfigDataJson& d) { return d.bwmgr_clients.size(); }},
      };
  for (const auto& [list, name, size] : lists) {
    SCOPED_TRACE(list);
    const auto body = [&](std::string_view raw) { return splice(sample_value(), list, raw); };
    // Two objects and two arrays, so four elements. The second object has members the record
    // doesn't know, which are skipped.
    const auto doc = post<ConfigDataJson>(body(R"([{}, {"a":1,"b":[{"c":null}]}, [], [ ]])"));
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(size(*doc), 4u);
    // With no members to fill, the first value in an array is already one too many.
    EXPECT_EQ(outcome<ConfigDataJson>(body("[{}, [1]]")),
              "400 " + list + "[1]: trailing characters");
    EXPECT_EQ(outcome<ConfigDataJson>(body("[null]")),
              "422 " + list + "[0]: invalid type: null, expected struct " + name);
    EXPECT_EQ(outcome<ConfigDataJson>(body("{}")),
              "422 " + list + ": invalid type: map, expected a sequence");
  }
}

TEST(RequestRecords, NumbersOfTheIntegerMembers) {
  const auto body = [](std::string_view path, std::string_view raw) {
    return outcome<ConfigDataJson>(splice(sample_value(), path, raw));
  };
  struct Case {
    std::string path, raw, expected;
  };
  // An integer outside the range is an invalid value, while a number with a point or exponent is
  // an invalid type, even if whole, as 1e2. 18446744073709551616 is 2 to the 64th, too large for a
  // 64-bit integer, and is therefore treated as floating point. 01, 1e400 and tru fail as text,
  // with 400.
  const std::vector<Case> cases = {
      {"Config_Version", "0", "ok"},
      {"Config_Version", "4294967295", "ok"},
      {"Config_Version", "-0", "ok"},
      {"Config_Version", "-1", "422 Config_Version: invalid value: integer `-1`, expected u32"},
      {"Config_Version", "4294967296",
       "422 Config_Version: invalid value: integer `4294967296`, expected u32"},
      {"Config_Version", "1.0",
       "422 Config_Version: invalid type: floating point `1.0`, expected u32"},
      {"Config_Version", "1e2",
       "422 Config_Version: invalid type: floating point `100.0`, expected u32"},
      {"Config_Version", "18446744073709551616",
       "422 Config_Version: invalid type: floating point `1.8446744073709552e+19`, expected u32"},
      {"Config_Version", "\"7\"", "422 Config_Version: invalid type: string \"7\", expected u32"},
      {"PortCount", "-1", "422 PortCount: invalid value: integer `-1`, expected u32"},
      {"MSTP_Revision", "01", "400 MSTP_Revision: invalid number"},
      {"MSTP_Revision", "1e400", "400 MSTP_Revision: number out of range"},
      {"LACP[0].Port", "4294967296",
       "422 LACP[0].Port: invalid value: integer `4294967296`, expected u32"},
      {"QoSRules[0].Port", "-2147483648", "ok"},
      {"QoSRules[0].Port", "2147483647", "ok"},
      {"QoSRules[0].Port", "2147483648",
       "422 QoSRules[0].Port: invalid value: integer `2147483648`, expected i32"},
      {"PingWatchdogs[0].CutPowerFor", "-2147483649",
       "422 PingWatchdogs[0].CutPowerFor: invalid value: integer `-2147483649`, expected i32"},
      {"PortBounces[0].Hour", "1.5",
       "422 PortBounces[0].Hour: invalid type: floating point `1.5`, expected i32"},
      {"Ports[0].Number", "true",
       "422 Ports[0].Number: invalid type: boolean `true`, expected u32"},
      {"Ports[0].Enable", "1",
       "422 Ports[0].Enable: invalid type: integer `1`, expected a boolean"},
      {"Ports[0].Enable", "\"true\"",
       "422 Ports[0].Enable: invalid type: string \"true\", expected a boolean"},
      {"Ports[0].Enable", "tru", "400 Ports[0].Enable: expected ident"},
  };
  for (const Case& c : cases) EXPECT_EQ(body(c.path, c.raw), c.expected) << c.path << " " << c.raw;
}

// Failures of the text between values, and the path each carries: the record and "?"
// where no key could be read, the record for a missing colon, the list between elements.
TEST(RequestRecords, PunctuationAndItsPaths) {
  const std::string doc = json::to_text(sample_value());
  const auto edit = [&](std::string_view path, std::string_view raw) {
    return outcome<ConfigDataJson>(splice(sample_value(), path, raw));
  };
  json::Value sample = sample_value();
  const std::string port = json::to_text(at(sample, "Ports[2]"));
  // Changes the first match in the port's text and puts the result back as Ports[2]. `from` has to
  // occur there: replace throws when find has found nothing.
  const auto port_with = [&](std::string_view from, std::string_view to) {
    std::string text = port;
    text.replace(text.find(from), from.size(), to);
    return edit("Ports[2]", text);
  };
  EXPECT_EQ(port_with("}", ",}"), "400 Ports[2].?: trailing comma");
  EXPECT_EQ(port_with("{", "{5:1,"), "400 Ports[2].?: key must be a string");
  EXPECT_EQ(port_with("\"Name\":", "\"Name\" "), "400 Ports[2]: expected `:`");
  EXPECT_EQ(port_with(",\"Name\"", " \"Name\""), "400 Ports[2].?: expected `,` or `}`");
  EXPECT_EQ(port_with("\"Name\"", "\"Na\\qme\""), "400 Ports[2].?: invalid escape");
  // Here \x01 is a raw byte in the body, whereas \\q in the case above puts a backslash and a q
  // there. Both spoil the key itself, so the path ends in "?".
  EXPECT_EQ(port_with("\"Name\"", "\"Na\x01me\""),
            "400 Ports[2].?: control character (\\u0000-\\u001F) found while parsing a string");
  EXPECT_EQ(port_with("\"port 3\"", "\"port \\x\""), "400 Ports[2].Name: invalid escape");
  // The key has been read by now, so the path names it. DC00 is half of a surrogate pair and no
  // character alone; the next case has the byte FF, which does not occur in UTF-8.
  EXPECT_EQ(port_with("\"port 3\"", "\"port \\uDC00\""),
            "400 Ports[2].Name: lone leading surrogate in hex escape");
  EXPECT_EQ(port_with("\"port 3\"", "\"port \xff\""),
            "400 Ports[2].Name: invalid unicode code point");
  EXPECT_EQ(port_with("{", "{\"Comment\":[1,{\"a\":}],"), "400 Ports[2].Comment: expected value");
  EXPECT_EQ(edit("SSH_Keys", R"(["a" "b"])"), "400 SSH_Keys: expected `,` or `]`");
  EXPECT_EQ(edit("SSH_Keys", R"(["a",])"), "400 SSH_Keys: trailing comma");
  EXPECT_EQ(edit("SSH_Keys", R"(["a",5])"),
            "422 SSH_Keys[1]: invalid type: integer `5`, expected a string");
  EXPECT_EQ(edit("Mirror.Ports", R"(["a",[]])"),
            "422 Mirror.Ports[1]: invalid type: sequence, expected a string");
  // A record given as an array inside a list: the first index is the record's place in the list,
  // the second the member's place in the record.
  EXPECT_EQ(edit("MSTI[0].Ports[1]", R"([5,"x"])"),
            "422 MSTI[0].Ports[1][0]: invalid type: integer `5`, expected a string");
  EXPECT_EQ(edit("Ports", R"({})"), "422 Ports: invalid type: map, expected a sequence");
  // At the top: the document's own path is empty.
  std::string top = doc;
  // Puts a comma in front of the closing brace of the whole document.
  top.insert(top.size() - 1, ",");
  EXPECT_EQ(outcome<ConfigDataJson>(top), "400 trailing comma");
  // The offset 10 is that of the opening brace in the searched text, so cutting at `ports` leaves
  // the list just opened and one more character leaves an object just opened. Nine back, the text
  // ends with the comma before the key; eight back, with the quote that opens it.
  const std::size_t ports = doc.find(",\"Ports\":[{") + 10;
  EXPECT_EQ(outcome<ConfigDataJson>(doc.substr(0, ports)), "400 Ports: EOF while parsing a list");
  EXPECT_EQ(outcome<ConfigDataJson>(doc.substr(0, ports + 1)),
            "400 Ports[0].?: EOF while parsing an object");
  EXPECT_EQ(outcome<ConfigDataJson>(doc.substr(0, ports - 9)), "400 EOF while parsing a value");
  EXPECT_EQ(outcome<ConfigDataJson>(doc.substr(0, ports - 8)), "400 EOF while parsing a string");
  // The searched text is 14 characters long, so the document ends right behind the colon.
  EXPECT_EQ(outcome<ConfigDataJson>(doc.substr(0, doc.find("\"Switch_Name\":") + 14)),
            "400 Switch_Name: EOF while parsing a value");
  EXPECT_EQ(outcome<ConfigDataJson>(R"(["x"])"),
            "422 [0]: invalid type: string \"x\", expected u32");
  // An unknown member's value is read for its syntax only; its key names a failure.
  json::Value commented = sample_value();
  // The member is added with a value that doesn't matter, to give splice a place to put the faulty
  // text.
  commented.as_object()->insert_or_assign("Comment", json::Value(0));
  EXPECT_EQ(outcome<ConfigDataJson>(splice(commented, "Comment", "nul")),
            "400 Comment: expected ident");
  // A skipped value reports the comma before ] as "expected value", while the decoded list
  // SSH_Keys above calls it a trailing comma. The path stops at Comment and doesn't go on to the
  // inner key a.
  EXPECT_EQ(outcome<ConfigDataJson>(splice(commented, "Comment", R"({"a":[1,2,]})")),
            "400 Comment: expected value");
}

}  // namespace
}  // namespace quarvel::webui
