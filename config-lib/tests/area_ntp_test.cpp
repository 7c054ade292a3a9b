/*
 * Tests the NTP defaults, the host check and the command list built from a row and a clock. The
 * clock is a parameter because the timezone line carries an offset that depends on the date, so
 * fixed instants make it predictable. A server line with an unfit host is dropped and logged,
 * while the rest of the block is still sent.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "areas/ntp.hpp"
#include "fixed_clock.hpp"
#include "platform/platform.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

using namespace std::chrono;

using testing::FixedClock;

// The two dates lie on either side of the daylight saving change: New York is at -5 in January and
// -4 in July.
const FixedClock kJanuary(sys_days(year{2025} / January / 15));
const FixedClock kJuly(sys_days(year{2025} / July / 15));

NtpConfig ntp_row(bool enable, std::string host, std::string zone) {
  return NtpConfig{std::nullopt, enable, std::move(host), std::move(zone), 0};
}

TEST(NtpArea, DefaultAndHostCheck) {
  EXPECT_EQ(ntp::default_config(), ntp_row(false, "", "America/New_York"));
  EXPECT_TRUE(ntp::check_host("pool.ntp.org"));
  EXPECT_EQ(ntp::check_host("a\rb").error().to_string(),
            "NTP server must not contain control characters");
  for (const char* blank : {"pool.ntp.org 1", " pool.ntp.org", "pool.ntp.org "}) {
    EXPECT_EQ(ntp::check_host(blank).error().to_string(),
              "NTP server must be one word without blanks")
        << blank;
  }
}

TEST(NtpArea, IcliLines) {
  testing::TempRoot root;
  // A zone may be a plain name or a label with an offset in brackets. The label's offset is
  // ignored, since July gives -4 and not -5. Kolkata, at five and a half hours, is cut to 5, and
  // an unknown zone falls back to New York. An empty host still produces a server line.
  const struct {
    NtpConfig row;
    const platform::Clock& clock;
    IcliLines lines;
  } cases[] = {
      {ntp_row(true, "10.0.0.5", "America/New_York"),
       kJanuary,
       {"conf t", "ntp", "ntp server 1 ip-address 10.0.0.5", "clock timezone America/New_York -5",
        "end"}},
      {ntp_row(true, "10.0.0.5", "America/New York (UTC-05:00)"),
       kJuly,
       {"conf t", "ntp", "ntp server 1 ip-address 10.0.0.5", "clock timezone America/New_York -4",
        "end"}},
      {ntp_row(false, "10.0.0.5", "Asia/Kolkata"),
       kJanuary,
       {"conf t", "no ntp", "clock timezone Asia/Kolkata 5", "end"}},
      {ntp_row(true, "", "Mars/Olympus"),
       kJanuary,
       {"conf t", "ntp", "ntp server 1 ip-address ", "clock timezone America/New_York -5", "end"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ntp::icli_lines(c.row, c.clock), c.lines) << c.row.zone;
  EXPECT_TRUE(root.switch_log_entries().empty());
}

TEST(NtpArea, HostWithControlCharacterIsNotSent) {
  testing::TempRoot root;
  EXPECT_EQ(ntp::icli_lines(ntp_row(true, "10.0.0.5\nreload cold", "Europe/Berlin"), kJanuary),
            (IcliLines{"conf t", "ntp", "clock timezone Europe/Berlin 1", "end"}));
  // The newline is logged as a backslash and an n, which keeps the entry on one line.
  EXPECT_EQ(root.switch_log_entries(),
            std::vector<std::string>{"APPLY NTP ICLI line left out, it holds a control character: "
                                     "ntp server 1 ip-address 10.0.0.5\\nreload cold"});
}

// A stored host the writers would refuse (a restored backup) never hands the switch
// extra words.
TEST(NtpArea, HostOfSeveralWordsIsNotSent) {
  testing::TempRoot root;
  EXPECT_EQ(ntp::icli_lines(ntp_row(true, "10.0.0.5 prefer", "Europe/Berlin"), kJanuary),
            (IcliLines{"conf t", "ntp", "clock timezone Europe/Berlin 1", "end"}));
  EXPECT_EQ(root.switch_log_entries(),
            std::vector<std::string>{"APPLY NTP server line left out: the host is not one word"});
}

}  // namespace
}  // namespace quarvel
