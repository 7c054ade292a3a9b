#pragma once

// A temp root with a migrated configuration database and the model cache of one board,
// for the tests of the configuration areas.

#include <gtest/gtest.h>

#include <string_view>

#include "areas/port.hpp"
#include "db/config_db.hpp"
#include "sql/executor.hpp"
#include "temp_root.hpp"

namespace quarvel::testing {

inline constexpr std::string_view kModel14 = "ZP8-14-600-AC";      // 12 copper + 2 SFP
inline constexpr std::string_view kModel8 = "ZP8-8-200-DC";        // 6 copper + 2 SFP
inline constexpr std::string_view kModelLegacy = "ZP6-14-600-AC";  // 1G copper

class AreaDb {
 public:
  explicit AreaDb(std::string_view model) { root.write_file("/tmp/switch_model", model); }

  // Inserts `record` as a staged or an applied row.
  template <class R>
  void add(R record, bool applied) {
    record.id.reset();
    record.applied_status = applied ? 1 : 0;
    ASSERT_TRUE(sql::insert(db, record).has_value()) << R::kTable;
  }

  // Applied default rows of ports 1 .. count, the last two being SFP cages 1 and 2.
  void add_ports(int32_t count) {
    for (int32_t p = 1; p <= count; ++p) {
      PortConfig port = port::new_config(p);
      if (p >= count - 1) port.sfp_no = p - count + 2;
      add(port, true);
    }
  }

  // Makes every read of `table` fail.
  void drop_table(std::string_view table) {
    ASSERT_TRUE(db.run_statement("DROP TABLE " + std::string(table), {}).has_value());
  }

  TempRoot root;
  storage::ConfigDb db = storage::open_config_db(true);
};

}  // namespace quarvel::testing
