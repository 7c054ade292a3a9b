/*
 * Checks the fan tuning file in both directions: text parsed into a FanProfile and a FanProfile
 * rendered as commented text. Parsing starts from the built-in values and lets valid lines replace
 * them, so a bad line or an unusable file costs only the values it would have set. Writing the
 * template reads what is there first and renders the result, which keeps valid settings and drops
 * foreign lines. The fixture's TempRoot stands in for the file system root, so the fixed path
 * "/switch/fan_profile" lands in a temporary tree.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "status_readers/fan_profile.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

namespace sa = switch_access;

// Compared byte for byte, so wording and uneven spacing count as well as values. It mirrors the
// defaults of FanProfile: changing one there means changing its line here. The three escaped bytes
// are one UTF-8 dash; the blank after them ends the last hex escape.
constexpr const char* kBuiltInTemplate =
    "# Quarvel ZP8 fan tuning profile (/switch/fan_profile)\n"
    "# Debug/tuning override for the quarvel-monitor fan thread. Delete this file\n"
    "# (or a single line) to fall back to the built-in defaults. Edit, then\n"
    "# `no service fans` + `service fans` (or reboot) to apply.\n"
    "#\n"
    "# LEGACY (ball-bearing) \xE2\x80\x94 its own thresholds (Celsius) and duties.\n"
    "legacy_temp_min = 50     # board: Off -> Low\n"
    "legacy_temp_low = 60     # board: Low -> Medium\n"
    "legacy_temp_med = 70     # board: Medium -> Max\n"
    "legacy_temp_max = 75     # label for the Max band (>= temp_med)\n"
    "legacy_phy_low = 70      # PHY-max (hottest phy): >= this -> at least Low\n"
    "legacy_phy_med = 80      # PHY-max >= this -> at least Medium\n"
    "legacy_phy_max = 90      # PHY-max >= this -> Max\n"
    "legacy_soc_low = 70      # SOC (CPU): >= this -> at least Low\n"
    "legacy_soc_med = 80      # SOC >= this -> at least Medium\n"
    "legacy_soc_max = 90      # SOC >= this -> Max\n"
    "legacy_hysteresis = 5   # board drop-hysteresis, degrees (anti-chatter)\n"
    "legacy_phy_hysteresis = 5   # PHY drop-hysteresis, degrees\n"
    "legacy_soc_hysteresis = 5   # SOC drop-hysteresis, degrees\n"
    "legacy_duty = 0, 150, 225, 255   # 0-255 for [Off, Low, Medium, Max]\n"
    "#\n"
    "# NEW (sleeve) \xE2\x80\x94 its own thresholds and duties.\n"
    "new_temp_min = 50     # board: Off -> Low\n"
    "new_temp_low = 60     # board: Low -> Medium\n"
    "new_temp_med = 70     # board: Medium -> Max\n"
    "new_temp_max = 75     # label for the Max band (>= temp_med)\n"
    "new_phy_low = 70      # PHY-max (hottest phy): >= this -> at least Low\n"
    "new_phy_med = 80      # PHY-max >= this -> at least Medium\n"
    "new_phy_max = 90      # PHY-max >= this -> Max\n"
    "new_soc_low = 70      # SOC (CPU): >= this -> at least Low\n"
    "new_soc_med = 80      # SOC >= this -> at least Medium\n"
    "new_soc_max = 90      # SOC >= this -> Max\n"
    "new_hysteresis = 5   # board drop-hysteresis, degrees (anti-chatter)\n"
    "new_phy_hysteresis = 5   # PHY drop-hysteresis, degrees\n"
    "new_soc_hysteresis = 5   # SOC drop-hysteresis, degrees\n"
    "new_duty = 0, 150, 225, 255   # 0-255 for [Off, Low, Medium, Max]\n"
    "#\n"
    "# MIXED (one of each type): cools BINARY (full-on / off) with two\n"
    "# board-temp thresholds.\n"
    "mixed_on_temp = 50   # >= this board temp -> full on\n"
    "mixed_off_temp = 35 # <= this board temp -> off\n"
    "mixed_on_duty = 255\n"
    "mixed_off_duty = 0\n"
    "#\n"
    "# Smart DC-DC PSU heatsink/controller fold-in (global; smart-DC only).\n"
    "dcdc_med_temp = 70   # >= this PSU temp -> at least Medium\n"
    "dcdc_max_temp = 90   # >= this PSU temp -> Max\n"
    "dcdc_hysteresis = 5 # PSU-temp drop-hysteresis, degrees\n";

class FanProfileTest : public ::testing::Test {
 protected:
  // Replaces the whole file before parsing, so a test may call it repeatedly without earlier lines
  // leaking in.
  sa::FanProfile load(std::string_view content) {
    root.write_file("/switch/fan_profile", content);
    return sa::load_fan_profile(root.path("/switch/fan_profile"));
  }
  testing::TempRoot root;
};

TEST_F(FanProfileTest, MissingOrUnreadableFileGivesBuiltIns) {
  EXPECT_EQ(sa::load_fan_profile(root.path("/switch/fan_profile")), sa::FanProfile{});
  // One bad byte discards the whole file: the valid first line is lost too, and temp_min stays at
  // 50 rather than 55.
  EXPECT_EQ(load("legacy_temp_min = 55\n\xff\n"), sa::FanProfile{});  // not UTF-8
  std::filesystem::create_directories(root.path("/switch/dir"));
  // A path that exists but is a directory counts as unreadable, not as an error for the caller.
  EXPECT_EQ(sa::load_fan_profile(root.path("/switch/dir")), sa::FanProfile{});
}

TEST_F(FanProfileTest, TemplateOfTheBuiltInsIsExact) {
  EXPECT_EQ(sa::render_fan_profile(sa::FanProfile{}), kBuiltInTemplate);
}

TEST_F(FanProfileTest, ReadsValidLinesAndIgnoresTheRest) {
  // A line is taken or skipped as a unit. The three bad legacy_duty lines leave 0, 150, 225, 255
  // in place, with no partial update from their good numbers. 2147483648 is one above the largest
  // 32-bit int, and 256 one above the largest duty. A sign is allowed, so "+91" gives 91 and "-5"
  // stays negative.
  const auto profile = load(
      "# comment = 1\n"
      "legacy_temp_min = 55   # trailing comment\r\n"
      "new_duty=1 ,2,  3 ,4\n"
      "legacy_duty = 1, 2, 3\n"        // three pieces
      "legacy_duty = 1, 2, 3, 256\n"   // out of range
      "legacy_duty = 1, 2, 3, 4, 5\n"  // five pieces
      "LEGACY_TEMP_LOW = 1\n"          // keys are case-sensitive
      "legacy_temp_low: 1\n"           // no "="
      "legacy_bogus = 1\n"             // unknown suffix
      "legacy_ = 1\n"
      "new_phy_max = +91\n"
      "new_soc_low = 7.5\n"         // not an integer
      "new_soc_med = 2147483648\n"  // out of range
      "mixed_on_duty = 256\n"
      "mixed_off_duty = 17\n"
      "mixed_off_temp = -5\n"
      "dcdc_hysteresis = 9\n"
      "  dcdc_max_temp   =   95  \n"
      "dcdc_med_temp = 60\n"
      "dcdc_med_temp = oops\n"  // last valid line wins
      "= 5\n"
      "\n");
  // Starts from the built-ins, so a field not set below also proves that its bad line changed
  // nothing.
  sa::FanProfile expected;
  expected.legacy_fans.temp_min = 55;
  expected.new_fans.duty = {1, 2, 3, 4};
  expected.new_fans.phy_max = 91;
  expected.mixed_off_duty = 17;
  expected.mixed_off_temp = -5;
  expected.dcdc_hysteresis = 9;
  expected.dcdc_max_temp = 95;
  // The later "oops" line neither clears this value nor restores the default of 70.
  expected.dcdc_med_temp = 60;
  EXPECT_EQ(profile, expected);
}

TEST_F(FanProfileTest, RoundTrip) {
  sa::FanProfile profile;
  // Filled by position, with the four duties in sixth place. The numbers differ from one another,
  // so two keys swapped between rendering and parsing would show up.
  profile.legacy_fans = {1, 2, 3, 4, 5, {6, 7, 8, 9}, 10, 11, 12, 13, 14, 15, 16, 17};
  // Negative where the legacy set is positive, which exposes a value read into the wrong set. The
  // thresholds also fall instead of rising: the loader returns them as written and does not sort
  // or reject them.
  profile.new_fans = {-1, -2, -3, -4, -5, {255, 254, 0, 1}, -10, -11, -12, -13, -14, -15, -16, -17};
  profile.mixed_on_temp = 2147483647;
  // Written as a subtraction because 2147483648 does not fit an int, so negating that literal
  // would not be an int expression.
  profile.mixed_off_temp = -2147483647 - 1;
  profile.mixed_on_duty = 1;
  profile.mixed_off_duty = 2;
  profile.dcdc_med_temp = 3;
  profile.dcdc_max_temp = 4;
  profile.dcdc_hysteresis = 0;
  EXPECT_EQ(load(sa::render_fan_profile(profile)), profile);
}

TEST_F(FanProfileTest, WritingTheTemplateKeepsValidValues) {
  // With no file yet, the built-ins are written. The returned path is the one on the switch,
  // without the temporary root.
  auto created = sa::write_fan_profile_template();
  ASSERT_TRUE(created);
  EXPECT_EQ(*created, "/switch/fan_profile");
  EXPECT_EQ(root.read_file("/switch/fan_profile"), kBuiltInTemplate);

  // temp_max = 80 survives, the unknown key disappears, and the unparseable temp_min comes back as
  // a proper line with its default of 50.
  root.write_file("/switch/fan_profile", "new_temp_max = 80\nextra = 1\nnew_temp_min = x\n");
  ASSERT_TRUE(sa::write_fan_profile_template());
  sa::FanProfile expected;
  expected.new_fans.temp_max = 80;
  EXPECT_EQ(root.read_file("/switch/fan_profile"), sa::render_fan_profile(expected));
  EXPECT_EQ(sa::load_fan_profile(root.path("/switch/fan_profile")), expected);
}

TEST_F(FanProfileTest, WritingTheTemplateReportsTheSystemError) {
  // Creating x makes fan_profile itself a directory, which a file cannot replace. The load before
  // it falls back to built-ins, so only the write fails.
  std::filesystem::create_directories(root.path("/switch/fan_profile/x"));
  auto failed = sa::write_fan_profile_template();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "Is a directory");
}

}  // namespace
}  // namespace quarvel
