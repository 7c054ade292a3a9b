#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quarvel::cli {

// The command modes; no mode has the code 9.
enum class ModeCode : uint8_t {
  Top = 0,
  Config = 1,
  Port = 2,
  Vlan = 3,
  QosRule = 4,
  MstiInstance = 5,
  AccessControl = 6,
  Watchdog = 7,
  Engineering = 8,
  Apply = 10,
};

inline constexpr std::size_t kModeCodeCount = 11;

// One command mode; the six list-entry modes carry the number of the entry edited.
// Two modes are the same mode when their codes are equal (the id plays no part).
struct CliMode {
  ModeCode code = ModeCode::Top;
  uint32_t id = 0;

  static constexpr CliMode top() { return {}; }
  static constexpr CliMode of(ModeCode code, uint32_t id = 0) { return {code, id}; }

  bool carries_id() const;
  // The id of a list-entry mode, 0 in every other mode.
  uint32_t current_id() const { return carries_id() ? id : 0; }
  // "#", "(config)#", "(port 3)#", ...
  std::string prompt_text() const;

  friend bool operator==(const CliMode& a, const CliMode& b) { return a.code == b.code; }
};

}  // namespace quarvel::cli
