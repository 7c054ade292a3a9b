#pragma once

// Statement builders: every value travels as a bound parameter in the order of the
// "?" marks, never in the text. WHERE columns are table-qualified, ORDER BY and SET
// columns plain.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sql/db_error.hpp"
#include "sql/record.hpp"
#include "sql/sql_value.hpp"
#include "sql/table_model.hpp"

namespace quarvel::sql {

class Connection;

// Rendered SQL text and the values of its "?" marks, in order.
struct SqlPart {
  std::string sql;
  std::vector<SqlValue> params;
};

struct SqlFilterAnd;

// One "<table>.<column> <op> ?" condition; its value moves out when rendered.
struct SqlFilter {
  std::string column;
  std::string_view op;  // "=" or "!="
  std::optional<SqlValue> value;

  SqlFilterAnd and_(SqlFilter right) &&;
  SqlPart to_sql() &&;
};

struct SqlFilterAnd {
  SqlFilter left;
  SqlFilter right;

  SqlPart to_sql() &&;
};

struct SqlOrder {
  std::string column;
  bool descending = false;

  std::string to_sql() const;
};

SqlFilter eq(const ColumnDef& column, int32_t value);
SqlFilter eq(const ColumnDef& column, int64_t value);
SqlFilter ne(const ColumnDef& column, int64_t value);
SqlOrder asc(const ColumnDef& column);
SqlOrder desc(const ColumnDef& column);

struct SelectQuery {
  std::string_view table;
  std::string sql;
  std::vector<SqlValue> params;

  SelectQuery& filter(SqlFilter condition) &;
  SelectQuery& filter(SqlFilterAnd condition) &;
  SelectQuery& order_by(const SqlOrder& order) &;
  SelectQuery& limit(uint32_t count) &;
  SelectQuery filter(SqlFilter condition) && { return std::move(filter(std::move(condition))); }
  SelectQuery filter(SqlFilterAnd condition) && { return std::move(filter(std::move(condition))); }
  SelectQuery order_by(const SqlOrder& order) && { return std::move(order_by(order)); }
  SelectQuery limit(uint32_t count) && { return std::move(limit(count)); }

 private:
  // Appends " <clause>" and its values after the earlier ones.
  void append_clause(SqlPart clause);
};

// Counts every row the text selects; the program adds no clause to it.
struct CountQuery {
  std::string_view table;
  std::string sql;
  std::vector<SqlValue> params;

  std::expected<int64_t, DbError> fetch_count(Connection& db) &&;
};

struct DeleteQuery {
  std::string sql;
  std::vector<SqlValue> params;

  DeleteQuery& filter(SqlFilter condition) &;
  DeleteQuery& filter(SqlFilterAnd condition) &;
  DeleteQuery filter(SqlFilter condition) && { return std::move(filter(std::move(condition))); }
  DeleteQuery filter(SqlFilterAnd condition) && { return std::move(filter(std::move(condition))); }

  // The number of rows deleted. Unfiltered, it empties the table.
  std::expected<int, DbError> execute(Connection& db) &&;

 private:
  // Appends " <clause>" and its values after the earlier ones.
  void append_clause(SqlPart clause);
};

// Column names in table order and one row of values per inserted row.
struct InsertQuery {
  std::vector<std::string> columns;
  std::vector<std::vector<SqlValue>> rows;
};

struct UpdateQuery {
  std::string_view table;
  std::string where_sql;  // each filter adds " WHERE ..."
  std::vector<SqlValue> where_params;
  std::vector<std::string> set_columns;
  std::vector<SqlValue> set_values;

  UpdateQuery& set(const ColumnDef& column, int32_t value) &;
  UpdateQuery& filter(SqlFilter condition) &;
  UpdateQuery set(const ColumnDef& column, int32_t value) && {
    return std::move(set(column, value));
  }
  UpdateQuery filter(SqlFilter condition) && { return std::move(filter(std::move(condition))); }
};

// Start builders; `table` must outlive the query (the records' kTable names do).
SelectQuery select_from(std::string_view table);
CountQuery count_from(std::string_view table);
DeleteQuery delete_from(std::string_view table);

// Builds the insert of one row from the table's columns and the record's value of
// each (nothing for an absent id). A column without a value is left out when it is
// nullable, a primary key or has a default; otherwise the task ends.
InsertQuery insert_values(const TableModel& model, std::span<std::optional<SqlValue>> values);

// "INSERT INTO <t> (<c>, ...) VALUES (?, ...)[,(?, ...)]"; moves the row values out.
std::pair<std::string, std::vector<SqlValue>> insert_sql(std::string_view table,
                                                         InsertQuery& query);

// "UPDATE <t> SET <c>=?, ..." and the WHERE text; SET values first. Moves the values out.
std::pair<std::string, std::vector<SqlValue>> update_sql(UpdateQuery& query);

// ---- Per record type -------------------------------------------------------------

template <class R>
SelectQuery select() {
  return select_from(R::kTable);
}

template <class R>
CountQuery count() {
  return count_from(R::kTable);
}

template <class R>
DeleteQuery delete_query() {
  return delete_from(R::kTable);
}

template <class R>
UpdateQuery update() {
  return UpdateQuery{.table = R::kTable};
}

template <class R>
InsertQuery insert_values(const R& record) {
  std::array<std::optional<SqlValue>, column_count<R>()> values;
  std::size_t k = 0;
  for_each_field<R>([&](const auto& field) { values[k++] = to_sql_value(record.*(field.member)); });
  return insert_values(table_model<R>(), values);
}

template <class R>
std::pair<std::string, std::vector<SqlValue>> insert_sql(InsertQuery& query) {
  return insert_sql(R::kTable, query);
}

// The column of R that `member` holds: column(&LocationConfig::applied_status).
template <class R, class M>
const ColumnDef& column(M R::*member) {
  std::size_t index = 0;
  std::size_t found = column_count<R>();
  for_each_field<R>([&](const auto& field) {
    if constexpr (std::is_same_v<typename std::decay_t<decltype(field)>::Member, M>) {
      if (field.member == member) found = index;
    }
    ++index;
  });
  if (found == column_count<R>()) {
    throw TaskAbort("Unknown column of " + std::string(R::kTable));
  }
  return table_model<R>().columns[found];
}

// The column of R with this name; an unknown name ends the task.
template <class R>
const ColumnDef& column(std::string_view name) {
  for (const auto& c : table_model<R>().columns) {
    if (c.name == name) return c;
  }
  throw TaskAbort("Unknown column: " + std::string(name));
}

}  // namespace quarvel::sql
