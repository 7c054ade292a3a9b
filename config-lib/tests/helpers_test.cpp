/*
 * Pins the text helpers down with tables of inputs and expected results: sizes with a K, M or G
 * suffix, bounded decimals, IPv4 network comparison, local time, host names, the control-character
 * scan and the joining of command lines. The helpers are called directly, with no fixture. They
 * signal refusal in different ways, which a caller must keep apart: parse_size gives 0,
 * parse_size_exact and parse_decimal give nullopt, networks_overlap gives an error value, and
 * append_lines gives the index of the refused line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "text/text.hpp"
#include "text/values.hpp"

namespace quarvel {
namespace {

TEST(HelpersTest, ParseSize) {
  struct Case {
    const char* text;
    std::int64_t size;
  };
  // The suffixes are powers of 1024, so "2M" is 2 * 1048576 = 2097152. Text that is no number
  // gives 0, which a caller cannot tell from a real zero by the result alone.
  const Case cases[] = {
      {"100", 100},
      {"100K", 102400},
      {"100k", 102400},
      {"2M", 2097152},
      {"2m", 2097152},
      {"1G", 1073741824},
      {"3g", 3221225472},
      {"10Kbit", 10240},  // text after the letter is ignored
      {"+5K", 5120},
      {"-5", -5},
      {"-1K", -1024},
      {"5MK", 0},  // "K" is looked for first, and "5M" is no number
      {"1.5M", 0},
      {" 10K", 0},
      {"10 ", 0},
      {"K", 0},
      {"", 0},
      {"+", 0},
      {"-", 0},
      {"+-5", 0},
      {"9223372036854775807", 9223372036854775807},
      {"9223372036854775808", 0},
      {"-9223372036854775808", INT64_MIN},
      {"9007199254740992K", INT64_MIN},  // 2^53 * 2^10 wraps; the callers' range checks refuse it
  };
  for (const auto& c : cases) EXPECT_EQ(helpers::parse_size(c.text), c.size) << c.text;
}

TEST(HelpersTest, ParseSizeExactRefusesOverflow) {
  // 8589934591 is 2^33 - 1, and times 2^30 it is 2^63 - 2^30, the largest whole G that fits. On
  // the negative side -2^33 still fits, because it lands exactly on INT64_MIN.
  EXPECT_EQ(helpers::parse_size_exact("8589934591G"), 9223372035781033984);
  EXPECT_EQ(helpers::parse_size_exact("-8589934592G"), INT64_MIN);
  EXPECT_EQ(helpers::parse_size_exact("3g"), 3221225472);
  EXPECT_EQ(helpers::parse_size_exact("-5"), -5);
  // 17179869185G is 2^64 + 2^30, which would wrap to a harmless-looking 1073741824. A check for a
  // negative product would miss it, so the overflow has to be caught before or during the
  // multiplication.
  for (const char* bad : {"8589934592G", "17179869185G", "9007199254740992K", "x", ""}) {
    EXPECT_EQ(helpers::parse_size_exact(bad), std::nullopt) << bad;
  }
}

TEST(HelpersTest, ParseDecimal) {
  EXPECT_EQ(helpers::parse_decimal<std::uint8_t>("+255"), 255);
  EXPECT_EQ(helpers::parse_decimal<std::uint8_t>("256"), std::nullopt);
  // An unsigned type takes a plus sign but no minus sign, not even before zero.
  EXPECT_EQ(helpers::parse_decimal<std::uint8_t>("-0"), std::nullopt);
  EXPECT_EQ(helpers::parse_decimal<std::int32_t>("-2147483648"), INT32_MIN);
  EXPECT_EQ(helpers::parse_decimal<std::int32_t>("2147483648"), std::nullopt);
  EXPECT_EQ(helpers::parse_decimal<std::uint32_t>("0x10"), std::nullopt);
}

TEST(HelpersTest, NetworksOverlap) {
  using Kind = helpers::NetBlockError::Kind;
  struct Case {
    const char *a1, *m1, *a2, *m2;
    std::optional<helpers::NetBlockError> error;
  };
  // Equal networks carry no address or mask, so both text fields stay empty in the comparison.
  const helpers::NetBlockError equal{Kind::NetworksEqual, {}, {}};
  const Case cases[] = {
      {"192.168.1.20", "255.255.255.0", "192.168.1.77", "255.255.255.0", equal},
      {"192.168.1.20", "255.255.255.0", "192.168.2.20", "255.255.255.0", std::nullopt},
      // Different sizes, different network addresses: no conflict.
      {"192.168.1.20", "255.255.255.0", "192.168.1.77", "255.255.0.0", std::nullopt},
      {"10.1", "255.255.0.0", "10.1.2.3", "255.255", equal},  // missing groups are 0
      {"10.0.0.1", "0.0.0.0", "192.168.0.1", "0.0.0.0", equal},
      {"10.0.0.1", "255.255.255.255", "10.0.0.1", "255.255.255.255", equal},
      {"192.168.1.300", "255.255.255.0", "x", "y",
       helpers::NetBlockError{Kind::NotAnIp, "192.168.1.300", {}}},
      {"1.2.3.4", "255.0.255.0", "x", "y",
       helpers::NetBlockError{Kind::NotAMask, {}, "255.0.255.0"}},
      {"1.2.3.4", "255.0.0.0", "1.2.3.4.5", "y",
       helpers::NetBlockError{Kind::NotAnIp, "1.2.3.4.5", {}}},
      {"1.2.3.4", "255.0.0.0", "1.2.3.4", "0.255.255.255",
       helpers::NetBlockError{Kind::NotAMask, {}, "0.255.255.255"}},
  };
  for (const auto& c : cases) {
    const auto result = helpers::networks_overlap(c.a1, c.m1, c.a2, c.m2);
    // A result with a value means that the two networks do not clash; a clash is reported as an
    // error like bad input is.
    if (c.error) {
      ASSERT_FALSE(result) << c.a1 << " " << c.a2;
      EXPECT_EQ(result.error(), *c.error) << c.a1 << " " << c.a2;
    } else {
      EXPECT_TRUE(result) << c.a1 << " " << c.a2;
    }
  }
}

TEST(HelpersTest, AddressSyntax) {
  // A group has one to three digits and a value up to 255, so "0001" fails on its length alone
  // while "001" below is accepted.
  const char* bad[] = {"",         ".",        "1.",       ".1",         "1..2",
                       "1.2.3.4.", " 1.2.3.4", "1.2.3.4 ", "0001.2.3.4", "256.1.1.1",
                       "1.2.3.-4", "a.b.c.d",  "1,2,3,4"};
  for (const char* a : bad) {
    // The other three arguments are valid, so an error can come only from the address under test.
    const auto result = helpers::networks_overlap(a, "255.0.0.0", "1.0.0.0", "255.0.0.0");
    ASSERT_FALSE(result) << a;
    EXPECT_EQ(result.error().kind, helpers::NetBlockError::Kind::NotAnIp) << a;
  }
  for (const char* a : {"1", "1.2", "1.2.3", "001.002.003.004", "0.0.0.0", "255.255.255.255"}) {
    EXPECT_TRUE(helpers::networks_overlap(a, "255.255.255.255", "9.9.9.9", "255.255.255.255")) << a;
  }
}

TEST(HelpersTest, NetBlockErrorTexts) {
  using E = helpers::NetBlockError;
  EXPECT_EQ((E{E::Kind::NotAnIp, "192.168.1.300", {}}).to_string(), "Not an IP 192.168.1.300");
  EXPECT_EQ((E{E::Kind::NotAMask, {}, "255.0.255.0"}).to_string(), "Not an Mask 255.0.255.0");
  EXPECT_EQ((E{E::Kind::BlockConversion, "1.2.3.4", "255.0.0.0"}).to_string(),
            "Failed to convert 1.2.3.4/255.0.0.0 to a block");
  EXPECT_EQ((E{E::Kind::NetworksEqual, {}, {}}).to_string(), "The networks are equal");
}

// The formatter has to follow a TZ that changes while the process runs. The last zone stays set
// after this test, so another test that depends on local time must set its own.
TEST(HelpersTest, FormatLocalTime) {
  ::setenv("TZ", "UTC", 1);
  EXPECT_EQ(helpers::format_local_time(0), "01/01/1970 00:00:00");
  EXPECT_EQ(helpers::format_local_time(-1), "12/31/1969 23:59:59");
  ::setenv("TZ", "America/New_York", 1);
  // The value is 14:00 UTC, and daylight saving time puts New York four hours behind.
  EXPECT_EQ(helpers::format_local_time(1784037600), "07/14/2026 10:00:00");  // EDT
  // The years of both extremes do not fit the int that struct tm holds, so no conversion exists
  // and a fixed text takes its place.
  EXPECT_EQ(helpers::format_local_time(INT64_MAX), "No such local time");
  EXPECT_EQ(helpers::format_local_time(INT64_MIN), "No such local time");
}

}  // namespace
}  // namespace quarvel

namespace quarvel {
namespace {

// The word-at-a-time scan against the plain rule, for every byte at every place of a
// word and of the tail, between plain text and between bytes of 0x80 and above.
TEST(TextTest, ControlScanFindsEveryControlByteAnywhere) {
  const auto plain = [](std::string_view s) {
    return std::ranges::any_of(s, [](char c) {
      // Where plain char is signed, 0x80 and above would be negative and pass the "< 0x20" test,
      // hence the cast.
      const auto u = static_cast<unsigned char>(c);
      return u < 0x20 || u == 0x7F;
    });
  };
  // The fillers sit at the edges of the rule: space is just above 0x1F, '~' just below 0x7F, and
  // 0x80 and 0xff have the high bit set, which word arithmetic can easily mistake for a hit.
  for (const char filler : {'a', '\x80', '\xff', ' ', '~', '\x7e'}) {
    for (int byte = 0; byte < 256; ++byte) {
      // With eight-byte words, 19 bytes make two whole words and a tail of three.
      for (std::size_t at = 0; at < 19; ++at) {
        std::string s(19, filler);
        s[at] = static_cast<char>(byte);
        ASSERT_EQ(text::has_control_char(s), plain(s)) << byte << " at " << at;
        // Cutting the front off puts the byte under test first, shortens the text from 19 down to
        // 1 and starts the scan at unaligned addresses.
        ASSERT_EQ(text::has_control_char(std::string_view(s).substr(at)), plain(s.substr(at)));
      }
    }
  }
  EXPECT_FALSE(text::has_control_char(""));
  EXPECT_FALSE(text::has_control_char("switchport hybrid allowed vlan add 10"));
  EXPECT_TRUE(text::has_control_char("switchport hybrid allowed vlan\x1b add 10"));
}

// The batch text for the switch: joined after what the buffer holds, or left untouched
// with the index of the first refused line.
TEST(TextTest, AppendLinesJoinsOrRefusesTheWholeBatch) {
  std::string out = "admin\n";
  EXPECT_EQ(text::append_lines(std::vector<std::string>{"conf t", "", "end"}, out), -1);
  EXPECT_EQ(out, "admin\nconf t\n\nend\n");
  const std::vector<std::string> bad{"conf t", std::string(40, 'x'), "vlan 2\rreload", "end\n"};
  EXPECT_EQ(text::append_lines(bad, out), 2);
  EXPECT_EQ(out, "admin\nconf t\n\nend\n");
  // An empty batch counts as success and adds nothing, not even a line end.
  EXPECT_EQ(text::append_lines({}, out), -1);
  EXPECT_EQ(out, "admin\nconf t\n\nend\n");
}

}  // namespace
}  // namespace quarvel

namespace quarvel {
namespace {

TEST(HostOrAddressTest, NamesAndAddressesButNoOptionsOrShellText) {
  // Shortened addresses such as "10.1" and a single trailing dot, as in a fully qualified name,
  // are accepted.
  for (const char* ok : {"example.com", "switch-2", "10.0.0.1", "10.1", "fe80::1", "::1", "a.b.c.",
                         "2001:db8::8a2e:370:7334", "x"}) {
    EXPECT_TRUE(helpers::is_host_or_address(ok)) << ok;
  }
  // A leading hyphen would let the text be read as an option by a program that receives it as an
  // argument. An IPv6 zone such as "%eth0" is refused too.
  for (const char* bad :
       {"", "-f", "--help", "a -f", "host;reboot", "$(id)", "a..b", ".a", "-a.com", "a-.com", "a_b",
        "fe80::1%eth0", "10.0.0.1\n", "\xc3\xa9t\xc3\xa9"}) {
    EXPECT_FALSE(helpers::is_host_or_address(bad)) << bad;
  }
  // A DNS label holds at most 63 characters, so these two lines sit on either side of the limit.
  EXPECT_TRUE(helpers::is_host_or_address(std::string(63, 'a') + ".com"));
  EXPECT_FALSE(helpers::is_host_or_address(std::string(64, 'a') + ".com"));
}

}  // namespace
}  // namespace quarvel
