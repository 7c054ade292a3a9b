#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "areas/ntp_zones.hpp"
#include "fixed_clock.hpp"
#include "platform/platform.hpp"

namespace quarvel {
namespace {

using namespace std::chrono;

using testing::FixedClock;

TEST(NtpZones, ListHoldsTheKnownNamesInByteOrder) {
  const auto names = ntp::zone_names();
  ASSERT_EQ(names.size(), 596u);
  EXPECT_EQ(names.front(), "Africa/Abidjan");
  EXPECT_EQ(names.back(), "Zulu");
  EXPECT_TRUE(std::adjacent_find(names.begin(), names.end(), std::greater_equal<>()) ==
              names.end());
  // Byte order puts "+" before "-" and upper case before lower case.
  auto pos = [&](std::string_view n) {
    return std::find(names.begin(), names.end(), n) - names.begin();
  };
  EXPECT_LT(pos("Etc/GMT+5"), pos("Etc/GMT-5"));
  EXPECT_LT(pos("NZ-CHAT"), pos("Navajo"));
}

TEST(NtpZones, EveryListedNameHasRulesInTheSystemDatabase) {
  const auto when = sys_days{2024y / January / 15};
  std::vector<std::string_view> missing;
  for (auto name : ntp::zone_names()) {
    if (!ntp::zone_offset(name, when)) missing.push_back(name);
  }
  EXPECT_TRUE(missing.empty()) << missing.size() << " missing, first " << missing.front();
  EXPECT_FALSE(ntp::zone_offset("Mars/Olympus_Mons", when));
}

TEST(NtpZones, ZoneNameFromLabel) {
  const struct {
    std::string_view label, name;
  } cases[] = {
      {"America/New York (UTC-05:00)", "America/New_York"},
      {"  Europe/Berlin  ", "Europe/Berlin"},
      {"Etc/GMT+5", "Etc/GMT+5"},
      {"America/Argentina/Rio Gallegos (x) (y)", "America/Argentina/Rio_Gallegos"},
      {"Europe/Berlin(UTC+1)", "Europe/Berlin(UTC+1)"},  // only " (" starts the comment
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ntp::zone_name_from_label(c.label), c.name) << c.label;
}

TEST(NtpZones, ValidZoneIsAnExactNameMatch) {
  EXPECT_TRUE(ntp::is_valid_zone("US/Samoa"));
  EXPECT_TRUE(ntp::is_valid_zone("America/New York (UTC-05:00)"));
  EXPECT_TRUE(ntp::is_valid_zone("Zulu"));
  EXPECT_FALSE(ntp::is_valid_zone("america/new_york"));
  EXPECT_FALSE(ntp::is_valid_zone("America/New_York_"));
  EXPECT_FALSE(ntp::is_valid_zone(""));
  EXPECT_FALSE(ntp::is_valid_zone("localtime"));
}

TEST(NtpZones, MatchingZonesUpperCasesTheFilter) {
  using V = std::vector<std::string_view>;
  EXPECT_EQ(ntp::matching_zones("york"), V{"America/New_York"});
  EXPECT_EQ(ntp::matching_zones("").size(), 596u);
  // Full Unicode upper-casing: LATIN SMALL LETTER LONG S upper-cases to "S".
  EXPECT_EQ(ntp::matching_zones("\u017Famoa"), (V{"Pacific/Samoa", "US/Samoa"}));
  EXPECT_EQ(ntp::matching_zones("new york"), V{});  // no trimming, blanks stay blanks
  EXPECT_EQ(ntp::matching_zones("\xff"), V{});
  const auto gmt = ntp::matching_zones("gmt+1");
  EXPECT_EQ(gmt, (V{"Etc/GMT+1", "Etc/GMT+10", "Etc/GMT+11", "Etc/GMT+12"}));
}

TEST(NtpZones, TimezoneLineUsesTheOffsetAtTheClocksInstant) {
  const struct {
    std::string_view zone;
    sys_days day;
    std::string_view line;
  } cases[] = {
      {"America/New_York", 2024y / January / 15, "clock timezone America/New_York -5"},
      {"America/New_York", 2024y / July / 15, "clock timezone America/New_York -4"},
      {"America/New York (UTC-05:00)", 2024y / July / 15, "clock timezone America/New_York -4"},
      {"Asia/Kolkata", 2024y / January / 15, "clock timezone Asia/Kolkata 5"},
      {"America/St_Johns", 2024y / January / 15, "clock timezone America/St_Johns -3"},
      {"Australia/Adelaide", 2024y / January / 15, "clock timezone Australia/Adelaide 10"},
      {"UTC", 2024y / July / 15, "clock timezone UTC 0"},
      {"Mars/Olympus_Mons", 2024y / January / 15, "clock timezone America/New_York -5"},
      {"america/new_york", 2024y / July / 15, "clock timezone America/New_York -4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ntp::timezone_line(c.zone, FixedClock(c.day)), c.line) << c.zone;
  }
}

}  // namespace
}  // namespace quarvel
