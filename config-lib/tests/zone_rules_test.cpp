#include "areas/zone_rules.hpp"

#include <date/tz.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "areas/ntp_zones.hpp"

namespace quarvel {
namespace {

using namespace std::chrono;

sys_seconds at(year_month_day day, seconds time = 12h) { return sys_days{day} + time; }

TEST(ZoneRules, PosixRuleOffsets) {
  const struct {
    std::string_view rule;
    sys_seconds when;
    std::optional<seconds> offset;
  } cases[] = {
      {"UTC0", at(2100y / July / 1), 0s},
      {"<+01>-1", at(2100y / July / 1), 1h},
      {"EST5EDT,M3.2.0,M11.1.0", at(2100y / January / 15), -5h},
      {"EST5EDT,M3.2.0,M11.1.0", at(2100y / July / 15), -4h},
      // Both changes of 2025 in Berlin, each a second before and at its UTC instant.
      {"CET-1CEST,M3.5.0,M10.5.0/3", at(2025y / March / 30, 59min + 59s), 1h},
      {"CET-1CEST,M3.5.0,M10.5.0/3", at(2025y / March / 30, 1h), 2h},
      {"CET-1CEST,M3.5.0,M10.5.0/3", at(2025y / October / 26, 59min + 59s), 2h},
      {"CET-1CEST,M3.5.0,M10.5.0/3", at(2025y / October / 26, 1h), 1h},
      // Southern hemisphere: daylight time spans the turn of the year.
      {"ACST-9:30ACDT,M10.1.0,M4.1.0/3", at(2100y / January / 15), 10h + 30min},
      {"ACST-9:30ACDT,M10.1.0,M4.1.0/3", at(2100y / July / 15), 9h + 30min},
      {"<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", at(2100y / December / 31), 11h},
      // Times before midnight and at hour 24.
      // The last Sunday of March 2100 is the 28th: the change is at 01:00 UTC.
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", at(2100y / March / 28, 0s), -2h},
      {"<-02>2<-01>,M3.5.0/-1,M10.5.0/0", at(2100y / March / 28, 1h), -1h},
      {"<-04>4<-03>,M9.1.6/24,M4.1.6/24", at(2100y / January / 1), -3h},
      {"<-04>4<-03>,M9.1.6/24,M4.1.6/24", at(2100y / June / 1), -4h},
      // Julian days: J60 is March 1 in every year; a zero-based 59 is February 29 in a
      // leap year.
      {"AAA0BBB,J60/0,J300", at(2024y / February / 29), 0s},
      {"AAA0BBB,J60/0,J300", at(2024y / March / 1, 0s), 1h},
      {"AAA0BBB,59/0,300", at(2024y / February / 29, 0s), 1h},
      {"", at(2100y / July / 1), std::nullopt},
      {"CE", at(2100y / July / 1), std::nullopt},
      {"CET-1CEST,M3.5.0", at(2100y / July / 1), std::nullopt},
      {"CET-1CEST,M13.5.0,M10.5.0", at(2100y / July / 1), std::nullopt},
      {"<+01-1", at(2100y / July / 1), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ntp::posix_rule_offset(c.rule, c.when), c.offset)
        << c.rule << " at " << c.when.time_since_epoch().count();
  }
}

TEST(ZoneRules, NotAZoneFile) {
  for (std::string_view data : {std::string_view(""), std::string_view("TZif2"),
                                std::string_view("not a zone file at all, long enough to hold a "
                                                 "header of forty-four bytes")}) {
    EXPECT_FALSE(ntp::tzif_offset(data, at(2024y / July / 1)));
  }
}

// The system's zone files read here give the offsets the date library gives, over
// their transitions; beyond them each file's closing rule holds.
TEST(ZoneRules, EveryListedZoneAgreesWithTheDateLibrary) {
  std::vector<std::string> differ;
  for (auto name : ntp::zone_names()) {
    std::ifstream in("/usr/share/zoneinfo/" + std::string(name), std::ios::binary);
    const std::string data{std::istreambuf_iterator<char>(in), {}};
    const date::time_zone* zone = date::locate_zone(name);
    for (auto when = at(1901y / January / 1); when < at(2037y / January / 1); when += days{23}) {
      if (ntp::tzif_offset(data, when) != zone->get_info(when).offset) {
        differ.push_back(std::string(name) + " at " +
                         std::to_string(when.time_since_epoch().count()));
        break;
      }
    }
  }
  EXPECT_TRUE(differ.empty()) << differ.size() << " zones differ, first " << differ.front();
  EXPECT_EQ(ntp::zone_offset("Europe/Berlin", at(2200y / July / 1)), 2h);
  EXPECT_EQ(ntp::zone_offset("America/New_York", at(2200y / January / 1)), -5h);
  EXPECT_EQ(ntp::zone_offset("Australia/Adelaide", at(2200y / January / 1)), 10h + 30min);
  EXPECT_EQ(ntp::zone_offset("Asia/Kolkata", at(2200y / July / 1)), 5h + 30min);
  EXPECT_FALSE(ntp::zone_offset("../zoneinfo/UTC", at(2024y / July / 1)));
  EXPECT_FALSE(ntp::zone_offset("/etc/passwd", at(2024y / July / 1)));
}

}  // namespace
}  // namespace quarvel
