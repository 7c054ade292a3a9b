// Service switches: written and committed at once, never staged.

#include "areas/service_flags.hpp"
#include "commands_areas.hpp"

namespace quarvel::cli {
namespace {

using ServiceTest = AreaTest;

// Runs the same sequence over five switch pairs: on while already on, off, off again, on again.
// The first reply shows that the fixture's database starts with the service enabled, and the
// silent replies are the ones that changed something.
TEST_F(ServiceTest, SwitchesAreCommittedAtOnce) {
  struct Case {
    CommandFunction on, off;
    const char* name;
  };
  const Case cases[] = {
      {top_service_stats, top_no_service_stats, "stats"},
      {top_service_fans, top_no_service_fans, "fans"},
      {top_service_poe, top_no_service_poe, "poe"},
      {top_service_power, top_no_service_power, "power"},
      {top_service_watchdog, top_no_service_watchdog, "watchdog"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A std::string, so that the + in the expected replies below joins text; two character
    // pointers cannot be added.
    const std::string name = c.name;
    EXPECT_EQ(run(c.on, arg::NoArg{}), "\n" + name + " service already enabled\n");
    EXPECT_EQ(run(c.off, arg::NoArg{}), "");
    // Still one row after the write: no second row is left beside the applied one.
    EXPECT_EQ(row_count<QuarvelProcsConfig>(), 1u);
    EXPECT_FALSE(service_flags::service_on(db, name));
    EXPECT_EQ(run(c.off, arg::NoArg{}), "\n" + name + " service already disabled\n");
    EXPECT_EQ(run(top_service_show, arg::NoArg{}), "\nNo pending changes\n");
    EXPECT_EQ(run(c.on, arg::NoArg{}), "");
    EXPECT_TRUE(service_flags::service_on(db, name));
  }
  EXPECT_FALSE(newest_staged<QuarvelProcsConfig>());
}

TEST_F(ServiceTest, AMissingRowCountsAsEveryServiceOn) {
  ASSERT_TRUE(sql::delete_query<QuarvelProcsConfig>().execute(db));
  EXPECT_EQ(run(top_service_stats, arg::NoArg{}), "\nstats service already enabled\n");
  // The "already enabled" reply writes nothing, so the table stays empty until the first real
  // change below.
  EXPECT_EQ(row_count<QuarvelProcsConfig>(), 0u);
  EXPECT_EQ(run(top_no_service_stats, arg::NoArg{}), "");
  const auto row = *applied_row<QuarvelProcsConfig>();
  EXPECT_FALSE(row.stats_enable);
  // The row created by switching off one service carries the others as on, matching what its
  // absence meant.
  EXPECT_TRUE(row.fans_enable && row.poe_enable && row.power_enable && row.watchdog_enable);
  EXPECT_EQ(row_count<QuarvelProcsConfig>(), 1u);
}

TEST_F(ServiceTest, FanTuningWritesTheTemplate) {
  const std::string said = run(top_service_fans_tuning, arg::NoArg{});
  EXPECT_EQ(said,
            "\nWrote fan tuning template to /switch/fan_profile"
            "\nEdit it, then run `no service fans` and `service fans` (or reboot) to "
            "apply.\n");
  EXPECT_TRUE(root.exists("/switch/fan_profile"));

  // A directory where the file should be: the write fails and says so.
  root.remove("/switch/fan_profile");
  root.write_file("/switch/fan_profile/keep", "");
  // Just the start is compared, since the reason for the failure follows it.
  EXPECT_TRUE(run(top_service_fans_tuning, arg::NoArg{})
                  .starts_with("\nFailed to write fan tuning file: "));
}

}  // namespace
}  // namespace quarvel::cli
