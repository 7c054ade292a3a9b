#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sql/connection.hpp"
#include "sql/db_error.hpp"
#include "sql/sql_value.hpp"
#include "sql/table_model.hpp"

namespace quarvel::storage {

inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

// One connection to "/switch/config.db" and its table registry. Used by one thread
// for one task, then dropped (which closes the connection).
class ConfigDb : public sql::Connection {
 public:
  using Connection::Connection;

  // Adds a table, replacing one of the same name. The model is constant data that
  // outlives every connection (table_model<R>()).
  void register_table(const TableModel& model);
  const TableModel* find_table(std::string_view name) const;
  const std::vector<const TableModel*>& tables() const { return tables_; }

 private:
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
