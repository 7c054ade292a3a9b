// Opening the configuration database (declared with its handle in db/config_db.hpp).

#include "db/config_db.hpp"

#include <fcntl.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "areas/table_list.hpp"
#include "logging/switch_log.hpp"
#include "platform/platform.hpp"
#include "sql/statement.hpp"
#include "store/migration.hpp"

namespace quarvel::storage {

namespace {

constexpr const char* kPragmas =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA synchronous = NORMAL;"
    "PRAGMA temp_store = MEMORY;"
    "PRAGMA cache_size = -8192;"
    "PRAGMA foreign_keys = ON;";

// The database holds secrets: create it owner-only. SQLite gives its -wal and -shm
// files the mode of the database file.
void create_private_file(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 || errno != ENOENT) return;
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

}  // namespace

std::string config_db_path() { return platform::path("/switch/config.db"); }

ConfigDb open_config_db(bool migrate) { return open_config_db(OpenOptions{.migrate = migrate}); }

ConfigDb open_config_db(const OpenOptions& options) {
  (void)platform::diag();  // sets the diagnostic logger up from the environment
  const std::string path = config_db_path();
  create_private_file(path);

  // No block of page-cache slots set up front for each connection: SQLite would touch
  // every slot of it (a page fault each at a start); pages are allocated as read instead.
  static const bool page_cache_set = [] {
    sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
    return true;
  }();
  (void)page_cache_set;
  sqlite3* handle = nullptr;
  const int flags =
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
  ConfigDb db(handle);
  if (rc != SQLITE_OK) {
    throw TaskAbort("Failed to open database " + path + ": " +
                    (handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(rc)));
  }
  sqlite3_extended_result_codes(handle, 1);
  sqlite3_busy_timeout(handle, static_cast<int>(options.busy_timeout.count()));

  if (auto pragmas = sql::exec(handle, kPragmas); !pragmas) {
    (void)logging::log_event(logging::log_file_path(), "STORAGE",
                             "PRAGMA setup skipped: " + pragmas.error().to_string());
  }

  for_each_record_type([&]<class R>() { db.register_table(table_model<R>()); });

  if (options.migrate) {
    platform::diag().info("Ensuring database is up to date...");
    migrate_schema(db);
  }
  return db;
}

}  // namespace quarvel::storage
