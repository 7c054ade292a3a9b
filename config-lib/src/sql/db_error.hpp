#pragma once

#include <optional>
#include <string>

namespace quarvel::sql {

// The error of every statement executor.
struct DbError {
  enum class Kind {
    Sqlite,               // code (extended) and SQLite's message, when there was one
    WrongParameterCount,  // given values against needed placeholders
    RowsReturned,         // a changing statement produced a row
  };
  Kind kind = Kind::Sqlite;
  int code = 0;
  std::optional<std::string> message;
  int given = 0;
  int needed = 0;

  static DbError sqlite(int code, std::optional<std::string> message);
  static DbError wrong_parameter_count(int given, int needed);
  static DbError rows_returned();

  // The primary result code (the low 8 bits of the extended one).
  int primary_code() const { return code & 0xff; }
  std::string to_string() const;
};

}  // namespace quarvel::sql
