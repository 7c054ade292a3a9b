#pragma once

#include "status/status_records.hpp"

namespace quarvel::storage {
class ConfigDb;
}

namespace quarvel::status {

// The status inputs read from the applied configuration rows and the board model.
class DbStatusInputs final : public StatusInputs {
 public:
  explicit DbStatusInputs(storage::ConfigDb& db) : db_(db) {}
  std::vector<std::int32_t> applied_port_numbers() override;
  std::optional<std::int32_t> applied_config_version() override;
  std::optional<std::uint32_t> model_fan_count() override;

 private:
  storage::ConfigDb& db_;
};

}  // namespace quarvel::status
