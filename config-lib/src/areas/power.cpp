/*
 * Turns the stored hibernate and wakeup voltages into one "dcdc" line; apply_icli reads the board
 * model first, so an unreadable model ends it before the database is touched.
 */
#include "areas/power.hpp"

#include "tables/config_traits.hpp"

#include <string>

namespace quarvel::power {

IcliLines icli_lines(const PowerConfig& config, std::optional<switch_access::SwitchModel> model) {
  if (model != switch_access::SwitchModel::Port14Dc) return {};
  return {"dcdc set thresholds " + std::to_string(config.hibernate_voltage) + " " +
          std::to_string(config.wakeup_voltage)};
}

IcliLines apply_icli(storage::ConfigDb& db, bool boot) {
  const auto model = switch_access::read_model();
  if (!model) return {};
  // Staged thresholds when not booting, applied ones at boot.
  auto row = SingleRowConfig<PowerConfig>::load_staged_or_applied(db, !boot);
  if (!row) return {};
  return icli_lines(*row, switch_access::parse_model(*model));
}

}  // namespace quarvel::power
