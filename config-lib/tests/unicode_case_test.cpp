#include "text/unicode_case.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarvel {
namespace {

TEST(UnicodeCase, UpperAndLowerCasing) {
  struct Case {
    std::string in, upper, lower;
  };
  for (const Case& c : std::vector<Case>{
           {"", "", ""},
           {"Admin 1", "ADMIN 1", "admin 1"},
           {"straße", "STRASSE", "straße"},
           {"Émile Ça", "ÉMILE ÇA", "émile ça"},
           {"ΣΟΦΙΑ", "ΣΟΦΙΑ", "σοφια"},
           // An invalid sequence becomes U+FFFD; the text around it is kept.
           {"a\xff"
            "b",
            "A\xEF\xBF\xBD"
            "B",
            "a\xEF\xBF\xBD"
            "b"},
           {"é\xe2\x82", "É\xEF\xBF\xBD", "é\xEF\xBF\xBD"},
       }) {
    EXPECT_EQ(text::to_upper_unicode(c.in), c.upper) << c.in;
    EXPECT_EQ(text::to_lower_unicode(c.in), c.lower) << c.in;
  }
  // Text that grows when upper-cased past the first guess of its length.
  const std::string many(500, 'x');
  EXPECT_EQ(text::to_upper_unicode(many + "ß"), std::string(500, 'X') + "SS");
  std::string sharp_s;
  for (int i = 0; i < 300; ++i) sharp_s += "ß";
  EXPECT_EQ(text::to_upper_unicode(sharp_s), std::string(600, 'S'));
}

TEST(UnicodeCase, TrimsWhiteSpaceAtBothEnds) {
  struct Case {
    std::string in, trimmed;
  };
  for (const Case& c : std::vector<Case>{
           {"", ""},
           {" \t\r\n\v\f", ""},
           {"  a b  ", "a b"},
           // No-break space, ideographic space, line separator, next line.
           {"\xC2\xA0"
            "x\xE3\x80\x80",
            "x"},
           {"\xE2\x80\xA8"
            "é ü\xC2\x85",
            "é ü"},
           // Not white space: zero width space, a letter of three bytes.
           {"\xE2\x80\x8B"
            "x",
            "\xE2\x80\x8B"
            "x"},
           {" \xE2\x82\xAC ", "\xE2\x82\xAC"},
           // Trimming stops at an invalid sequence at either end.
           {" \xff x \xff ", "\xff x \xff"},
           {"x \xA0", "x \xA0"},
           {"x \xE3\x80", "x \xE3\x80"},
       }) {
    EXPECT_EQ(text::trim_unicode(c.in), c.trimmed) << c.in;
  }
}

}  // namespace
}  // namespace quarvel
