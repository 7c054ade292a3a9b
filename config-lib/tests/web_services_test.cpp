/*
 * Checks the status file readers, the flag files under /tmp, the bounce file names and the
 * clearing of the switch log, with the paths placed under a temporary root. The status tests write
 * a serialized document into that root and compare the whole structure a reader returns, while an
 * applied switch row decides which version number it carries. The flag and log tests look at the
 * files themselves after a call, so they check the effect on disk as well as the returned result.
 */
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "area_test_db.hpp"
#include "areas/ping_watchdog.hpp"
#include "areas/switch.hpp"
#include "json/writer.hpp"
#include "logging/switch_log.hpp"
#include "status_fake_inputs.hpp"
#include "status_readers/db_status_inputs.hpp"
#include "status_readers/status_files.hpp"
#include "store/boot.hpp"
#include "switch_access/switch_access.hpp"

namespace quarvel {
namespace {

namespace sa = switch_access;

std::string services_status_text(const StatusDataJson& s) {
  std::string out;
  json::Writer w(out);
  s.write_json(w);
  return out;
}

class StatusFilesTest : public ::testing::Test {
 protected:
  // A complete document as the daemon writes it.
  static StatusDataJson written() {
    // with_defaults takes the parts that depend on the switch from its inputs, so the fake ones
    // give a document for three ports without a database.
    testing::FakeStatusInputs other;
    other.ports = {1, 2, 3};
    StatusDataJson s = StatusDataJson::with_defaults(other);
    s.uptime = "99.5";
    s.config_version = 4;
    s.fan_type = "LEGACY";
    s.fan_types = {"A", "B"};
    return s;
  }

  // Adds the row as applied, which is what makes the readers put its version in place of the one
  // in the file.
  void apply_switch_version(int32_t version) {
    SwitchConfig sw = switch_cfg::default_config();
    sw.config_version = version;
    t.add(sw, true);
  }

