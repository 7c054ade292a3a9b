#include "areas/discovery.hpp"

#include "tables/config_traits.hpp"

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

IcliLines apply_icli(storage::ConfigDb& db, bool boot) {
  auto row = SingleRowConfig<DiscoveryConfig>::load_staged_or_applied(db, !boot);
  if (!row) return {};
  return icli_lines(*row);
}

}  // namespace quarvel::discovery
