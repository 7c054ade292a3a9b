#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sql/db_error.hpp"
#include "sql/sql_value.hpp"
#include "sql/statement.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace quarvel::sql {

// One SQLite connection, closed when dropped: what every statement of this module runs
// on. The store's ConfigDb is one.
class Connection {
 public:
  explicit Connection(sqlite3* handle) : db_(handle) {}
  Connection(Connection&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)), statements_(std::move(other.statements_)) {}
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  sqlite3* handle() const { return db_; }

  // Prepares, binds and steps one statement that returns no rows; the number of rows
  // it changed. The caller writes the debug line.
  std::expected<int, DbError> run_statement(std::string_view sql, std::vector<SqlValue> values);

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
  std::expected<FirstStep, DbError> first_step(std::string_view sql, std::vector<SqlValue>& values);

 private:
  // The kept statement of the text, prepared now when there is none.
  std::expected<sqlite3_stmt*, DbError> statement(std::string_view sql, bool& kept);
  void close();

  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, Statement, TextHash, std::equal_to<>> statements_;
};

}  // namespace quarvel::sql
