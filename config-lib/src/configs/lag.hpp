#pragma once

// Hash mode of link aggregation (lagconfigs), and the checks of the per-port
// aggregation texts that the port area writes into its lines.

#include <expected>
#include <string>
#include <string_view>

#include "configs/apply_types.hpp"
#include "configs/records.hpp"

namespace quarvel::lag {

// "conf t", the mode line, "end". The mode line is "aggregation mode " followed by
// " dmac", " smac", " ip", " port" for each flag set, so a set flag leaves two blanks
// after "mode" and no flag leaves the trailing blank alone.
IcliLines icli_lines(const LagConfig& config);

struct LagValueError {
  enum class Kind { InvalidRole, InvalidTimeout };
  Kind kind;

  std::string to_string() const;
  bool operator==(const LagValueError&) const = default;
};

// A port's aggregation role: ACTIVE, PASSIVE or STATIC, any letter case.
std::expected<void, LagValueError> check_role(std::string_view role);

// A port's LACP timeout: FAST or SLOW, any letter case.
std::expected<void, LagValueError> check_timeout(std::string_view timeout);

}  // namespace quarvel::lag
