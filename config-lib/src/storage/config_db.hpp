#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "configs/table_model.hpp"
#include "sql/db_error.hpp"
#include "sql/sql_value.hpp"
#include "sql/statement.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace quarvel::storage {

inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

// One connection to "/switch/config.db" and its table registry. Used by one thread
// for one task, then dropped (which closes the connection).
class ConfigDb {
 public:
  explicit ConfigDb(sqlite3* handle) : db_(handle) {}
  ConfigDb(ConfigDb&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)),
        tables_(std::move(other.tables_)),
        statements_(std::move(other.statements_)) {}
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

  // The result of a statement's first step: SQLITE_ROW, SQLITE_DONE or the failure code.
  struct FirstStep {
    sqlite3_stmt* stmt;
    int rc;
  };

  // Binds the values to the connection's statement for the text and takes the first
  // step; the caller reads on and resets it (sql::ResetOnExit). Statements are prepared
  // once per text and kept while the connection is open: preparing is most of the cost
  // of a small read. A kept statement whose step fails as preparing the text would fail
  // (a table dropped or changed since) is prepared anew, so the caller gets the same
  // error value as from a fresh prepare.
  std::expected<FirstStep, sql::DbError> first_step(std::string_view sql,
                                                    std::vector<sql::SqlValue>& values);

 private:
  // The kept statement of the text, prepared now when there is none.
  std::expected<sqlite3_stmt*, sql::DbError> statement(std::string_view sql, bool& kept);

  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };

  sqlite3* db_ = nullptr;
  std::vector<const TableModel*> tables_;
  // Declared last, so its statements are finalized before the connection closes.
  std::unordered_map<std::string, sql::Statement, TextHash, std::equal_to<>> statements_;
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
