/*
 * Turns the stored hash flags into one ICLI block: the table builder loads a single row and the
 * formatter spells it out.
 */
#include "areas/lag.hpp"

#include "tables/config_traits.hpp"

namespace quarvel::lag {

IcliLines icli_lines(const LagConfig& config) {
  std::string mode = "aggregation mode ";
  // Flags add up: smac and port give "aggregation mode  smac port".
  if (config.destination_mac) mode += " dmac";
  if (config.source_mac) mode += " smac";
  if (config.source_destination_ip) mode += " ip";
  if (config.source_destination_port) mode += " port";
  return {"conf t", std::move(mode), "end"};
}

IcliLines apply_icli(storage::ConfigDb& db, bool boot) {
  auto row = SingleRowConfig<LagConfig>::load_staged_or_applied(db, !boot);
  if (!row) return {};
  return icli_lines(*row);
}

}  // namespace quarvel::lag
