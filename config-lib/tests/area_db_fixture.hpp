#pragma once

// A temporary root with a migrated configuration database and a board model, for the
// tests of the configuration areas' database parts.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string_view>

#include "configs/records.hpp"
#include "sql/executor.hpp"
#include "storage/config_db.hpp"
#include "temp_root.hpp"

namespace quarvel::testing {

inline constexpr int32_t kStaged = 0;
inline constexpr int32_t kApplied = 1;

class AreaDb : public ::testing::Test {
 protected:
  explicit AreaDb(std::string_view model = "ZP6-14-600-AC") {
    root.write_file("/tmp/switch_model", model);
  }

  // Inserts `record` with the given state.
  template <class R>
  void add(R record, int32_t status) {
    record.id.reset();
    record.applied_status = status;
    ASSERT_TRUE(sql::insert(db, record).has_value()) << R::kTable;
  }

  // A copper port's row with spanning tree on its defaults.
  static PortConfig port_row(int32_t port) {
    PortConfig row;
    row.conf_mark_no = port;
    row.name = "Port " + std::to_string(port);
    row.stp_path_cost = "AUTO";
    row.stp_priority = 128;
    return row;
  }

  // Applied rows of ports 1 to `count`, named "int GigabitEthernet 1/<p>" on this model.
  void add_ports(int32_t count) {
    for (int32_t p = 1; p <= count; ++p) add(port_row(p), kApplied);
  }

  // Makes every later read or write of `table` fail.
  void drop_table(std::string_view table) {
    const std::string sql = "DROP TABLE " + std::string(table);
    ASSERT_EQ(sqlite3_exec(db.handle(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  }

  static std::string interface(int32_t port) {
    return "int GigabitEthernet 1/" + std::to_string(port);
  }

  TempRoot root;
  storage::ConfigDb db = storage::open_config_db(true);
};

}  // namespace quarvel::testing
