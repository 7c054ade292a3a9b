#pragma once

#include <optional>
#include <string>
#include <vector>

#include "sql/sql_value.hpp"

namespace quarvel {

enum class SqlType { Integer, Real, Text, Blob, Datetime };
enum class Constraint { PrimaryKey, NotNull, Unique, Autoincrement };

const char* to_sql(SqlType type);
const char* to_sql(Constraint constraint);

struct DefaultValue {
  sql::SqlValue value;
  std::string sql_text;
  friend bool operator==(const DefaultValue&, const DefaultValue&) = default;
};

// The constant description of one column.
struct ColumnDef {
  std::string name;
  std::string table;
  SqlType type = SqlType::Integer;
  std::vector<Constraint> constraints;
  std::optional<DefaultValue> default_value;
  std::string name_override;  // stands in for `name` when not empty

  const std::string& effective_name() const { return name_override.empty() ? name : name_override; }
  bool has(Constraint c) const;
  friend bool operator==(const ColumnDef&, const ColumnDef&) = default;
};

// A table and its columns in column order.
struct TableModel {
  std::string name;
  std::vector<ColumnDef> columns;
};

// "name TYPE CONSTRAINT... [DEFAULT x]" as written into DDL.
std::string definition_text(const ColumnDef& column);
// The column definitions in column order joined by ",".
std::string definition_list(const TableModel& table);
// "CREATE TABLE <t> (<definition list>)".
std::string create_table_sql(const TableModel& table);

}  // namespace quarvel