  testing::AreaDb t{testing::kModel14};
};

TEST_F(StatusFilesTest, FiveMinuteAndHourFiles) {
  using Reader = StatusDataJson (*)(status::StatusInputs&);
  const struct {
    const char* file;
    Reader read;
  } readers[] = {{"/tmp/5min.json", bidir_data::read_status_5min},
                 {"/tmp/1hr.json", bidir_data::read_status_1hr}};
  // With fan test results on disk from the start, the complete document below also shows that
  // LEGACY, A and B come from the status file and not from this one.
  t.root.write_file("/switch/fan_test_results", "NEW\nfan a\n");
  for (const auto& r : readers) {
    status::DbStatusInputs inputs(t.db);
    // Missing or not a document: the default one.
    const StatusDataJson fallback = StatusDataJson::with_defaults(inputs);
    EXPECT_EQ(r.read(inputs), fallback) << r.file;
    // Bad input is more than broken syntax: "{}" parses but lacks the members, and "[1, 2]" has
    // the wrong type. The text cut at 300 characters stands for a document read before its end was
    // written.
    for (const std::string& bad : std::vector<std::string>{
             "", "{}", "[1, 2]", "not json", services_status_text(written()).substr(0, 300)}) {
      t.root.write_file(r.file, bad);
      EXPECT_EQ(r.read(inputs), fallback) << r.file << ": " << bad.substr(0, 20);
    }
    // Complete, without an applied switch row: the file's version, its fan members.
    t.root.write_file(r.file, services_status_text(written()));
    EXPECT_EQ(r.read(inputs), written()) << r.file;
    // Removed so that the second loop starts without a file again.
    t.root.remove(r.file);
  }

  apply_switch_version(17);
  for (const auto& r : readers) {
    status::DbStatusInputs inputs(t.db);
    // Without a file the defaults already carry the applied version.
    EXPECT_EQ(r.read(inputs).config_version, 17) << r.file;
    t.root.write_file(r.file, services_status_text(written()));
    // Version 4 from the file gives way to 17; the other members stay as the file has them.
    StatusDataJson want = written();
    want.config_version = 17;
    EXPECT_EQ(r.read(inputs), want) << r.file;
  }
}

class WebFlagsTest : public ::testing::Test {
 protected:
  testing::TempRoot root;
};

TEST_F(WebFlagsTest, FlagsByName) {
  const struct {
    sa::Flag flag;
    const char* path;
  } flags[] = {{sa::Flag::ApplyingUpdates, "/tmp/applying-updates"},
               {sa::Flag::BootApplied, "/tmp/boot-applied"},
               {sa::Flag::UpgradeInProgress, "/tmp/upgrade-in-progress"},
               {sa::Flag::RerunFanTest, "/tmp/rerunfantest"},
               {sa::Flag::GroundSpikesClear, "/tmp/ground_spikes_clear"}};
  for (const auto& f : flags) {
    EXPECT_EQ("/tmp/" + std::string(sa::flag_name(f.flag)), f.path);
    EXPECT_FALSE(sa::flag_exists(f.flag)) << f.path;
    ASSERT_TRUE(sa::create_flag(f.flag));
    EXPECT_TRUE(root.exists(f.path));
    EXPECT_TRUE(sa::flag_exists(f.flag)) << f.path;
    ASSERT_TRUE(sa::remove_flag(f.flag));
    EXPECT_FALSE(sa::flag_exists(f.flag)) << f.path;
  }
  // Only existence counts: a directory is set, a dangling link is not.
  std::filesystem::create_directory(root.path("/tmp/upgrade-in-progress"));
  EXPECT_TRUE(sa::flag_exists(sa::Flag::UpgradeInProgress));
  // The existence check follows the link, so the flag stays unset while the target is missing and
  // becomes set once /tmp/nothing is written.
  ASSERT_EQ(::symlink(root.path("/tmp/nothing").c_str(), root.path("/tmp/boot-applied").c_str()),
            0);
  EXPECT_FALSE(sa::flag_exists(sa::Flag::BootApplied));
  EXPECT_FALSE(storage::boot_applied());
  root.write_file("/tmp/nothing", "");
  EXPECT_TRUE(storage::boot_applied());
}

TEST_F(WebFlagsTest, OnDemandBouncePaths) {
  EXPECT_EQ(ping_watchdog::ondemand_bounce_path(3, false), "/tmp/ondemand_bounce_power_3");
  EXPECT_EQ(ping_watchdog::ondemand_bounce_path(3, true), "/tmp/ondemand_bounce_link_3");
  // The number goes into the name as it is, sign included, with no range check.
  EXPECT_EQ(ping_watchdog::ondemand_bounce_path(-2, true), "/tmp/ondemand_bounce_link_-2");
}

TEST_F(WebFlagsTest, ClearLog) {
  const std::string log = logging::log_file_path();
  ASSERT_TRUE(logging::clear_log(log));  // missing: nothing to do, nothing created
  EXPECT_FALSE(root.exists("/var/log/messages"));

  ASSERT_TRUE(logging::log_event(log, "TEST", "one"));
  // Clearing takes the file away instead of emptying it; the next log_event creates it again.
  ASSERT_TRUE(logging::clear_log(log));
  EXPECT_FALSE(root.exists("/var/log/messages"));
  ASSERT_TRUE(logging::log_event(log, "TEST", "two"));
  EXPECT_EQ(root.switch_log_entries(), std::vector<std::string>{"TEST two"});

  root.remove("/var/log/messages");
  // A directory with something in it cannot be removed as the log file is, which forces the
  // failure.
  std::filesystem::create_directories(root.path("/var/log/messages/inner"));
  auto failed = logging::clear_log(log);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, logging::LogError::Kind::ClearLogFailed);
  EXPECT_EQ(failed.error().to_string(), "Clearing log failed");
}

}  // namespace
}  // namespace quarvel
