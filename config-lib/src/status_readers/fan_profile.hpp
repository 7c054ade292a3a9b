#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "switch_access/switch_access_error.hpp"

namespace quarvel::switch_access {

// Thresholds (degrees Celsius) and duties of one fan type; defaults are the built-in values.
struct FanCurve {
  std::int32_t temp_min = 50;
  std::int32_t temp_low = 60;
  std::int32_t temp_med = 70;
  std::int32_t temp_max = 75;
  std::int32_t hysteresis = 5;
  std::array<std::uint8_t, 4> duty{0, 150, 225, 255};  // Off, Low, Medium, Max
  std::int32_t phy_low = 70;
  std::int32_t phy_med = 80;
  std::int32_t phy_max = 90;
  std::int32_t soc_low = 70;
  std::int32_t soc_med = 80;
  std::int32_t soc_max = 90;
  std::int32_t phy_hysteresis = 5;
  std::int32_t soc_hysteresis = 5;

  bool operator==(const FanCurve&) const = default;
};

struct FanProfile {
  FanCurve legacy_fans;
  FanCurve new_fans;
  std::int32_t mixed_on_temp = 50;
  std::int32_t mixed_off_temp = 35;
  std::uint8_t mixed_on_duty = 255;
  std::uint8_t mixed_off_duty = 0;
  std::int32_t dcdc_med_temp = 70;
  std::int32_t dcdc_max_temp = 90;
  std::int32_t dcdc_hysteresis = 5;

  bool operator==(const FanProfile&) const = default;
};

// The built-in profile overridden by the valid lines of the file at `path` (a filesystem
// path); a missing or unreadable file gives the built-in profile.
FanProfile load_fan_profile(const std::string& path);

// The fourteen lines of one fan type's section; `type` is "legacy" or "new".
std::string render_fan_section(const FanCurve& curve, std::string_view type);

// The whole commented profile file.
std::string render_fan_profile(const FanProfile& profile);

// Rewrites "/switch/fan_profile" with the values it holds now (built-in values for the
// rest); returns "/switch/fan_profile" or the system error text of the write.
Result<std::string> write_fan_profile_template();

}  // namespace quarvel::switch_access
