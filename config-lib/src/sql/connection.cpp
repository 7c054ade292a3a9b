#include "sql/connection.hpp"

#include <sqlite3.h>

#include <optional>

#include "sql/statement.hpp"

namespace quarvel::sql {

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Connection::~Connection() { sqlite3_close_v2(db_); }

std::expected<int, DbError> Connection::run_statement(std::string_view text,
                                                      std::vector<SqlValue> values) {
  auto stmt = prepare(db_, text);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  if (auto bound = bind_values(stmt->get(), values); !bound) {
    return std::unexpected(std::move(bound.error()));
  }
  const int rc = sqlite3_step(stmt->get());
  std::optional<DbError> failure;
  if (rc == SQLITE_ROW) {
    failure = DbError::rows_returned();
  } else if (rc != SQLITE_DONE) {
    failure = last_error(db_, rc);
  }
  sqlite3_reset(stmt->get());
  if (failure) return std::unexpected(std::move(*failure));
  return sqlite3_changes(db_);
}

}  // namespace quarvel::sql
