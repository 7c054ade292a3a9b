// Reading a JSON request body: content type, body limit, the answers and their texts,
// and where a failure is reported (line, column, member path).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "body_fixture.hpp"
#include "codecs/json_body.hpp"

namespace quarvel::webui {
namespace {

using body::at;
using body::outcome;
using body::post;
using body::remove_member;
using body::sample_value;
using body::splice;

// A valid body of 22 bytes, so a refusal in the tests that use it comes from the content type or
// the limit. 47.5 is exact in single precision and can be compared with ==.
constexpr std::string_view kVoltage = R"({"input_voltage":47.5})";

TEST(JsonBody, ContentTypesThatNameJson) {
  struct Case {
    std::optional<std::string_view> type;
    bool accepted;
  };
  // Accepted are the subtype "json" and subtypes ending in "+json", in any case of letters.
  // Parameters must be well formed too: a name without a value, a value without a name, an open
  // quote, and control or non-ASCII bytes each spoil the header.
  const std::vector<Case> cases = {
      {"application/json", true},
      {"application/json; charset=utf-8", true},
      {"application/json;charset=\"utf-8\"", true},
      {"APPLICATION/JSON", true},
      {"Application/Json ; Charset=UTF-8", true},
      {"application/vnd.api+json", true},
      {"application/problem+JSON", true},
      {std::nullopt, false},
      {"", false},
      {"text/plain; charset=utf-8", false},
      {"text/json", false},
      {"application/jsonx", false},
      {"application/json5", false},
      {"application/xml", false},
      {"application", false},
      {"application/", false},
      {"/json", false},
      {"application/json; charset", false},
      {"application/json; =utf-8", false},
      {"application/json;charset=\"utf-8", false},
      {"application/json garbage", false},
      {"application/json\x01", false},
      {"application/json; charset=\xc3\xa9", false},
  };
  for (const Case& c : cases) {
    const auto r = post<CalibrateBody>(kVoltage, c.type);
    EXPECT_EQ(r.has_value(), c.accepted) << c.type.value_or("(none)");
    if (!r) {
      // A missing header and a malformed one get the same answer, so clients learn only which type
      // is expected.
      EXPECT_EQ(r.error().reply(),
                (CodecReply{415, "text/plain; charset=utf-8",
                            "Expected request with `Content-Type: application/json`"}));
    }
  }
}

TEST(JsonBody, TheChecksRunInOrder) {
  // These 64 blanks are no JSON either, so each check shows which failure wins: with a limit of 10
  // and a wrong type the answer is 415, with the right type and a limit of 63 it is 413.
  const std::string big(64, ' ');
  // The content type first, whatever the body; then the size; then the text.
  EXPECT_EQ(read_json_body<ConfigDataJson>("text/plain", big, 10).error().status(), 415u);
  EXPECT_EQ(read_json_body<ConfigDataJson>("text/plain", "", 10).error().status(), 415u);
  const auto too_large = read_json_body<ConfigDataJson>("application/json", big, 63);
  EXPECT_EQ(too_large.error().reply(),
            (CodecReply{413, "text/plain; charset=utf-8",
                        "Failed to buffer the request body: length limit exceeded"}));
  // A body of exactly the limit is read.
  EXPECT_EQ(
      read_json_body<CalibrateBody>("application/json", kVoltage, kVoltage.size())->input_voltage,
      47.5f);
  // The limit is 21 for a body of 22 bytes, one too few.
  EXPECT_EQ(read_json_body<CalibrateBody>("application/json", kVoltage, kVoltage.size() - 1)
                .error()
                .status(),
            413u);
  EXPECT_EQ(check_json_content_type("application/json"), std::nullopt);
  EXPECT_EQ(check_json_content_type(std::nullopt)->status(), 415u);
}

TEST(JsonBody, EveryAnswer) {
  EXPECT_EQ(BodyRejection::body_unreadable("connection reset").reply(),
            (CodecReply{400, "text/plain; charset=utf-8",
                        "Failed to buffer the request body: connection reset"}));
  // Text that is not JSON gives 400; well-formed JSON of the wrong shape gives 422, as the next
  // two checks show.
  EXPECT_EQ(
      post<ConfigDataJson>("").error().reply(),
      (CodecReply{400, "text/plain; charset=utf-8",
                  "Failed to parse the request body as JSON: EOF while parsing a value at line "
                  "1 column 0"}));
  EXPECT_EQ(post<ConfigDataJson>("null").error().reply(),
            (CodecReply{422, "text/plain; charset=utf-8",
                        "Failed to deserialize the JSON body into the target type: invalid type: "
                        "null, expected struct ConfigDataJson at line 1 column 4"}));
  // The value covers columns 18 to 21, so column 22 is the closing brace after it.
  EXPECT_EQ(post<CalibrateBody>(R"({"input_voltage":"48"})").error().reply(),
            (CodecReply{422, "text/plain; charset=utf-8",
                        "Failed to deserialize the JSON body into the target type: input_voltage: "
                        "invalid type: string \"48\", expected f32 at line 1 column 22"}));
}

// Texts with their positions. A failure on one byte names that byte; a failure after
// a value names the byte after it; a record's own failure the byte after its bracket.
TEST(JsonBody, CalibrationBodies) {
  // The wrong-kind "[1]" fails on its bracket at column 18, but true is read to its end and gives
  // 22. A duplicate is reported at the colon, so a blank before it moves 35 to 36. "{}" has no
  // byte after it and gives its last, column 2. 1e400 exceeds double precision and is a 400, while
  // 1e39 only exceeds single precision and is a 422. Unknown members may repeat, and text after
  // the closed object is not examined.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"input_voltage":48})", "ok"},
      {R"( [47.5] )", "ok"},
      {R"({"note":{"a":[1,{"b":null}]},"input_voltage":-0.5,"note":"twice"})", "ok"},
      {R"({"input_voltage":5} } more text)", "ok"},
      {"{}", "422 missing field `input_voltage` at line 1 column 2"},
      {"{} ", "422 missing field `input_voltage` at line 1 column 3"},
      {"{}\n", "422 missing field `input_voltage` at line 2 column 0"},
      {R"({"input_voltage":true})",
       "422 input_voltage: invalid type: boolean `true`, expected f32 at line 1 column 22"},
      {R"({"input_voltage":null})",
       "422 input_voltage: invalid type: null, expected f32 at line 1 column 22"},
      {R"({"input_voltage":[1]})",
       "422 input_voltage: invalid type: sequence, expected f32 at line 1 column 18"},
      {R"({"input_voltage":1,"input_voltage":2})",
       "422 duplicate field `input_voltage` at line 1 column 35"},
      {R"({"input_voltage":1,"input_voltage" : 2})",
       "422 duplicate field `input_voltage` at line 1 column 36"},
      {"[]",
       "422 invalid length 0, expected struct CalibrateBody with 1 element at line 1 column 2"},
      {"[1,2]", "400 trailing characters at line 1 column 4"},
      {"[1,]", "400 trailing comma at line 1 column 4"},
      {R"("48")",
       "422 invalid type: string \"48\", expected struct CalibrateBody at line 1 column 4"},
      {"48", "422 invalid type: integer `48`, expected struct CalibrateBody at line 1 column 2"},
      {R"({"input_voltage":1e400})", "400 input_voltage: number out of range at line 1 column 23"},
      {R"({"input_voltage":1e39})",
       "422 input_voltage: invalid value: floating point `1e+39`, expected f32 at line 1 column "
       "22"},
      {"[-1e39]",
       "422 [0]: invalid value: floating point `-1e+39`, expected f32 at line 1 column 7"},
      {R"({"input_voltage":01})", "400 input_voltage: invalid number at line 1 column 19"},
      {R"({"input_voltage":4)", "400 EOF while parsing an object at line 1 column 18"},
      {R"({"input_voltage":)", "400 input_voltage: EOF while parsing a value at line 1 column 17"},
      {R"({"input_voltage" 4})", "400 expected `:` at line 1 column 18"},
      {R"({"input_voltage":4,})", "400 trailing comma at line 1 column 20"},
      {R"({"input_voltage":4 "x":1})", "400 expected `,` or `}` at line 1 column 20"},
      {R"({input_voltage:4})", "400 key must be a string at line 1 column 2"},
      {R"({"input_\q":4})", "400 invalid escape at line 1 column 10"},
      {"x", "400 expected value at line 1 column 1"},
      {"trux", "400 expected ident at line 1 column 4"},
      {"tru", "400 EOF while parsing a value at line 1 column 3"},
      {"  \n\t", "400 EOF while parsing a value at line 2 column 1"},
  };
  for (const auto& [body, expected] : cases) {
    // The second argument adds the line and column to the outcome; calls without it compare only
    // the status, path and message.
    EXPECT_EQ(outcome<CalibrateBody>(body, true), expected) << body;
  }
  // Integers are accepted, and a list fills the members by position. The last text lies just above
  // the midpoint between 1 and the next float: by way of a double it would fall on the midpoint
  // and round down to 1.
  EXPECT_EQ(post<CalibrateBody>(R"({"input_voltage":48})")->input_voltage, 48.0f);
  EXPECT_EQ(post<CalibrateBody>("[47.5]")->input_voltage, 47.5f);
  // Rounded once, straight to single precision.
  EXPECT_EQ(post<CalibrateBody>("[1.00000005960464477550]")->input_voltage, 1.0000001f);
}

// Positions in a body of several lines: lines from 1, columns in bytes, a line feed as
// the stopping byte being column 0 of the next line.
TEST(JsonBody, PositionsInMultiLineBodies) {
  // Puts a number where a text belongs, deep in the document, so that path, line and column all
  // have to be right.
  json::Value doc = sample_value();
  at(doc, "Ports[2].MTU") = json::Value(1500);
  const std::string pretty = json::to_text(doc, json::Layout::pretty);
  // The searched text is 11 bytes long. MTU values that are texts have a quote before the digits
  // and can't match.
  const std::size_t after = pretty.find("\"MTU\": 1500") + 11;  // the byte after the number
  ASSERT_EQ(pretty[after], ',');
  const std::size_t line_start = pretty.rfind('\n', after) + 1;
  // The line is one more than the line feeds before it. Offsets start at 0 and columns at 1, hence
  // the added 1 in the expected column below.
  const auto line = 1 + std::count(pretty.begin(), pretty.begin() + line_start, '\n');
  EXPECT_EQ(outcome<ConfigDataJson>(pretty, true),
            "422 Ports[2].MTU: invalid type: integer `1500`, expected a string at line " +
                std::to_string(line) + " column " + std::to_string(after + 1 - line_start));

  EXPECT_EQ(outcome<CalibrateBody>("{\n  \"input_voltage\": \"x\",\n  \"a\": 1\n}", true),
            "422 input_voltage: invalid type: string \"x\", expected f32 at line 2 column 23");
  // A trailing comma is reported at the bracket that follows it, here two lines below the number,
  // and not at the comma.
  EXPECT_EQ(outcome<CalibrateBody>("{\n  \"input_voltage\": 1\n,\n}", true),
            "400 trailing comma at line 4 column 1");
  EXPECT_EQ(outcome<CalibrateBody>("{\r\n  \"other\": [\r\n  1,\r\n  2 3]}", true),
            "400 other: expected `,` or `]` at line 4 column 5");
  EXPECT_EQ(outcome<CalibrateBody>("{\n \"other\": \"a\tb\"}", true),
            "400 other: control character (\\u0000-\\u001F) found while parsing a string at "
            "line 2 column 13");
  // Columns count bytes: a two-byte letter counts twice.
  EXPECT_EQ(outcome<CalibrateBody>("{\"\xc3\xa9t\xc3\xa9\": 1, \"x\" 2}", true),
            "400 expected `:` at line 1 column 18");
  // A document on one line that lacks a member, with a line feed after it.
  json::Value short_doc = sample_value();
  remove_member(short_doc, "", "Switch_Hostname");
  EXPECT_EQ(outcome<ConfigDataJson>(json::to_text(short_doc) + "\n", true),
            "422 missing field `Switch_Hostname` at line 2 column 0");
}

// The nesting budget covers the records and lists being decoded; skipped values do
// not spend it, however deep, and are walked without recursion.
TEST(JsonBody, NestingOfSkippedAndDecodedValues) {
  // 100,000 levels would exhaust the stack if each nested list took a call of its own.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  EXPECT_EQ(outcome<CalibrateBody>(R"({"input_voltage":1,"deep":)" + deep + "}"), "ok");
  json::Value doc = sample_value();
  doc.as_object()->insert_or_assign("Comment", json::Value(0));
  // Comment is skipped like the unknown member above, which shows the same for a record with
  // nested members of its own.
  EXPECT_EQ(outcome<ConfigDataJson>(splice(doc, "Comment", deep)), "ok");
  // Where a list of texts belongs, the first element is of the wrong kind.
  EXPECT_EQ(outcome<ConfigDataJson>(splice(sample_value(), "SSH_Keys", deep)),
            "422 SSH_Keys[0]: invalid type: sequence, expected a string");
  // The path stops at "deep" with no indexes after it, although 1000 lists are open: a skipped
  // value is named only by its member.
  EXPECT_EQ(outcome<CalibrateBody>(R"({"input_voltage":1,"deep":)" + std::string(1000, '[')),
            "400 deep: EOF while parsing a list");
}

}  // namespace
}  // namespace quarvel::webui
