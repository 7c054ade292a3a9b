/*
 * Checks how the web server's settings text becomes two ports and two switches, first from strings
 * and then from the file under a temporary root. Input that can't be used leads to defaults rather
 * than to an error.
 */
#include "startup/settings.hpp"

#include <gtest/gtest.h>

#include "temp_root.hpp"

namespace quarvel::webui {
namespace {

TEST(WebServerSettings, ReadsEachLineByItsRule) {
  struct Case {
    const char* text;
    // A port takes a leading plus sign, but 0, 70000, 80a, a negative number or a space after the
    // equals sign leaves the default.
    std::uint16_t http, https;
    // Both are true for 1, and https_enable also for yes; TRUE or " true" is not accepted. An
    // empty allow_http turns it off although its default is on. The last of repeated lines wins.
    bool enable, allow;
  } cases[] = {
      {"", 3000, 443, false, true},
      {"http_port=8080\nhttps_port=+8443\nhttps_enable=yes\nallow_http=0\n", 8080, 8443, true,
       false},
      {"https_enable=TRUE\n", 3000, 443, false, true},
      {"http_port=0\nhttp_port=70000\nhttp_port=80a\nhttp_port= 81\n", 3000, 443, false, true},
      {"  http_port=8081  \r\nhttps_enable=1\r\n", 8081, 443, true, true},
      {"http_port =8082\n", 3000, 443, false, true},
      {"https_enable=1\nhttps_enable=0\n", 3000, 443, false, true},
      {"allow_http=\n", 3000, 443, false, false},
      {"https_enable= true\n", 3000, 443, false, true},
      {"https_port=-5\nunknown_key=1\n", 3000, 443, false, true},
      {"http_port=9", 9, 443, false, true},
  };
  for (const auto& c : cases) {
    const auto s = WebServerSettings::parse(c.text);
    EXPECT_EQ(s.http_port, c.http) << c.text;
    EXPECT_EQ(s.https_port, c.https) << c.text;
    EXPECT_EQ(s.https_enable, c.enable) << c.text;
    EXPECT_EQ(s.allow_http, c.allow) << c.text;
  }
}

TEST(WebServerSettings, FileThatIsNotUtf8GivesDefaults) {
  testing::TempRoot root;
  EXPECT_EQ(WebServerSettings::read().http_port, 3000);
  root.write_file("/tmp/quarvel-webui-config", "http_port=8000\nhttps_enable=1\n");
  EXPECT_EQ(WebServerSettings::read().http_port, 8000);
  // The byte 0xff can't occur in UTF-8. It stands on a line of its own, yet the two good lines
  // before it, accepted a moment ago, are dropped as well.
  root.write_file("/tmp/quarvel-webui-config", "http_port=8000\nhttps_enable=1\n\xff\n");
  const auto s = WebServerSettings::read();
  EXPECT_EQ(s.http_port, 3000);
  EXPECT_FALSE(s.https_enable);
}

}  // namespace
}  // namespace quarvel::webui
