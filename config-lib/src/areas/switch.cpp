/*
 * Supplies the starting record of the switch's general settings and turns the stored row into the
 * one setting sent from here, the MAC aging time.
 */
#include "areas/switch.hpp"

#include "tables/config_traits.hpp"

#include <string>

namespace quarvel::switch_cfg {

SwitchConfig default_config() {
  SwitchConfig c;
  c.name = "Quarvel Switch";
  c.host_name = "Quarvel_Switch";
  c.loop_protection = false;
  c.pause_frame = true;
  c.revert_timer = 300;
  c.mac_aging_time = 300;
  c.port_count = 14;
  c.config_version = 0;
  c.applied_status = 0;
  return c;
}

// The starting value of 300 gives "mac address-table aging-time 300" between the two mode lines.
IcliLines icli_lines(const SwitchConfig& config) {
  return {"conf t", "mac address-table aging-time " + std::to_string(config.mac_aging_time), "end"};
}

IcliLines apply_icli(storage::ConfigDb& db, bool boot) {
  auto row = SingleRowConfig<SwitchConfig>::load_staged_or_applied(db, !boot);
  if (!row) return {};
  return icli_lines(*row);
}

}  // namespace quarvel::switch_cfg
