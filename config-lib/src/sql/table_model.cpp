/*
 * Renders a table description as CREATE TABLE text. create_table_sql takes the column list from
 * definition_list, which calls definition_text for each column, and the two to_sql overloads
 * supply the type and constraint words. Names and default texts enter the SQL exactly as the model
 * holds them.
 */
#include "sql/table_model.hpp"

#include <algorithm>

namespace quarvel {

const char* to_sql(SqlType type) {
  switch (type) {
    case SqlType::Integer:
      return "INTEGER";
    case SqlType::Real:
      return "REAL";
    case SqlType::Text:
      return "TEXT";
    case SqlType::Blob:
      return "BLOB";
    case SqlType::Datetime:
      return "DATETIME";
  }
  return "";
}

const char* to_sql(Constraint constraint) {
  switch (constraint) {
    case Constraint::PrimaryKey:
      return "PRIMARY KEY";
    case Constraint::NotNull:
      return "NOT NULL";
    case Constraint::Unique:
      return "UNIQUE";
    case Constraint::Autoincrement:
      return "AUTOINCREMENT";
  }
  return "";
}

bool ColumnDef::has(Constraint c) const {
  return std::find(constraints.begin(), constraints.end(), c) != constraints.end();
}

std::string definition_text(const ColumnDef& column) {
  std::string text = column.effective_name();
  text += ' ';
  text += to_sql(column.type);
  // Constraints keep their list order, which SQLite's grammar depends on: AUTOINCREMENT must
  // follow PRIMARY KEY, as in "id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL".
  for (Constraint c : column.constraints) {
    text += ' ';
    text += to_sql(c);
  }
  if (column.default_value) {
    text += " DEFAULT ";
    text += column.default_value->sql_text;
  }
  return text;
}

std::string definition_list(const TableModel& table) {
  std::string list;
  for (const auto& column : table.columns) {
    if (!list.empty()) list += ',';
    list += definition_text(column);
  }
  return list;
}

std::string create_table_sql(const TableModel& table) {
  return "CREATE TABLE " + table.name + " (" + definition_list(table) + ")";
}

}  // namespace quarvel
