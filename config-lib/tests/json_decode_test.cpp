/*
 * Checks a JSON decoder that fills records from a table of keys and members, with error texts
 * compared word for word, including line and column. Most tests go through check(), which feeds
 * each input to error_of() and expects either "ok" or the message. sample() completes the few
 * members a case is about into a whole Sample, placing them first so that their columns do not
 * depend on the rest. Further tests compare decoded values, rounding, the limit on nesting and the
 * lookup of keys.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "json/codec.hpp"

namespace quarvel {
namespace {

// kJsonName is the name that error texts use, as in "expected struct Inner". The order in
// json_fields() is the order of the array form, so [2,"z"] gives a = 2 and b = "z".
struct Inner {
  static constexpr std::string_view kJsonName = "Inner";
  std::int32_t a = 0;
  std::string b;
  static constexpr auto json_fields() {
    return std::tuple{json::field("a", &Inner::a), json::field("b", &Inner::b)};
  }
  friend bool operator==(const Inner&, const Inner&) = default;
};

// One member of every kind the record decoders know.
struct Sample {
  // The order of the members in json_fields() is part of what is tested: it sets the positions of
  // the array form, the field that is reported missing first, and the indexes that field_index
  // returns.
  static constexpr std::string_view kJsonName = "Sample";
  std::string text;
  std::int32_t i32 = 0;
  std::optional<std::string> opt;
  std::uint32_t u32 = 0;
  std::int64_t i64 = 0;
  float f32 = 0;
  double f64 = 0;
  bool flag = false;
  std::vector<std::string> list;
  Inner inner;
  std::vector<Inner> inners;
  // A plain field must be present. An optional one may be absent or null, and a defaulted one may
  // be absent.
  static constexpr auto json_fields() {
    return std::tuple{
        json::field("text", &Sample::text),
        json::field("i32", &Sample::i32),
        json::optional_field("opt", &Sample::opt),
        json::field("u32", &Sample::u32),
        json::field("i64", &Sample::i64),
        json::field("f32", &Sample::f32),
        json::field("f64", &Sample::f64),
        json::field("flag", &Sample::flag),
        json::defaulted_field("list", &Sample::list),
        json::field("inner", &Sample::inner),
        json::defaulted_field("inners", &Sample::inners),
    };
  }
};

// Holds the required members except "text" and "i32", which the cases supply themselves. It is 66
// characters long, and errors found at the closing brace include that length in their column.
constexpr std::string_view kRest =
    R"("u32":1,"i64":1,"f32":1,"f64":1,"flag":true,"inner":{"a":1,"b":""})";

// A whole Sample object with `members` placed first.
std::string sample(std::string_view members) {
  std::string out = "{";
  out.append(members);
  // Without members there must be no comma either, as one right after the brace is an error.
  if (!members.empty()) out += ',';
  out.append(kRest);
  out += '}';
  return out;
}

// Turns success and failure into one string, so that a table can list both in the same column.
std::string error_of(std::string_view text) {
  auto r = json::decode_text<Sample>(text);
  return r ? std::string("ok") : r.error().to_string();
}

struct Case {
  std::string input;
  std::string error;  // "ok" when it decodes
};

void check(const std::vector<Case>& cases) {
  for (const auto& c : cases) EXPECT_EQ(error_of(c.input), c.error) << c.input;
}

// A length error names the position of the first required member that is missing, not the number
// of elements. ["x",1] has two, "opt" at index 2 may be absent, and "u32" at index 3 may not,
// hence "invalid length 3". With eight elements "list" is passed over in the same way, and "inner"
// gives 9. A line feed starts a new line at column 0, so one blank after it makes column 1.
TEST(JsonDecode, FormsOfARecord) {
  check({
      {sample(R"("text":"x","i32":1)"), "ok"},
      {"null", "invalid type: null, expected struct Sample at line 1 column 4"},
      {R"("x")", R"(invalid type: string "x", expected struct Sample at line 1 column 3)"},
      {"7.5", "invalid type: floating point `7.5`, expected struct Sample at line 1 column 3"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"x", "expected value at line 1 column 1"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      // Array form: members by position; optional and defaulted ones may be left out.
      {R"(["x",1])",
       "invalid length 3, expected struct Sample with 11 elements at line 1 column 7"},
      {R"(["x",1,null,1,1,1,1,true])",
       "invalid length 9, expected struct Sample with 11 elements at line 1 column 25"},
      {R"(["x",1,null,1,1,1,1,true,[],[1,""]])", "ok"},
      {R"(["x",1,null,1,1,1,1,true,[],[1,""],[],5])", "trailing characters at line 1 column 39"},
      {R"(["x",1,null,1,1,1,1,true,[],[1,""],[],])", "trailing comma at line 1 column 39"},
      {"[]", "invalid length 0, expected struct Sample with 11 elements at line 1 column 2"},
  });
}

// A missing member is noticed at the closing brace. With "i32":1 alone that is column 1 + 7 + 1 +
// 66 + 1 = 76. A duplicate is reported at the colon after the second key: in the case with a blank
// before it the key ends at column 18 and the colon stands at 20.
TEST(JsonDecode, MembersOfTheObjectForm) {
  check({
      // Missing: the first required member in declaration order, positioned after "}".
      {"{}", "missing field `text` at line 1 column 2"},
      {sample(R"("i32":1)"), "missing field `text` at line 1 column 76"},
      {sample(R"("text":"x")"), "missing field `i32` at line 1 column 79"},
      // Optional: null is absent; a second key is a duplicate even after null.
      {sample(R"("text":"x","i32":1,"opt":null)"), "ok"},
      {sample(R"("text":"x","i32":1,"opt":null,"opt":"y")"),
       "duplicate field `opt` at line 1 column 37"},
      {sample(R"("text":"x","text" : "y")"), "duplicate field `text` at line 1 column 20"},
      {sample(R"("text":null,"i32":1)"),
       "invalid type: null, expected a string at line 1 column 12"},
      // Unknown keys are skipped whatever they hold, but must be well-formed.
      {sample(R"("text":"x","i32":1,"Extra":{"a":[1,{"b":null}],"c":-1.5e3})"), "ok"},
      {sample(R"("text":"x","i32":1,"Extra":{"a":})"), "expected value at line 1 column 34"},
      {sample(R"("text":"x","i32":1,"Extra":[1,])"), "expected value at line 1 column 32"},
      {sample(R"("text":"x","i32":1,"Extra":{"a":1,})"),
       "key must be a string at line 1 column 36"},
      // Escaped keys match once unescaped; keys compare byte for byte.
      {sample(R"("\u0074ext":"x","i\u0033\u0032":1)"), "ok"},
      {sample(R"("Text":"x","i32":1)"), "missing field `text` at line 1 column 87"},
  });
}

TEST(JsonDecode, MalformedTextAtItsPosition) {
  check({
      {R"({"text" "x"})", "expected `:` at line 1 column 9"},
      {R"({"text":"x" "i32":1})", "expected `,` or `}` at line 1 column 13"},
      {R"({"text":"x",})", "trailing comma at line 1 column 13"},
      {R"({,"text":"x"})", "key must be a string at line 1 column 2"},
      {R"({5:1})", "key must be a string at line 1 column 2"},
      {R"({"text":"x")", "EOF while parsing an object at line 1 column 11"},
      {R"({"text":"x",)", "EOF while parsing a value at line 1 column 12"},
      {R"({"text":"x)", "EOF while parsing a string at line 1 column 10"},
      {"{\n  \"text\": \"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 13"},
      {R"({"text":"\q"})", "invalid escape at line 1 column 11"},
      {R"({"text":"\u12G4"})", "invalid escape at line 1 column 15"},
      {R"({"text":"\uDC00"})", "lone leading surrogate in hex escape at line 1 column 15"},
      {R"({"text":"\uD800x"})", "unexpected end of hex escape at line 1 column 16"},
      {R"({"text":"\uD83D\uDE00","i32":01})", "invalid number at line 1 column 31"},
      {sample(R"("text":"x","i32":-)"), "invalid number at line 1 column 20"},
      {sample(R"("text":"x","i32":1,"f64":1.e5)"), "invalid number at line 1 column 29"},
      {sample(R"("text":"x","i32":1,"f64":1e400)"), "number out of range at line 1 column 32"},
  });
  // Outside a string the byte 0xff is just an unexpected one and is reported where it stands,
  // behind the 11 bytes before it.
  EXPECT_EQ(error_of(R"({"text":"x")"
                     "\xff"
                     R"("})"),
            "expected `,` or `}` at line 1 column 12");
  // Inside a string the bad byte is number 10, but the error stands at the closing quote, column
  // 11.
  EXPECT_EQ(error_of("{\"text\":\"\xff\"}"), "invalid unicode code point at line 1 column 11");
}

TEST(JsonDecode, ARecordDecoderLeavesWhatFollowsToItsReader) {
  const std::string text = R"({"a":1,"b":"x"} trailing)";
  json::Reader reader(text);
  // Stops behind the closing brace and does not look further, which is needed when a record is
  // part of a larger text.
  auto inner = json::decode<Inner>(reader);
  ASSERT_TRUE(inner);
  EXPECT_EQ(*inner, (Inner{1, "x"}));
  // decode_text wants the text to end after the value. The record takes 15 bytes and a blank
  // follows, so the first byte too many is number 17. White space on either side is allowed, as
  // the next check shows.
  EXPECT_EQ(json::decode_text<Inner>(text).error().to_string(),
            "trailing characters at line 1 column 17");
  EXPECT_TRUE(json::decode_text<Inner>("\n {\"a\":1,\"b\":\"x\"}\r\n\t "));
}

TEST(JsonDecode, MemberTypes) {
  check({
      {sample(R"("text":"x","i32":7.0)"),
       "invalid type: floating point `7.0`, expected i32 at line 1 column 22"},
      {sample(R"("text":"x","i32":2147483648)"),
       "invalid value: integer `2147483648`, expected i32 at line 1 column 29"},
      {sample(R"("text":"x","i32":-2147483649)"),
       "invalid value: integer `-2147483649`, expected i32 at line 1 column 30"},
      {sample(R"("text":"x","i32":-2147483648)"), "ok"},
      {sample(R"("text":"x","i32":1e2)"),
       "invalid type: floating point `100.0`, expected i32 at line 1 column 22"},
      {sample(R"("text":"x","i32":"1")"),
       R"(invalid type: string "1", expected i32 at line 1 column 21)"},
      {sample(R"("text":"x","i32":1,"u32":-1)"),
       "invalid value: integer `-1`, expected u32 at line 1 column 29"},
      {sample(R"("text":"x","i32":1,"u32":4294967296)"),
       "invalid value: integer `4294967296`, expected u32 at line 1 column 37"},
      {sample(R"("text":"x","i32":1,"i64":9223372036854775808)"),
       "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 46"},
      {sample(R"("text":"x","i32":1,"i64":18446744073709551616)"),
       "invalid type: floating point `1.8446744073709552e+19`, expected i64 at line 1 column 47"},
      {sample(R"("text":"x","i32":1,"f32":null)"),
       "invalid type: null, expected f32 at line 1 column 30"},
      {sample(R"("text":"x","i32":1,"flag":"true")"),
       R"(invalid type: string "true", expected a boolean at line 1 column 33)"},
      {sample(R"("text":"x","i32":1,"flag":tru)"), "expected ident at line 1 column 31"},
      {sample(R"("text":5,"i32":1)"),
       "invalid type: integer `5`, expected a string at line 1 column 10"},
      {sample(R"("text":["a"],"i32":1)"),
       "invalid type: sequence, expected a string at line 1 column 9"},
      {sample(R"("text":{},"i32":1)"), "invalid type: map, expected a string at line 1 column 9"},
      {sample(R"("text":"x","i32":1,"list":"a")"),
       R"(invalid type: string "a", expected a sequence at line 1 column 30)"},
      {sample(R"("text":"x","i32":1,"list":["a",2])"),
       "invalid type: integer `2`, expected a string at line 1 column 34"},
      {sample(R"("text":"x","i32":1,"inner":5)"),
       "invalid type: integer `5`, expected struct Inner at line 1 column 30"},
  });
}

TEST(JsonDecode, ValuesAsDecoded) {
  auto r = json::decode_text<Sample>(sample(
      R"("text":"a\"\\\/\b\f\n\r\t\u00e9\uD83D\uDE00","i32":-7,"list":[],"inners":[[2,"z"]])"));
  ASSERT_TRUE(r) << r.error().to_string();
  EXPECT_EQ(r->text, "a\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(r->i32, -7);
  EXPECT_FALSE(r->opt);
  EXPECT_TRUE(r->list.empty());
  EXPECT_EQ(r->inners, (std::vector<Inner>{{2, "z"}}));

  // Floating members take any number, rounded once to their precision.
  const auto f = [](std::string_view number) {
    const std::string n(number);
    // Written out in full instead of using sample(), because kRest already holds "f32" and "f64"
    // and a second one would be a duplicate.
    auto d = json::decode_text<Sample>(R"({"text":"","i32":0,"u32":0,"i64":0,"flag":false,)"
                                       R"("inner":[0,""],"f32":)" +
                                       n + R"(,"f64":)" + n + "}");
    EXPECT_TRUE(d) << number;
    // Zeros stand in for a failed decode, so the checks after it go on and report their own
    // values.
    return d ? std::pair{d->f32, d->f64} : std::pair{0.0f, 0.0};
  };
  EXPECT_EQ(f("-18000"), std::pair(-18000.0f, -18000.0));
  EXPECT_EQ(f("12.5"), std::pair(12.5f, 12.5));
  EXPECT_EQ(f("1e2"), std::pair(100.0f, 100.0));
  EXPECT_EQ(f("0.1"), std::pair(0.1f, 0.1));
  // Too large for single precision but not for double, so the member becomes infinite and the
  // decode succeeds. 1e400, which exceeds double as well, is an error in the table of malformed
  // texts.
  EXPECT_EQ(f("1e39").first, INFINITY);
  EXPECT_EQ(f("-1e39").first, -INFINITY);
  EXPECT_EQ(f("1e-400").second, 0.0);
  EXPECT_EQ(f("123456789012345678901234567890").second, 1.2345678901234568e29);
  // Rounding a decimal straight to single precision, not through double.
  EXPECT_EQ(f("1.00000005960464477550").first, 1.00000011920928955078125f);
}

struct Floats {
  static constexpr std::string_view kJsonName = "Floats";
  std::vector<float> f32;
  std::vector<double> f64;
  static constexpr auto json_fields() {
    return std::tuple{json::field("f32", &Floats::f32), json::field("f64", &Floats::f64)};
  }
};

// Compares 20000 generated numbers with std::from_chars, bit pattern aside: the values must be
// equal, with no tolerance.
TEST(JsonDecode, FloatsRoundLikeACorrectlyRoundedParser) {
  // A fixed start gives the same numbers in every run, so a failure can be repeated. It must not
  // be zero, since the shifts and exclusive ors would then yield zero forever.
  std::uint64_t seed = 88172645463325252ull;
  const auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  std::vector<std::string> numbers;
  for (int i = 0; i < 20000; ++i) {
    std::string n = (next() % 4 == 0) ? "-" : "";
    // Odd rounds take a whole part below 100 and even ones up to 11 digits. std::to_string writes
    // no leading zeros, which JSON would reject.
    n += std::to_string(next() % (i % 2 ? 100 : 100000000000ull));
    if (next() % 4 != 0) n.append(".").append(std::to_string(next() % 10000000000000000ull));
    // Exponents run from -40 to 39, so some numbers fall outside the range of a float.
    if (next() % 3 == 0) n.append("e").append(std::to_string(static_cast<int>(next() % 80) - 40));
    numbers.push_back(n);
  }
  std::string list;
  for (const auto& n : numbers) list += (list.empty() ? "" : ",") + n;
  // The same list goes into both members, so each number is rounded once to single and once to
  // double precision.
  auto decoded = json::decode_text<Floats>(R"({"f32":[)" + list + R"(],"f64":[)" + list + "]}");
  ASSERT_TRUE(decoded) << decoded.error().to_string();
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const auto& n = numbers[i];
    float f = 0;
    double d = 0;
    // Beyond the range the reference gives no value (the decoder: infinity or zero).
    if (std::from_chars(n.data(), n.data() + n.size(), f).ec == std::errc()) {
      ASSERT_EQ(decoded->f32[i], f) << n;
    }
    if (std::from_chars(n.data(), n.data() + n.size(), d).ec == std::errc()) {
      ASSERT_EQ(decoded->f64[i], d) << n;
    }
  }
}

// A record that contains a list of itself, so its depth is set by the text alone. The member is
// required, so even the innermost record needs its "d".
struct Deep {
  static constexpr std::string_view kJsonName = "Deep";
  std::vector<Deep> d;
  static constexpr auto json_fields() { return std::tuple{json::field("d", &Deep::d)}; }
};

// nested(2, "1") gives "[[1]]".
std::string nested(int depth, std::string_view inside) {
  return std::string(depth, '[') + std::string(inside) + std::string(depth, ']');
}

TEST(JsonDecode, NestingBudget) {
  // A skipped value may nest as deep as it likes.
  EXPECT_EQ(error_of(sample(R"("text":"x","i32":1,"deep":)" + nested(5000, "1"))), "ok");
  // A decoded one spends the budget of 128: the record itself and 127 levels below.
  std::string ok = "{\"d\":[";
  std::string deep = ok;
  // Together with the first one this opens 63 records and 63 lists, 126 levels, since a record and
  // its list count separately.
  for (int i = 0; i < 62; ++i) ok += "{\"d\":[";
  // Closes the innermost list. Each "}]" then closes a record and the list around it, and the last
  // brace the outermost record.
  ok += "]";
  for (int i = 0; i < 62; ++i) ok += "}]";
  ok += "}";
  EXPECT_TRUE(json::decode_text<Deep>(ok));
  // Opens 64 records and 64 lists and closes none. The limit has to strike at the last bracket,
  // which is level 128; otherwise the error would be an early end of the text.
  for (int i = 0; i < 63; ++i) deep += "{\"d\":[";
  auto r = json::decode_text<Deep>(deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "recursion limit exceeded");
  // The text is a single line, so its length is the column of that last bracket.
  EXPECT_EQ(r.error().column, deep.size());
}

// "inner" and "inners" share a beginning and must still get their own indexes, 9 and 10. Another
// case, an empty key and one longer than every member yield kIgnoredField, which is not an error.
TEST(JsonDecode, KeyIndexMatchesExactBytes) {
  EXPECT_EQ(json::field_index<Sample>("text"), 0);
  EXPECT_EQ(json::field_index<Sample>("inners"), 10);
  EXPECT_EQ(json::field_index<Sample>("inner"), 9);
  EXPECT_EQ(json::field_index<Sample>("Text"), json::kIgnoredField);
  EXPECT_EQ(json::field_index<Sample>(""), json::kIgnoredField);
  EXPECT_EQ(json::field_index<Sample>("a_very_long_key_beyond_every_member"), json::kIgnoredField);
}

}  // namespace
}  // namespace quarvel
