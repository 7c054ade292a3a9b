#pragma once

#include <expected>
#include <string>

namespace quarvel::switch_access {

// The failure of a switch-access operation: its display text.
struct SwitchAccessError {
  std::string text;
  std::string to_string() const { return text; }
  bool operator==(const SwitchAccessError&) const = default;
};

template <typename T>
using Result = std::expected<T, SwitchAccessError>;

}  // namespace quarvel::switch_access
