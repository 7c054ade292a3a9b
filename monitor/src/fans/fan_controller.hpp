#pragma once

// The fan types, the level table and the temperature bands of the fan thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "status_readers/fan_profile.hpp"

namespace quarvel::monitor {

enum class FanType { New, Leg, Mixed, Unknown };

// "NEW", "LEG", "MIXED", "UNKNOWN".
std::string_view fan_type_text(FanType type);
// The type a saved first line names ("NEW", "LEG", "MIXED"); nothing for anything else.
std::optional<FanType> saved_fan_type(std::string_view line);

struct FanState {
  std::string name;
  std::int32_t rpm = 0;
  std::uint32_t stall_passes = 0;
  bool failing = false;
};

struct FanLevel {
  std::string_view name;
  std::uint8_t duty = 0;
};

// The level reached at `temp` from `current`: the highest band whose entry temperature
// (bands 1 to 3) it reaches; a lower band only once it has fallen `hysteresis` below the
// entry temperature of the current one.
std::int32_t hysteretic_level(std::int32_t current, std::int32_t temp,
                              const std::array<std::int32_t, 3>& entry, std::int32_t hysteresis);

class FanController {
 public:
  FanController(const switch_access::FanProfile& profile, std::uint32_t fan_count);

  // Takes the section of `type` (legacy for LEG, new otherwise) and its level table.
  void configure(FanType type);

  std::int32_t board_level(std::int32_t current, std::int32_t temp) const;
  std::int32_t phy_level(std::int32_t current, std::int32_t temp) const;
  std::int32_t soc_level(std::int32_t current, std::int32_t temp) const;
  std::int32_t dcdc_level(std::int32_t current, std::int32_t temp) const;

  FanLevel level(std::int32_t index) const { return levels_[static_cast<std::size_t>(index)]; }
  const switch_access::FanProfile& profile() const { return profile_; }

  std::vector<FanState> fans;

 private:
  switch_access::FanProfile profile_;
  switch_access::FanCurve curve_;
  std::array<FanLevel, 4> levels_{};
};

// Per fan: LEG when it spun at 100 Hz (b), else UNKNOWN when it did not spin at 25 kHz
// (a) either, else NEW. Overall: all NEW (or no fans) NEW, all LEG LEG, some of both
// MIXED, otherwise UNKNOWN.
FanType classify(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b,
                 std::uint32_t fan_count, std::vector<FanType>& per_fan);

}  // namespace quarvel::monitor
