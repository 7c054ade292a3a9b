/*
 * Runs SQL on one SQLite handle and keeps prepared statements in a map keyed by their text.
 * run_statement goes through first_step, which gets the statement from statement(), binds the
 * values and steps once; the statement stays owned by the map, so callers only borrow the pointer
 * and must reset it.
 */
#include "sql/connection.hpp"

#include <sqlite3.h>

namespace quarvel::sql {

namespace {

constexpr std::size_t kMaxKeptStatements = 128;

}  // namespace

void Connection::close() {
  // Kept statements are finalized before the connection closes.
  statements_.clear();
  // Closing a null handle is a no-op, so a moved-from connection can be destroyed.
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    statements_ = std::move(other.statements_);
  }
  return *this;
}

Connection::~Connection() { close(); }

std::expected<sqlite3_stmt*, DbError> Connection::statement(std::string_view text, bool& kept) {
  if (auto found = statements_.find(text); found != statements_.end()) {
    kept = true;
    return found->second.get();
  }
  kept = false;
  auto stmt = prepare(db_, text);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  // The texts come from the statement builders, a bounded set; the bound only guards
  // against a caller that puts values into the text.
  if (statements_.size() >= kMaxKeptStatements) {
    // At 128 entries every statement not in the middle of a read is dropped. Busy ones stay
    // because a caller still holds their pointer, so the map can exceed the bound.
    std::erase_if(statements_,
                  [](const auto& entry) { return !sqlite3_stmt_busy(entry.second.get()); });
  }
  return statements_.emplace(std::string(text), std::move(*stmt)).first->second.get();
}

std::expected<Connection::FirstStep, DbError> Connection::first_step(
    std::string_view text, std::vector<SqlValue>& values) {
  bool kept = false;
  auto stmt = statement(text, kept);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  sqlite3_reset(*stmt);
  if (auto bound = bind_values(*stmt, values); !bound) {
    sqlite3_clear_bindings(*stmt);
    return std::unexpected(std::move(bound.error()));
  }
  int rc = sqlite3_step(*stmt);
  // Extended codes carry the primary one in the low byte: 769 & 0xff is 1, SQLITE_ERROR.
  const int primary = rc & 0xff;
  if (kept && (primary == SQLITE_ERROR || primary == SQLITE_SCHEMA)) {
    // A failed step changed nothing; run the text as a new statement would.
    sqlite3_reset(*stmt);
    // Erasing forces a fresh prepare. This happens at most once per call, since a freshly prepared
    // statement is not retried.
    statements_.erase(statements_.find(text));
    stmt = statement(text, kept);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    if (auto bound = bind_values(*stmt, values); !bound) {
      sqlite3_clear_bindings(*stmt);
      return std::unexpected(std::move(bound.error()));
    }
    rc = sqlite3_step(*stmt);
  }
  return FirstStep{*stmt, rc};
}

std::expected<int, DbError> Connection::run_statement(std::string_view text,
                                                      std::vector<SqlValue> values) {
  auto first = first_step(text, values);
  if (!first) return std::unexpected(std::move(first.error()));
  ResetOnExit reset(first->stmt);
  // The row is not read; the reset guard ends the statement on this and the later returns.
  if (first->rc == SQLITE_ROW) return std::unexpected(DbError::rows_returned());
  if (first->rc != SQLITE_DONE) return std::unexpected(last_error(db_, first->rc));
  return sqlite3_changes(db_);
}

}  // namespace quarvel::sql
