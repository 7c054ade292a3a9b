/*
 * Builds the switch lines for the aggregation hash mode and checks the role and timeout texts,
 * ignoring letter case. A failed check returns only a kind, which to_string turns into the
 * message.
 */
#include "configs/lag.hpp"

#include "utils/text.hpp"

namespace quarvel::lag {

IcliLines icli_lines(const LagConfig& config) {
  std::string mode = "aggregation mode ";
  // The order is fixed by the code: source_mac and source_destination_port together append " smac
  // port".
  if (config.destination_mac) mode += " dmac";
  if (config.source_mac) mode += " smac";
  if (config.source_destination_ip) mode += " ip";
  if (config.source_destination_port) mode += " port";
  return {"conf t", std::move(mode), "end"};
}

std::string LagValueError::to_string() const {
  switch (kind) {
    case Kind::InvalidRole:
      return "Choose between <active, passive, static>";
    case Kind::InvalidTimeout:
      return "Choose between <fast,slow>";
  }
  // Reached only if `kind` holds a value outside the enumerators handled above.
  return {};
}

std::expected<void, LagValueError> check_role(std::string_view role) {
  for (std::string_view known : {"ACTIVE", "PASSIVE", "STATIC"}) {
    if (text::iequals(role, known)) return {};
  }
  return std::unexpected(LagValueError{LagValueError::Kind::InvalidRole});
}

std::expected<void, LagValueError> check_timeout(std::string_view timeout) {
  if (text::iequals(timeout, "FAST") || text::iequals(timeout, "SLOW")) return {};
  return std::unexpected(LagValueError{LagValueError::Kind::InvalidTimeout});
}

}  // namespace quarvel::lag
