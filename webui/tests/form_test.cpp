/*
 * Checks how urlencoded text turns into pairs, then into named fields, and finally into answers to
 * a request. The same field table serves bodies and queries, but the refusals differ: 415 for a
 * missing form type, 422 for a bad body, 400 for a bad query. Path numbers are read separately.
 */
#include "http/form.hpp"

#include <gtest/gtest.h>

namespace quarvel::webui {
namespace {

TEST(UrlEncoded, DecodesPairsWithPlusAndPercent) {
  // The empty piece between "&&" gives no pair and "flag" gets an empty value. "%2x" is not a hex
  // pair and stays as it is, while "%41" becomes "A".
  const auto pairs = parse_urlencoded("error=Authentication%20Failed&x=a+b&&flag&k=%2x%41");
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[0].second, "Authentication Failed");
  EXPECT_EQ(pairs[1].second, "a b");
  EXPECT_EQ(pairs[2].first, "flag");
  EXPECT_EQ(pairs[2].second, "");
  EXPECT_EQ(pairs[3].second, "%2xA");
  // The byte FF is not valid UTF-8 and turns into U+FFFD.
  EXPECT_EQ(percent_decode("%FF"), "\xEF\xBF\xBD");
}

TEST(UrlEncoded, NamesMissingAndDuplicateFields) {
  std::optional<std::string> host, count;
  const FormField fields[] = {{"hostname", &host}, {"count", &count}};
  struct Case {
    const char* text;
    const char* error;  // "" = reads
  } cases[] = {
      {"hostname=a&count=3&other=1", ""},
      {"count=3", "missing field `hostname`"},
      {"", "missing field `hostname`"},
      {"hostname=a", "missing field `count`"},
      {"hostname=a&hostname=b&count=1", "duplicate field `hostname`"},
  };
  // The optionals keep their values between rounds, yet "hostname=a" still reports count as
  // missing: only the text at hand counts.
  for (const auto& c : cases) {
    auto r = read_urlencoded(c.text, fields);
    if (*c.error == '\0') {
      EXPECT_TRUE(r.has_value()) << c.text;
    } else {
      ASSERT_FALSE(r.has_value()) << c.text;
      EXPECT_EQ(r.error(), c.error) << c.text;
    }
  }
  std::optional<std::string> error;
  // The false makes the field optional, so its absence is no error.
  const FormField optional_field[] = {{"error", &error, false}};
  EXPECT_TRUE(read_urlencoded("", optional_field).has_value());
  EXPECT_FALSE(error.has_value());
}

TEST(UrlEncoded, RequestRefusalsCarryStatusAndText) {
  std::optional<std::string> user, password;
  const FormField fields[] = {{"username", &user}, {"password", &password}};
  Request r;
  r.body = "username=admin";
  auto no_type = read_form_body(r, fields);
  ASSERT_FALSE(no_type);
  EXPECT_EQ(no_type.error().status, 415);
  r.headers.add("content-type", "application/x-www-form-urlencoded; charset=utf-8");
  auto missing = read_form_body(r, fields);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().status, 422);
  EXPECT_EQ(missing.error().body, "Failed to deserialize form body: missing field `password`");
  r.query = "username=a&username=b";
  auto query = read_query(r, fields);
  ASSERT_FALSE(query);
  EXPECT_EQ(query.error().status, 400);
  EXPECT_EQ(query.error().body, "Failed to deserialize query string: duplicate field `username`");

  r.path_params = {{"port", "12x"}};
  auto port = path_param_i32(r, "port");
  ASSERT_FALSE(port);
  // The whole text must be a number; the leading 12 is not enough.
  EXPECT_EQ(port.error().body, "Invalid URL: Cannot parse `12x` to a `i32`");
  r.path_params = {{"port", "-1"}};
  EXPECT_EQ(path_param_i32(r, "port").value(), -1);
  EXPECT_FALSE(path_param_u32(r, "port"));
}

}  // namespace
}  // namespace quarvel::webui
