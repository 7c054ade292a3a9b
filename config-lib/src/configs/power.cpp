/*
 * Builds the command that sets the two voltage thresholds; an empty model compares unequal to
 * Port14Dc and gets no lines.
 */
#include "configs/power.hpp"

#include <string>

namespace quarvel::power {

IcliLines icli_lines(const PowerConfig& config, std::optional<switch_access::SwitchModel> model) {
  if (model != switch_access::SwitchModel::Port14Dc) return {};
  return {"dcdc set thresholds " + std::to_string(config.hibernate_voltage) + " " +
          std::to_string(config.wakeup_voltage)};
}

}  // namespace quarvel::power
