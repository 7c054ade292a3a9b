#pragma once

// The pieces every executor shares: the prepared statement, value binding, the debug
// line and the strict reading of a result row.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sql/db_error.hpp"
#include "sql/sql_value.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace quarvel::sql {

// One prepared statement, finalized when dropped (a failed finalize is ignored).
class Statement {
 public:
  Statement() = default;
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  Statement(Statement&& other) noexcept : stmt_(std::exchange(other.stmt_, nullptr)) {}
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

// "Executing query: <sql>" at debug level on the "query" logger; never the values.
void log_query(std::string_view sql);

// The connection's last failure as a DbError: extended code and message.
DbError last_error(sqlite3* db, int code);

// Prepares the text as it is (no statement cache).
std::expected<Statement, DbError> prepare(sqlite3* db, std::string_view sql);

// Binds the values to placeholders 1..n in order; fails when their number differs
// from the statement's placeholder count.
std::expected<void, DbError> bind_values(sqlite3_stmt* stmt, std::vector<SqlValue>& values);

// Debug line, prepare and bind: the start of every executor.
std::expected<Statement, DbError> prepare_bound(sqlite3* db, std::string_view sql,
                                                std::vector<SqlValue> values);

// Runs a statement text without values (transaction control, DDL).
std::expected<void, DbError> exec(sqlite3* db, const char* sql);

// Moves to the next row: true on a row, false at the end. A failed step ends the task.
bool step_row(sqlite3_stmt* stmt, std::string_view table);
// The same for a step already taken that returned `rc`.
bool row_or_done(sqlite3_stmt* stmt, int rc, std::string_view table);

// Resets the statement and clears its values (a kept statement holds no secret) when
// the reading of its rows ends, however it ends.
class ResetOnExit {
 public:
  explicit ResetOnExit(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ResetOnExit(const ResetOnExit&) = delete;
  ResetOnExit& operator=(const ResetOnExit&) = delete;
  ~ResetOnExit();

 private:
  sqlite3_stmt* stmt_;
};

// The current row of a statement, read without conversions between storage classes.
// A read that breaks its rule ends the task, naming the table and the column.
class RowReader {
 public:
  RowReader(sqlite3_stmt* stmt, std::string_view table);

  std::optional<int32_t> id(int index) const;  // absent when it cannot be read as int32
  int32_t int32(int index, std::string_view column) const;
  int64_t int64(int index, std::string_view column) const;
  bool boolean(int index, std::string_view column) const;
  std::string text(int index, std::string_view column) const;

 private:
  // Ends the task unless the column exists and holds this storage class.
  void expect(int index, std::string_view column, int storage_class) const;

  sqlite3_stmt* stmt_;
  int count_;
  std::string_view table_;
};

}  // namespace quarvel::sql
