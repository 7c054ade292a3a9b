/*
 * Turns tables, columns and values into SQL text plus the list of values for its ? marks. A filter
 * renders to a SqlPart, and the builders add each part to the end of the text and of the values,
 * so the two stay in step. Clauses land in call order: filter comes before order_by, and order_by
 * before limit. Inserts and updates are collected as data first and rendered by insert_sql and
 * update_sql, which move the values out, so each such query is rendered once.
 */
#include "sql/query.hpp"

#include "platform/platform.hpp"

namespace quarvel::sql {

namespace {

// Every clause goes after exactly one blank; its values follow the earlier ones.
void append(std::string& sql, std::vector<SqlValue>& params, std::string_view clause,
            std::vector<SqlValue> values) {
  sql += ' ';
  sql += clause;
  for (auto& v : values) params.push_back(std::move(v));
}

SqlFilter make_filter(const ColumnDef& column, std::string_view op, SqlValue value) {
  std::string qualified;
  qualified.reserve(column.table.size() + 1 + column.name.size());
  qualified += column.table;
  qualified += '.';
  qualified += column.name;
  return SqlFilter{std::move(qualified), op, std::move(value)};
}

// The keyword is added on every call, so a query takes one filter call; two conditions are joined
// with and_ beforehand.
SqlPart where_clause(SqlPart condition) {
  condition.sql.insert(0, "WHERE ");
  return condition;
}

}  // namespace

SqlFilterAnd SqlFilter::and_(SqlFilter right) && {
  return SqlFilterAnd{std::move(*this), std::move(right)};
}

SqlPart SqlFilter::to_sql() && {
  SqlPart part;
  part.sql.reserve(column.size() + op.size() + 4);
  part.sql += column;
  part.sql += ' ';
  part.sql += op;
  part.sql += " ?";
  if (value) {
    part.params.push_back(std::move(*value));
    // A moved-from optional still counts as filled; the reset empties it, so a second rendering
    // adds no hollow value.
    value.reset();
  }
  return part;
}

SqlPart SqlFilterAnd::to_sql() && {
  // The left side is rendered and its values placed first, matching the marks: eq on t.a with 1
  // and ne on t.b with 2 give "t.a = ? AND t.b != ?" with 1, 2.
  SqlPart part = std::move(left).to_sql();
  SqlPart second = std::move(right).to_sql();
  part.sql += " AND ";
  part.sql += second.sql;
  for (auto& v : second.params) part.params.push_back(std::move(v));
  return part;
}

std::string SqlOrder::to_sql() const { return column + (descending ? " DESC" : " ASC"); }

SqlFilter eq(const ColumnDef& column, int32_t value) {
  return make_filter(column, "=", SqlValue(value));
}
SqlFilter eq(const ColumnDef& column, int64_t value) {
  return make_filter(column, "=", SqlValue(value));
}
SqlFilter ne(const ColumnDef& column, int64_t value) {
  return make_filter(column, "!=", SqlValue(value));
}
SqlOrder asc(const ColumnDef& column) { return SqlOrder{column.name, false}; }
SqlOrder desc(const ColumnDef& column) { return SqlOrder{column.name, true}; }

SelectQuery select_from(std::string_view table) {
  return SelectQuery{.table = table, .sql = "SELECT * FROM " + std::string(table)};
}

CountQuery count_from(std::string_view table) {
  return CountQuery{.table = table, .sql = "SELECT COUNT(*) FROM " + std::string(table)};
}

DeleteQuery delete_from(std::string_view table) {
  return DeleteQuery{.sql = "DELETE FROM " + std::string(table)};
}

void SelectQuery::append_clause(SqlPart clause) {
  append(sql, params, clause.sql, std::move(clause.params));
}

SelectQuery& SelectQuery::filter(SqlFilter condition) & {
  append_clause(where_clause(std::move(condition).to_sql()));
  return *this;
}

SelectQuery& SelectQuery::filter(SqlFilterAnd condition) & {
  append_clause(where_clause(std::move(condition).to_sql()));
  return *this;
}

SelectQuery& SelectQuery::order_by(const SqlOrder& order) & {
  append_clause(SqlPart{"ORDER BY " + order.to_sql(), {}});
  return *this;
}

SelectQuery& SelectQuery::limit(uint32_t count) & {
  // The count is bound, not written into the text; it widens to 64 bits, so 4294967295 stays
  // positive.
  SqlPart clause{"LIMIT ?", {}};
  clause.params.emplace_back(count);
  append_clause(std::move(clause));
  return *this;
}

void DeleteQuery::append_clause(SqlPart clause) {
  append(sql, params, clause.sql, std::move(clause.params));
}

DeleteQuery& DeleteQuery::filter(SqlFilter condition) & {
  append_clause(where_clause(std::move(condition).to_sql()));
  return *this;
}

DeleteQuery& DeleteQuery::filter(SqlFilterAnd condition) & {
  append_clause(where_clause(std::move(condition).to_sql()));
  return *this;
}

// Names and values grow together, so the value at position i belongs to the i-th "=?" that
// update_sql writes.
UpdateQuery& UpdateQuery::set(const ColumnDef& column, int32_t value) & {
  set_columns.push_back(column.name);
  set_values.emplace_back(value);
  return *this;
}

UpdateQuery& UpdateQuery::filter(SqlFilter condition) & {
  // The WHERE text and values are kept apart from the SET ones, so set may still be called after
  // filter.
  auto part = where_clause(std::move(condition).to_sql());
  append(where_sql, where_params, part.sql, std::move(part.params));
  return *this;
}

InsertQuery insert_values(const TableModel& model, std::span<std::optional<SqlValue>> values) {
  InsertQuery query;
  query.columns.reserve(model.columns.size());
  auto& row = query.rows.emplace_back();
  row.reserve(model.columns.size());
  for (std::size_t k = 0; k < model.columns.size(); ++k) {
    const ColumnDef& column = model.columns[k];
    // A values span shorter than the columns counts as absent for the rest. An absent id is a
    // primary key, so its column is skipped and SQLite assigns the number.
    if (k >= values.size() || !values[k]) {
      const bool may_leave_out = !column.has(Constraint::NotNull) ||
                                 column.has(Constraint::PrimaryKey) ||
                                 column.default_value.has_value();
      if (may_leave_out) continue;
      throw TaskAbort("Column '" + column.name + "' is not nullable");
    }
    query.columns.push_back(column.name);
    row.push_back(std::move(*values[k]));
  }
  return query;
}

std::pair<std::string, std::vector<SqlValue>> insert_sql(std::string_view table,
                                                         InsertQuery& query) {
  std::pair<std::string, std::vector<SqlValue>> out;
  auto& [sql, params] = out;
  sql.reserve(32 + table.size() + query.columns.size() * 20);
  sql += "INSERT INTO ";
  sql += table;
  sql += " (";
  for (std::size_t i = 0; i < query.columns.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += query.columns[i];
  }
  sql += ") VALUES ";
  bool first_row = true;
  for (auto& row : query.rows) {
    if (!first_row) sql += ',';
    first_row = false;
    sql += '(';
    // Values are taken row by row: two rows of two columns give "(?, ?),(?, ?)" with the first
    // row's values at positions 1 and 2, the second's at 3 and 4. Every row needs as many values
    // as there are columns.
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) sql += ", ";
      sql += '?';
      params.push_back(std::move(row[i]));
    }
    sql += ')';
    row.clear();
  }
  return out;
}

std::pair<std::string, std::vector<SqlValue>> update_sql(UpdateQuery& query) {
  std::pair<std::string, std::vector<SqlValue>> out;
  auto& [sql, params] = out;
  sql += "UPDATE ";
  sql += query.table;
  sql += " SET ";
  for (std::size_t i = 0; i < query.set_columns.size(); ++i) {
    if (i > 0) sql += ", ";
    sql += query.set_columns[i];
    sql += "=?";
  }
  // where_sql is empty without a filter, so every row is updated; otherwise it brings its own
  // leading blank from append.
  sql += query.where_sql;
  params.reserve(query.set_values.size() + query.where_params.size());
  for (auto& v : query.set_values) params.push_back(std::move(v));
  for (auto& v : query.where_params) params.push_back(std::move(v));
  query.set_values.clear();
  query.where_params.clear();
  return out;
}

}  // namespace quarvel::sql
