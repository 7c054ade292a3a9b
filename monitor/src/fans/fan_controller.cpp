/*
 * Turns temperatures into fan levels 0 to 3 and tachometer readings into fan types. The fan type
 * selects a curve from the profile, which sets both the duty of each level and the temperature
 * bands. The board, PHY, SoC and DC-DC lookups share one hysteresis function and differ only in
 * the thresholds they pass; callers supply the current level, as none is stored here.
 */
#include "fans/fan_controller.hpp"

#include <algorithm>
#include <limits>

#include "text/text.hpp"

namespace quarvel::monitor {

namespace {

bool spins(std::int32_t rpm) { return rpm > 100 && rpm < 20'000; }

// A missing reading counts as 0 rpm, which is below the spinning range, so a short vector is
// harmless.
std::int32_t at(const std::vector<std::int32_t>& values, std::size_t i) {
  return i < values.size() ? values[i] : 0;
}

}  // namespace

std::string_view fan_type_text(FanType type) {
  switch (type) {
    case FanType::New:
      return "NEW";
    case FanType::Leg:
      return "LEG";
    case FanType::Mixed:
      return "MIXED";
    case FanType::Unknown:
      break;
  }
  return "UNKNOWN";
}

std::optional<FanType> saved_fan_type(std::string_view line) {
  line = text::trim(line);
  // Unknown is left out, so a saved "UNKNOWN" gives nothing, just like unreadable text.
  for (FanType type : {FanType::New, FanType::Leg, FanType::Mixed}) {
    if (line == fan_type_text(type)) return type;
  }
  return std::nullopt;
}

// With entries 50, 60, 70 and hysteresis 5, level 2 holds at 57 because 57 is not below 60 - 5; at
// 54 it drops to 1, and at 40 straight to 0. Rises take effect at once.
std::int32_t hysteretic_level(std::int32_t current, std::int32_t temp,
                              const std::array<std::int32_t, 3>& entry, std::int32_t hysteresis) {
  std::int32_t level = 0;
  for (std::int32_t band = 3; band >= 1; --band) {
    if (temp >= entry[static_cast<std::size_t>(band - 1)]) {
      level = band;
      break;
    }
  }
  // Level 0 has no entry temperature to hold on to, and a current level outside 1 to 3 would index
  // past the array.
  if (level >= current || current < 1 || current > 3) return level;
  // Widened to 64 bits so that extreme thresholds cannot overflow the subtraction.
  const std::int64_t hold = std::int64_t{entry[static_cast<std::size_t>(current - 1)]} - hysteresis;
  return temp >= hold ? current : level;
}

FanController::FanController(const switch_access::FanProfile& profile, std::uint32_t fan_count)
    : profile_(profile) {
  for (std::uint32_t i = 1; i <= fan_count; ++i) fans.push_back({"Fan " + std::to_string(i)});
  // Gives the curve and level table valid contents before any lookup; a later configure call
  // replaces both.
  configure(FanType::New);
}

// Mixed and Unknown also take the new-fan curve.
void FanController::configure(FanType type) {
  curve_ = type == FanType::Leg ? profile_.legacy_fans : profile_.new_fans;
  levels_ = {FanLevel{"Off", curve_.duty[0]}, FanLevel{"Low", curve_.duty[1]},
             FanLevel{"Medium", curve_.duty[2]}, FanLevel{"Max", curve_.duty[3]}};
}

std::int32_t FanController::board_level(std::int32_t current, std::int32_t temp) const {
  return hysteretic_level(current, temp, {curve_.temp_min, curve_.temp_low, curve_.temp_med},
                          curve_.hysteresis);
}

std::int32_t FanController::phy_level(std::int32_t current, std::int32_t temp) const {
  return hysteretic_level(current, temp, {curve_.phy_low, curve_.phy_med, curve_.phy_max},
                          curve_.phy_hysteresis);
}

std::int32_t FanController::soc_level(std::int32_t current, std::int32_t temp) const {
  return hysteretic_level(current, temp, {curve_.soc_low, curve_.soc_med, curve_.soc_max},
                          curve_.soc_hysteresis);
}

// The largest integer as the first entry puts band 1 out of practical reach. Bands are tested from
// the top, so 2 and 3 still work, and below the medium threshold the result is 0 unless hysteresis
// holds the current level.
std::int32_t FanController::dcdc_level(std::int32_t current, std::int32_t temp) const {
  // The converter has no Low band.
  return hysteretic_level(
      current, temp,
      {std::numeric_limits<std::int32_t>::max(), profile_.dcdc_med_temp, profile_.dcdc_max_temp},
      profile_.dcdc_hysteresis);
}

FanType classify(const std::vector<std::int32_t>& a, const std::vector<std::int32_t>& b,
                 std::uint32_t fan_count, std::vector<FanType>& per_fan) {
  per_fan.clear();
  for (std::size_t i = 0; i < fan_count; ++i) {
    // Reading b is tested first, so a fan that spins in both readings counts as Leg.
    if (spins(at(b, i))) {
      per_fan.push_back(FanType::Leg);
    } else if (!spins(at(a, i))) {
      per_fan.push_back(FanType::Unknown);
    } else {
      per_fan.push_back(FanType::New);
    }
  }
  auto all = [&](FanType t) {
    return std::ranges::all_of(per_fan, [t](FanType f) { return f == t; });
  };
  auto any = [&](FanType t) { return std::ranges::find(per_fan, t) != per_fan.end(); };
  // An empty list satisfies this test, which is why zero fans give New.
  if (all(FanType::New)) return FanType::New;
  if (all(FanType::Leg)) return FanType::Leg;
  // New, Leg and Unknown together still give Mixed, while New with Unknown alone falls through to
  // Unknown.
  if (any(FanType::New) && any(FanType::Leg)) return FanType::Mixed;
  return FanType::Unknown;
}

}  // namespace quarvel::monitor
