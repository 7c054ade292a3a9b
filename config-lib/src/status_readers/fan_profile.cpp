/*
 * Loads, renders and rewrites the fan tuning profile, a text file of `key = value` lines.
 * load_fan_profile starts from the built-in values and lets set_value overwrite them line by line,
 * so a missing, unknown or malformed entry leaves the value already held. kCurveLines serves both
 * reading and writing, which keeps the section keys the same in both directions.
 * write_fan_profile_template chains the two: it loads the current file and writes it back fully
 * commented.
 */
#include "status_readers/fan_profile.hpp"

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/platform.hpp"
#include "switch_access/switch_access.hpp"
#include "text/text.hpp"
#include "text/values.hpp"

namespace quarvel::switch_access {

namespace {

constexpr std::string_view kProfilePath = "/switch/fan_profile";

// One integer line of a fan section, in file order: key, member, blanks after the value
// and the comment.
struct CurveLine {
  std::string_view key;
  std::int32_t FanCurve::*member;
  int blanks;
  std::string_view comment;
};

// Shared by set_curve_value and render_fan_section, so a row added here is both parsed and
// written. The array size has to match the row count: missing rows would become empty ones with a
// null member pointer.
constexpr std::array<CurveLine, 13> kCurveLines{{
    {"temp_min", &FanCurve::temp_min, 5, "# board: Off -> Low"},
    {"temp_low", &FanCurve::temp_low, 5, "# board: Low -> Medium"},
    {"temp_med", &FanCurve::temp_med, 5, "# board: Medium -> Max"},
    {"temp_max", &FanCurve::temp_max, 5, "# label for the Max band (>= temp_med)"},
    {"phy_low", &FanCurve::phy_low, 6, "# PHY-max (hottest phy): >= this -> at least Low"},
    {"phy_med", &FanCurve::phy_med, 6, "# PHY-max >= this -> at least Medium"},
    {"phy_max", &FanCurve::phy_max, 6, "# PHY-max >= this -> Max"},
    {"soc_low", &FanCurve::soc_low, 6, "# SOC (CPU): >= this -> at least Low"},
    {"soc_med", &FanCurve::soc_med, 6, "# SOC >= this -> at least Medium"},
    {"soc_max", &FanCurve::soc_max, 6, "# SOC >= this -> Max"},
    {"hysteresis", &FanCurve::hysteresis, 3, "# board drop-hysteresis, degrees (anti-chatter)"},
    {"phy_hysteresis", &FanCurve::phy_hysteresis, 3, "# PHY drop-hysteresis, degrees"},
    {"soc_hysteresis", &FanCurve::soc_hysteresis, 3, "# SOC drop-hysteresis, degrees"},
}};

// These keys carry no type prefix. Unlike the curve rows, they are spelled out a second time in
// render_fan_profile, so a key added here has to be added there too.
constexpr std::array<std::pair<std::string_view, std::int32_t FanProfile::*>, 5> kGlobalInts{{
    {"mixed_on_temp", &FanProfile::mixed_on_temp},
    {"mixed_off_temp", &FanProfile::mixed_off_temp},
    {"dcdc_med_temp", &FanProfile::dcdc_med_temp},
    {"dcdc_max_temp", &FanProfile::dcdc_max_temp},
    {"dcdc_hysteresis", &FanProfile::dcdc_hysteresis},
}};

constexpr std::array<std::pair<std::string_view, std::uint8_t FanProfile::*>, 2> kGlobalDuties{{
    {"mixed_on_duty", &FanProfile::mixed_on_duty},
    {"mixed_off_duty", &FanProfile::mixed_off_duty},
}};

// All four duties or none.
void set_duties(FanCurve& curve, std::string_view value) {
  // Pieces go into a local array first so that a bad list cannot leave a half-changed curve. "0,
  // 150, 225" ends with count 3 and changes nothing; at a fifth piece count is already 4 and the
  // function returns.
  std::array<std::uint8_t, 4> duties{};
  size_t count = 0;
  for (;;) {
    const auto comma = value.find(',');
    const auto piece = helpers::parse_decimal<std::uint8_t>(text::trim(value.substr(0, comma)));
    if (!piece || count == duties.size()) return;
    duties[count++] = *piece;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  if (count == duties.size()) curve.duty = duties;
}

void set_curve_value(FanCurve& curve, std::string_view key, std::string_view value) {
  if (key == "duty") return set_duties(curve, value);
  for (const auto& line : kCurveLines) {
    if (line.key != key) continue;
    if (const auto number = helpers::parse_decimal<std::int32_t>(value))
      curve.*line.member = *number;
    return;
  }
}

void set_value(FanProfile& profile, std::string_view key, std::string_view value) {
  // Prefixes are tried before the global names and cut off by length: "legacy_temp_min" loses
  // seven characters and sets "temp_min" on legacy_fans, "new_duty" loses four and sets "duty" on
  // new_fans.
  if (key.size() > 6 && key.starts_with("legacy_")) {
    return set_curve_value(profile.legacy_fans, key.substr(7), value);
  }
  if (key.starts_with("new_")) return set_curve_value(profile.new_fans, key.substr(4), value);
  for (const auto& [name, member] : kGlobalInts) {
    if (name != key) continue;
    if (const auto number = helpers::parse_decimal<std::int32_t>(value)) profile.*member = *number;
    return;
  }
  for (const auto& [name, member] : kGlobalDuties) {
    if (name != key) continue;
    if (const auto number = helpers::parse_decimal<std::uint8_t>(value)) profile.*member = *number;
    return;
  }
}

}  // namespace

FanProfile load_fan_profile(const std::string& path) {
  FanProfile profile;
  std::string content;
  // A file that is not valid UTF-8 is ignored as a whole, not line by line.
  if (!text::read_file(path, content) || !text::is_valid_utf8(content)) return profile;
  std::string_view rest = content;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A last line without a newline is still processed; emptying the rest then ends the loop.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    // The comment is cut before the '=' search because the template's own comments contain ">="; a
    // pure comment line becomes empty and is skipped. Of two valid lines with the same key, the
    // later wins.
    line = text::trim(line.substr(0, line.find('#')));
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    set_value(profile, text::trim(line.substr(0, equals)), text::trim(line.substr(equals + 1)));
  }
  return profile;
}

std::string render_fan_section(const FanCurve& curve, std::string_view type) {
  std::string out;
  for (const auto& line : kCurveLines) {
    // An empty string padded to line.blanks makes the gap before the comment: the built-in legacy
    // temp_min gives "legacy_temp_min = 50", five blanks, then "# board: Off -> Low".
    fmt::format_to(std::back_inserter(out), "{}_{} = {}{:{}}{}\n", type, line.key,
                   curve.*line.member, "", line.blanks, line.comment);
  }
  fmt::format_to(std::back_inserter(out),
                 "{}_duty = {}, {}, {}, {}   # 0-255 for [Off, Low, Medium, Max]\n", type,
                 curve.duty[0], curve.duty[1], curve.duty[2], curve.duty[3]);
  return out;
}

std::string render_fan_profile(const FanProfile& profile) {
  std::string out = fmt::format("# Quarvel ZP8 fan tuning profile ({})\n", kProfilePath);
  out +=
      "# Debug/tuning override for the quarvel-monitor fan thread. Delete this file\n"
      "# (or a single line) to fall back to the built-in defaults. Edit, then\n"
      "# `no service fans` + `service fans` (or reboot) to apply.\n"
      "#\n"
      "# LEGACY (ball-bearing) \u2014 its own thresholds (Celsius) and duties.\n";
  out += render_fan_section(profile.legacy_fans, "legacy");
  out +=
      "#\n"
      "# NEW (sleeve) \u2014 its own thresholds and duties.\n";
  out += render_fan_section(profile.new_fans, "new");
  // Placeholders are filled by position, so the seven arguments have to stay in the order of the
  // lines.
  fmt::format_to(std::back_inserter(out),
                 "#\n"
                 "# MIXED (one of each type): cools BINARY (full-on / off) with two\n"
                 "# board-temp thresholds.\n"
                 "mixed_on_temp = {}   # >= this board temp -> full on\n"
                 "mixed_off_temp = {} # <= this board temp -> off\n"
                 "mixed_on_duty = {}\n"
                 "mixed_off_duty = {}\n"
                 "#\n"
                 "# Smart DC-DC PSU heatsink/controller fold-in (global; smart-DC only).\n"
                 "dcdc_med_temp = {}   # >= this PSU temp -> at least Medium\n"
                 "dcdc_max_temp = {}   # >= this PSU temp -> Max\n"
                 "dcdc_hysteresis = {} # PSU-temp drop-hysteresis, degrees\n",
                 profile.mixed_on_temp, profile.mixed_off_temp, profile.mixed_on_duty,
                 profile.mixed_off_duty, profile.dcdc_med_temp, profile.dcdc_max_temp,
                 profile.dcdc_hysteresis);
  return out;
}

Result<std::string> write_fan_profile_template() {
  const std::string path = platform::path(kProfilePath);
  // Loading first is what keeps tuned values across the rewrite. Comments and unknown keys in the
  // old file are not kept, as the text is rendered anew from the profile.
  const auto written = detail::write_whole(path, render_fan_profile(load_fan_profile(path)));
  if (!written) return std::unexpected(SwitchAccessError{std::strerror(written.error().error)});
  return std::string(kProfilePath);
}

}  // namespace quarvel::switch_access
