#pragma once

// Storm limits and loop protection (stormcontrolconfigs).

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "batch/apply_types.hpp"
#include "tables/records.hpp"

namespace quarvel::storm_control {

// Every limit "NONE", loop protection off, pause frames on.
StormControlConfig default_config();

struct StormControlError {
  enum class Kind { InvalidLimit };
  Kind kind;

  std::string to_string() const;
  bool operator==(const StormControlError&) const = default;
};

// A limit is "NONE" or a size above 0 with an optional K, M or G suffix. Anything else
// would reach the switch as a limit of 0, which drops all traffic of that kind.
std::expected<void, StormControlError> check_limit(std::string_view limit);

// The main block, then with loop protection one block per port in `port_interfaces`.
// A limit that is not a size is left out (and logged) instead of becoming 0.
IcliLines icli_lines(const StormControlConfig& config,
                     const std::vector<std::string>& port_interfaces);

// The table's ICLI builder; with loop protection every port with a row gets its block.
IcliLines apply_icli(storage::ConfigDb& db, bool boot);

}  // namespace quarvel::storm_control
