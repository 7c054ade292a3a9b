#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "configs/table_model.hpp"
#include "sql/db_error.hpp"
#include "sql/sql_value.hpp"

struct sqlite3;

namespace quarvel::storage {

inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

// One connection to "/switch/config.db" and its table registry. Used by one thread
// for one task, then dropped (which closes the connection).
class ConfigDb {
 public:
  explicit ConfigDb(sqlite3* handle) : db_(handle) {}
  ConfigDb(ConfigDb&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)), tables_(std::move(other.tables_)) {}
  ConfigDb& operator=(ConfigDb&& other) noexcept;
  ConfigDb(const ConfigDb&) = delete;
  ConfigDb& operator=(const ConfigDb&) = delete;
  ~ConfigDb();

  sqlite3* handle() const { return db_; }

  // Adds a table, replacing one of the same name. The model is constant data that
  // outlives every connection (table_model<R>()).
  void register_table(const TableModel& model);
  const TableModel* find_table(std::string_view name) const;
  const std::vector<const TableModel*>& tables() const { return tables_; }

  // Prepares, binds and steps one statement that returns no rows; the number of rows
  // it changed. The caller writes the debug line.
  std::expected<int, sql::DbError> run_statement(std::string_view sql,
                                                 std::vector<sql::SqlValue> values);

 private:
  sqlite3* db_ = nullptr;
  std::vector<const TableModel*> tables_;
};

struct OpenOptions {
  bool migrate = false;
  // Production keeps 5 s; tests that hold a lock on purpose shorten it.
  std::chrono::milliseconds busy_timeout = kBusyTimeout;
};

// "/switch/config.db" under the platform root.
std::string config_db_path();

// Opens the database, sets its pragmas, registers the 30 tables and, when asked,
// migrates the file's schema to them. A database that cannot be opened (or
// migrated) ends the running task with TaskAbort; a program's start-up turns that into
// its exit. A failed pragma batch is logged and passed over.
ConfigDb open_config_db(bool migrate);
ConfigDb open_config_db(const OpenOptions& options);

}  // namespace quarvel::storage
