#pragma once

#include <expected>
#include <string_view>
#include <utility>
#include <vector>

#include "sql/db_error.hpp"
#include "sql/sql_value.hpp"

struct sqlite3;

namespace quarvel::sql {

// One SQLite connection, closed when dropped: what every statement of this module runs
// on. The store's ConfigDb is one.
class Connection {
 public:
  explicit Connection(sqlite3* handle) : db_(handle) {}
  Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  sqlite3* handle() const { return db_; }

  // Prepares, binds and steps one statement that returns no rows; the number of rows
  // it changed. The caller writes the debug line.
  std::expected<int, DbError> run_statement(std::string_view sql, std::vector<SqlValue> values);

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace quarvel::sql
