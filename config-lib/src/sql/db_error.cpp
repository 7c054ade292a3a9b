/*
 * Builds the DbError variants, each filling only the fields its kind uses, and turns them into
 * text.
 */
#include "sql/db_error.hpp"

#include <fmt/format.h>
#include <sqlite3.h>

namespace quarvel::sql {

DbError DbError::sqlite(int code, std::optional<std::string> message) {
  return DbError{.kind = Kind::Sqlite, .code = code, .message = std::move(message)};
}

DbError DbError::wrong_parameter_count(int given, int needed) {
  return DbError{.kind = Kind::WrongParameterCount, .given = given, .needed = needed};
}

DbError DbError::rows_returned() { return DbError{.kind = Kind::RowsReturned}; }

std::string DbError::to_string() const {
  switch (kind) {
    case Kind::Sqlite:
      // Presence decides, not content: an empty message is returned as it is. Without one, code 5
      // reads "Error code 5: database is locked".
      if (message) return *message;
      return fmt::format("Error code {}: {}", code, sqlite3_errstr(code));
    case Kind::WrongParameterCount:
      return fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", given,
                         needed);
    case Kind::RowsReturned:
      return "Execute returned results - did you mean to call query?";
  }
  return {};
}

}  // namespace quarvel::sql
