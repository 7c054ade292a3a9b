#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quarvel::snmp {

// The health values served under the enterprise arc, as read from "/tmp/30sec.json".
// Every table row keeps the index of its sensor, fan or port: a missing reading leaves
// a gap rather than moving the rows after it.
struct HealthState {
  static constexpr int kMaxFans = 8;
  static constexpr int kMaxPorts = 26;
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kTemperatures{{
      {"Board_Temp", "Board Temp"},
      {"Board_Temp_2", "Board Temp 2"},
      {"CPU_Temp", "CPU Temp"},
      {"PHY1_Temp", "PHY1 Temp"},
      {"PHY2_Temp", "PHY2 Temp"},
      {"PHY3_Temp", "PHY3 Temp"},
      {"DCDC_Temp", "DCDC Temp"},
  }};
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kVoltages{{
      {"Board_48V", "Board 48V"},
      {"Board_24V", "Board 24V"},
      {"Board_3V", "Board 3V"},
  }};

  std::string firmware_version = "Unknown";  // at most 63 bytes
  double total_power = 0;
  double dcdc_input_current = 0;
  int dcdc_efficiency = 0;
  double ac_ground_current = 0;
  std::array<std::optional<long>, kMaxFans> fans{};
  std::array<std::optional<long>, kTemperatures.size()> temperatures{};
  std::array<std::optional<long>, kVoltages.size()> voltages{};    // hundredths of a volt
  std::array<std::optional<std::string>, kMaxPorts> poe_status{};  // at most 15 bytes each

  // Replaces the values with those of a status document. A text that is not a JSON
  // object changes nothing and returns false.
  bool load(std::string_view json_text);

  // The scalars as served: scaled, truncated toward zero, never negative.
  long total_power_tenths() const;
  long dcdc_input_current_tenths() const;
  long ac_ground_current_milli() const;
};

// The tables' rows by 1-based index; `present(i)` tells whether row i exists.
template <class Rows>
std::optional<int> next_present(const Rows& rows, long after) {
  for (long i = after < 0 ? 0 : after; i < static_cast<long>(rows.size()); ++i) {
    if (rows[static_cast<size_t>(i)].has_value()) return static_cast<int>(i + 1);
  }
  return std::nullopt;
}

}  // namespace quarvel::snmp
