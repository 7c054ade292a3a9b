#pragma once

// Running the statements of the builders against a ConfigDb. One statement per call,
// on the connection's kept statement for its text; autocommit unless the caller holds
// a Transaction.

#include <cstdint>
#include <expected>
#include <string_view>
#include <type_traits>
#include <vector>

#include "sql/connection.hpp"
#include "sql/db_error.hpp"
#include "sql/query.hpp"
#include "sql/record.hpp"
#include "sql/statement.hpp"

namespace quarvel::sql {

// One record from the current row, its first column at row column `start`. A failed
// read of `id` leaves it absent; any other failed read ends the task.
template <class R>
R from_row(const RowReader& row, int start) {
  R record{};
  int index = start;
  for_each_field<R>([&](const auto& field) {
    auto& member = record.*(field.member);
    constexpr FieldKind kind = std::decay_t<decltype(field)>::kind;
    if constexpr (kind == FieldKind::Id) {
      member = row.id(index);
    } else if constexpr (kind == FieldKind::Int32) {
      member = row.int32(index, field.name);
    } else if constexpr (kind == FieldKind::Int64) {
      member = row.int64(index, field.name);
    } else if constexpr (kind == FieldKind::Bool) {
      member = row.boolean(index, field.name);
    } else {
      member = row.text(index, field.name);
    }
    ++index;
  });
  return record;
}

// Steps the bound statement to its end, one record per row in delivery order; the
// statement is reset when reading ends, also when a row or a step fails. `first_rc`:
// the result of a first step already taken.
template <class R>
std::vector<R> from_rows(sqlite3_stmt* stmt, int start, std::optional<int> first_rc = {}) {
  ResetOnExit reset(stmt);
  RowReader row(stmt, R::kTable);
  std::vector<R> records;
  bool more = first_rc ? row_or_done(stmt, *first_rc, R::kTable) : step_row(stmt, R::kTable);
  for (; more; more = step_row(stmt, R::kTable)) records.push_back(from_row<R>(row, start));
  return records;
}

// The records the query selects, on the connection's kept statement for the text.
// Preparing or binding failures are DbErrors; a failure while rows are read ends the task.
template <class R>
std::expected<std::vector<R>, DbError> fetch(Connection& db, SelectQuery query) {
  log_query(query.sql);
  auto first = db.first_step(query.sql, query.params);
  if (!first) return std::unexpected(std::move(first.error()));
  return from_rows<R>(first->stmt, 0, first->rc);
}

// Runs an INSERT text with its values; the new row's id.
std::expected<int64_t, DbError> run_insert(Connection& db, std::string_view sql,
                                           std::vector<SqlValue> values);

// Adds the record as a new row; the id SQLite gave it. A record that carries an id is
// inserted with it.
template <class R>
std::expected<int64_t, DbError> insert(Connection& db, const R& record) {
  InsertQuery query = insert_values(record);
  auto [text, values] = insert_sql<R>(query);
  return run_insert(db, text, std::move(values));
}

// The number of rows the update changed.
std::expected<int, DbError> execute_update(Connection& db, UpdateQuery query);

}  // namespace quarvel::sql
