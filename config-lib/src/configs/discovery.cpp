/*
 * Turns the discovery settings into four switch lines in fixed order; with `tab` false each says
 * disable, whatever its own flag holds.
 */
#include "configs/discovery.hpp"

#include <string>

namespace quarvel::discovery {

IcliLines icli_lines(const DiscoveryConfig& config) {
  auto state = [&](bool own) { return std::string(config.tab && own ? "enable" : "disable"); };
  return {
      "discovery ubiquiti " + state(config.ubiquiti),
      "discovery cisco " + state(config.cisco),
      "discovery lldp " + state(config.lldp),
      "discovery broadcast " + state(config.broadcast),
  };
}

}  // namespace quarvel::discovery
