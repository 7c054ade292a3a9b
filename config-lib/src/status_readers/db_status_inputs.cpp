/*
 * Answers the status queries from the applied configuration rows and, for the fan count, from the
 * board. A load that yields nothing becomes std::nullopt, without a reason. The database is held
 * by reference and has to outlive the object.
 */
#include "status_readers/db_status_inputs.hpp"

#include "switch_access/board_info.hpp"
#include "tables/config_traits.hpp"
#include "tables/records.hpp"

namespace quarvel::status {

std::vector<std::int32_t> DbStatusInputs::applied_port_numbers() {
  return MultiRowConfig<PortConfig>::applied_mark_nos(db_);
}

std::optional<std::int32_t> DbStatusInputs::applied_config_version() {
  auto sw = SingleRowConfig<SwitchConfig>::load_staged_or_applied(db_, false);
  if (!sw) return std::nullopt;
  return sw->config_version;
}

std::optional<std::uint32_t> DbStatusInputs::model_fan_count() {
  auto fans = switch_access::model_fan_count();
  if (!fans) return std::nullopt;
  return *fans;
}

}  // namespace quarvel::status
