/*
 * Runs built statements on a Connection, logging the text before each run so that failing ones are
 * logged too. Changes go through run_statement, while the count takes the first step itself and
 * reads the row.
 */
#include "sql/executor.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

#include "platform/platform.hpp"

namespace quarvel::sql {

std::expected<int64_t, DbError> run_insert(Connection& db, std::string_view sql,
                                           std::vector<SqlValue> values) {
  log_query(sql);
  auto run = db.run_statement(sql, std::move(values));
  if (!run) return std::unexpected(std::move(run.error()));
  // SQLite keeps this id per connection, so it must be read before another insert runs on the same
  // one.
  return static_cast<int64_t>(sqlite3_last_insert_rowid(db.handle()));
}

std::expected<int, DbError> execute_update(Connection& db, UpdateQuery query) {
  auto [text, values] = update_sql(query);
  log_query(text);
  return db.run_statement(text, std::move(values));
}

std::expected<int, DbError> DeleteQuery::execute(Connection& db) && {
  log_query(sql);
  return db.run_statement(sql, std::move(params));
}

std::expected<int64_t, DbError> CountQuery::fetch_count(Connection& db) && {
  log_query(sql);
  auto first = db.first_step(sql, params);
  if (!first) return std::unexpected(std::move(first.error()));
  ResetOnExit reset(first->stmt);
  // A count without a row breaks an invariant, so it throws instead of returning a DbError.
  if (!row_or_done(first->stmt, first->rc, table)) {
    throw TaskAbort(fmt::format("Counting the rows of {} returned no row", table));
  }
  return static_cast<int64_t>(sqlite3_column_int64(first->stmt, 0));
}

}  // namespace quarvel::sql
