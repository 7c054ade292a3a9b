#pragma once

// The areas' database (area_test_db.hpp) as a GoogleTest fixture, by default on the
// older 14-port model, whose copper ports are named "int GigabitEthernet 1/<p>".

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "area_test_db.hpp"

namespace quarvel::testing {

class AreaDbTest : public ::testing::Test, public AreaDb {
 protected:
  explicit AreaDbTest(std::string_view model = kModelLegacy) : AreaDb(model) {}

  // Applied default rows of copper ports 1 .. count.
  void add_copper_ports(int32_t count) {
    for (int32_t p = 1; p <= count; ++p) add(port::new_config(p), true);
  }

  static std::string copper(int32_t port) {
    return "int GigabitEthernet 1/" + std::to_string(port);
  }
};

}  // namespace quarvel::testing
