/*
 * Checks what opening the configuration store gives: its connection settings, the registered table
 * models, the file modes, and two kinds of trouble, a locked file that is logged and passed over
 * and a failed open that throws. The tests work on a database under a temporary root. SQLite is
 * also called directly, through the store's own handle or through a second connection that holds a
 * lock.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "db/config_db.hpp"
#include "sql/executor.hpp"
#include "store_test_support.hpp"
#include "tables/records.hpp"
#include "temp_root.hpp"

namespace quarvel::storage {
namespace {

using namespace std::chrono_literals;
using testing::RawDb;

class StoreOpenTest : public ::testing::Test {
 protected:
  testing::TempRoot root;
};

TEST_F(StoreOpenTest, OpensWithItsSettingsAndTheThirtyTables) {
  auto db = open_config_db(false);
  EXPECT_EQ(config_db_path(), root.path("/switch/config.db"));

  // Reads a setting back through the store's own handle, since synchronous, temp_store, cache_size
  // and foreign_keys belong to a connection and a second one would show its own values.
  auto pragma = [&](const char* name) {
    sqlite3_stmt* stmt = nullptr;
    const std::string text = std::string("PRAGMA ") + name;
    EXPECT_EQ(sqlite3_prepare_v2(db.handle(), text.c_str(), -1, &stmt, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    // The text belongs to the statement, so it is copied before sqlite3_finalize frees it.
    std::string value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return value;
  };
  EXPECT_EQ(pragma("journal_mode"), "wal");
  EXPECT_EQ(pragma("synchronous"), "1");
  EXPECT_EQ(pragma("temp_store"), "2");
  // A negative cache_size counts KiB instead of pages, so -8192 is 8 MiB.
  EXPECT_EQ(pragma("cache_size"), "-8192");
  EXPECT_EQ(pragma("foreign_keys"), "1");
  EXPECT_TRUE(root.switch_log().empty());

  std::vector<std::string> names;
  for (const TableModel* t : db.tables()) names.push_back(t->name);
  ASSERT_EQ(names.size(), 30u);
  EXPECT_EQ(names.front(), "switchconfigs");
  EXPECT_EQ(names[16], "sshkeyss");
  EXPECT_EQ(names.back(), "quarvelprocsconfigs");

  // Registering a name again replaces the entry.
  static const TableModel other{.name = "ntpconfigs"};
  db.register_table(other);
  EXPECT_EQ(db.tables().size(), 30u);
  // Compared by address: the registry hands back the very object registered, which is static so
  // that it outlives db.
  EXPECT_EQ(db.find_table("ntpconfigs"), &other);
  EXPECT_EQ(db.find_table("nosuch"), nullptr);
}

TEST_F(StoreOpenTest, WithoutMigrationTheFileHasNoTables) {
  auto db = open_config_db(false);
  EXPECT_TRUE(root.exists("/switch/config.db"));
  // A failed query comes back as an error value, unlike a failed open, which throws TaskAbort.
  auto rows = sql::fetch<SwitchConfig>(db, sql::select<SwitchConfig>());
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().to_string(), "no such table: switchconfigs");
}

TEST_F(StoreOpenTest, TheDatabaseAndItsJournalFilesAreOwnerOnly) {
  // With the umask cleared, the modes seen below are the ones asked for; a umask of 077 would hide
  // a wider mode.
  const mode_t old = ::umask(0);
  {
    testing::LogCapture quiet(platform::diag(), spdlog::level::err);
    auto db = open_config_db(OpenOptions{.migrate = true});
    ASSERT_TRUE(sql::insert(db, CredentialsConfig{.password = "secret"}));
    // Checked while db is still open, because SQLite removes the -wal and -shm files when the last
    // connection closes cleanly.
    for (const char* file :
         {"/switch/config.db", "/switch/config.db-wal", "/switch/config.db-shm"}) {
      ASSERT_TRUE(root.exists(file)) << file;
      EXPECT_EQ(root.file_mode(file) & 0777, 0600u) << file;
    }
  }
  ::umask(old);
}

TEST_F(StoreOpenTest, AFailedPragmaBatchIsLoggedAndPassedOver) {
  // A fresh file held under an exclusive lock by another connection.
  RawDb other(config_db_path());
  other.exec("CREATE TABLE t (a)");
  // A fresh file uses a rollback journal, where an exclusive transaction shuts out readers too.
  other.exec("BEGIN EXCLUSIVE");
  other.exec("INSERT INTO t VALUES (1)");
  // The lock is held until the COMMIT below, so waiting cannot help and a short timeout keeps the
  // test quick.
  auto db = open_config_db(OpenOptions{.busy_timeout = 20ms});
  EXPECT_EQ(root.switch_log_entries(),
            std::vector<std::string>{"STORAGE PRAGMA setup skipped: database is locked"});
  other.exec("COMMIT");
  // The list holds registered models, not what the file contains, so the skipped setup does not
  // shorten it.
  EXPECT_EQ(db.tables().size(), 30u);
}

TEST_F(StoreOpenTest, AnOpenFailureEndsTheTask) {
  // SQLite can create a missing file but not its missing directory.
  std::filesystem::remove_all(root.path("/switch"));
  try {
    (void)open_config_db(false);
    FAIL() << "expected TaskAbort";
  } catch (const TaskAbort& e) {
    EXPECT_EQ(std::string(e.what()), "Failed to open database " + root.path("/switch/config.db") +
                                         ": unable to open database file");
  }
}

}  // namespace
}  // namespace quarvel::storage
