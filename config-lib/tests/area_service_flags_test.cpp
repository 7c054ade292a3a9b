/*
 * Checks how service names select boolean flags in a row, and how a change to one flag is stored.
 * The first tests work on a row in memory: a known name reads and writes exactly one flag, and an
 * unknown one changes nothing. The database tests go through set_service, which reports Changed,
 * AlreadySet or an error, and stores a change as applied straight away instead of staging it.
 */
#include <gtest/gtest.h>

#include "area_db_test.hpp"
#include "areas/service_flags.hpp"
#include "tables/config_traits.hpp"

namespace quarvel {
namespace {

TEST(AreaServiceFlagsTest, NamesMapToTheirFlags) {
  // The member pointer lets the loop look at the flag itself, so a name wired to the wrong flag
  // fails even if reading and writing agree with each other.
  const struct {
    const char* name;
    bool QuarvelProcsConfig::*flag;
  } cases[] = {
      {"stats", &QuarvelProcsConfig::stats_enable},
      {"fans", &QuarvelProcsConfig::fans_enable},
      {"poe", &QuarvelProcsConfig::poe_enable},
      {"power", &QuarvelProcsConfig::power_enable},
      {"watchdog", &QuarvelProcsConfig::watchdog_enable},
  };
  for (const auto& c : cases) {
    auto config = service_flags::default_config();
    EXPECT_EQ(service_flags::service_enabled(config, c.name), true) << c.name;
    ASSERT_TRUE(service_flags::set_service_enabled(config, c.name, false));
    EXPECT_FALSE(config.*c.flag) << c.name;
    EXPECT_EQ(service_flags::service_enabled(config, c.name), false) << c.name;
    // With this one flag put back, the row must equal the defaults again; a second flag changed by
    // the setter would show up here.
    config.*c.flag = true;
    EXPECT_EQ(config, service_flags::default_config()) << c.name << " touched another flag";
  }
}

TEST(AreaServiceFlagsTest, UnknownNamesAreRefused) {
  auto config = service_flags::default_config();
  // Names match exactly: case, a missing letter and a trailing blank all count.
  for (const char* name : {"Fans", "FANS", "fan", "", "stats "}) {
    EXPECT_EQ(service_flags::service_enabled(config, name), std::nullopt) << name;
    EXPECT_FALSE(service_flags::set_service_enabled(config, name, false)) << name;
  }
  EXPECT_EQ(config, service_flags::default_config());
}

class AreaServiceFlagsDbTest : public testing::AreaDbTest {};

TEST_F(AreaServiceFlagsDbTest, ChangesAreCommittedAtOnce) {
  using Table = SingleRowConfig<QuarvelProcsConfig>;
  EXPECT_EQ(service_flags::load(db), service_flags::default_config());
  // No row counts as all on.
  EXPECT_EQ(service_flags::set_service(db, "fans", true), service_flags::ServiceChange::AlreadySet);
  // Here true asks for the staged row. Setting a value that already holds must not create one.
  EXPECT_FALSE(Table::load_staged_or_applied(db, true));

  EXPECT_EQ(service_flags::set_service(db, "fans", false), service_flags::ServiceChange::Changed);
  EXPECT_EQ(service_flags::set_service(db, "poe", false), service_flags::ServiceChange::Changed);
  // The repeat is compared with the stored row, no longer with the defaults.
  EXPECT_EQ(service_flags::set_service(db, "poe", false), service_flags::ServiceChange::AlreadySet);
  auto expected = service_flags::default_config();
  expected.fans_enable = false;
  expected.poe_enable = false;
  auto loaded = service_flags::load(db);
  // The id and the applied mark are set by storing the row, so they are cleared before comparing
  // the flags with the defaults.
  loaded.id.reset();
  loaded.applied_status = 0;
  EXPECT_EQ(loaded, expected);

  // Nothing is left staged: the pending list and a discard never see the table.
  EXPECT_FALSE(Table::load_staged_or_applied(db, true));
  EXPECT_EQ(Table::diff_rows(db).size(), 1u);
  // Two changes leave one row, not one per change.
  auto rows = sql::fetch<QuarvelProcsConfig>(db, sql::select<QuarvelProcsConfig>());
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 1u);
}

TEST_F(AreaServiceFlagsDbTest, Errors) {
  auto unknown = service_flags::set_service(db, "Fans", false);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().to_string(), "Unknown service");

  // Without its table the change cannot be stored, and the caller gets a fixed text without
  // database details.
  drop_table("quarvelprocsconfigs");
  auto failed = service_flags::set_service(db, "stats", false);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().to_string(), "Error updating config");
}

}  // namespace
}  // namespace quarvel
