/*
 * Answers the status defaults from plain fields that a test sets directly, and counts the port
 * queries so that a test can tell how often one document asks for the port list.
 */
#pragma once

#include <optional>
#include <vector>

#include "status/status_records.hpp"

namespace quarvel::testing {

// Database and board answers for the default status document.
struct FakeStatusInputs : status::StatusInputs {
  std::vector<std::int32_t> ports = {1, 2};
  std::optional<std::int32_t> config_version;
  std::optional<std::uint32_t> fans = 3;
  int port_queries = 0;

  std::vector<std::int32_t> applied_port_numbers() override {
    ++port_queries;
    return ports;
  }
  std::optional<std::int32_t> applied_config_version() override { return config_version; }
  std::optional<std::uint32_t> model_fan_count() override { return fans; }
};

}  // namespace quarvel::testing
