/*
 * Carries a SQL text and its values through SQLite: prepare_bound logs the text, compiles it and
 * binds the values, then step_row moves through the rows and RowReader reads the columns. Failures
 * before the rows are returned as DbError; failures while rows are read throw TaskAbort. Statement
 * owns the SQLite handle and finalizes it, while ResetOnExit and RowReader only borrow it, so it
 * must outlive them.
 */
#include "sql/statement.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <climits>

#include "platform/platform.hpp"
#include "text/text.hpp"

namespace quarvel::sql {

namespace {

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "INTEGER";
    case SQLITE_FLOAT:
      return "REAL";
    case SQLITE_TEXT:
      return "TEXT";
    case SQLITE_BLOB:
      return "BLOB";
    default:
      return "NULL";
  }
}

DbError too_big() { return DbError::sqlite(SQLITE_TOOBIG, std::nullopt); }

}  // namespace

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void log_query(std::string_view sql) {
  static spdlog::logger& logger = platform::diag("query");
  if (logger.should_log(spdlog::level::debug)) {
    logger.debug("Executing query: {}", sql);
  }
}

DbError last_error(sqlite3* db, int code) {
  // SQLite owns the message and overwrites it on later calls on the connection, so it is copied
  // here, right after the failure.
  return DbError::sqlite(code, std::string(sqlite3_errmsg(db)));
}

std::expected<Statement, DbError> prepare(sqlite3* db, std::string_view sql) {
  // The length is passed to SQLite as an int, so it is checked before the cast; a negative length
  // would make SQLite read up to a zero byte instead.
  if (sql.size() >= static_cast<std::size_t>(INT_MAX)) return std::unexpected(too_big());
  sqlite3_stmt* stmt = nullptr;
  // With no tail pointer, only the first statement in the text is compiled and anything after it
  // is ignored.
  const int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return std::unexpected(last_error(db, rc));
  }
  return Statement(stmt);
}

std::expected<void, DbError> bind_values(sqlite3_stmt* stmt, std::vector<SqlValue>& values) {
  const int needed = sqlite3_bind_parameter_count(stmt);
  int index = 1;
  for (const auto& value : values) {
    if (index > needed) break;
    int rc;
    if (value.is_integer()) {
      rc = sqlite3_bind_int64(stmt, index, value.integer());
    } else {
      // SQLITE_TRANSIENT makes SQLite copy the text, which prepare_bound needs: its values are
      // gone once it returns.
      const std::string& text = value.text();
      if (text.size() >= static_cast<std::size_t>(INT_MAX)) return std::unexpected(too_big());
      // An empty text stays a text: SQLite would bind a null pointer as NULL.
      rc = sqlite3_bind_text(stmt, index, text.empty() ? "" : text.data(),
                             static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) return std::unexpected(last_error(sqlite3_db_handle(stmt), rc));
    ++index;
  }
  // A surplus is reported as needed + 1, which keeps a huge size out of the int cast: 5 values for
  // 2 marks give 3, while 1 value for 2 marks gives 1.
  const int given = values.size() > static_cast<std::size_t>(needed)
                        ? needed + 1
                        : static_cast<int>(values.size());
  if (given != needed) return std::unexpected(DbError::wrong_parameter_count(given, needed));
  return {};
}

std::expected<Statement, DbError> prepare_bound(sqlite3* db, std::string_view sql,
                                                std::vector<SqlValue> values) {
  log_query(sql);
  auto stmt = prepare(db, sql);
  if (!stmt) return stmt;
  if (auto bound = bind_values(stmt->get(), values); !bound) {
    return std::unexpected(std::move(bound.error()));
  }
  return stmt;
}

std::expected<void, DbError> exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc == SQLITE_OK) return {};
  DbError error =
      DbError::sqlite(sqlite3_extended_errcode(db),
                      message != nullptr ? std::optional<std::string>(message) : std::nullopt);
  sqlite3_free(message);
  return std::unexpected(std::move(error));
}

bool step_row(sqlite3_stmt* stmt, std::string_view table) {
  return row_or_done(stmt, sqlite3_step(stmt), table);
}

bool row_or_done(sqlite3_stmt* stmt, int rc, std::string_view table) {
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Every other code ends here, a busy or locked database included.
  throw TaskAbort(fmt::format("Failed to read rows of {}: error code {}: {}", table, rc,
                              sqlite3_errmsg(sqlite3_db_handle(stmt))));
}

ResetOnExit::~ResetOnExit() {
  // A reset keeps the bound values, so they are cleared separately; a reset that repeats the error
  // of the last step is ignored.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

RowReader::RowReader(sqlite3_stmt* stmt, std::string_view table)
    : stmt_(stmt), count_(sqlite3_column_count(stmt)), table_(table) {}

// Unlike the other reads, nothing here throws: a missing column, a NULL or 2147483648 all give an
// absent id.
std::optional<int32_t> RowReader::id(int index) const {
  if (index >= count_ || sqlite3_column_type(stmt_, index) != SQLITE_INTEGER) return std::nullopt;
  const int64_t value = sqlite3_column_int64(stmt_, index);
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(value);
}

void RowReader::expect(int index, std::string_view column, int storage_class) const {
  if (index >= count_) {
    throw TaskAbort(fmt::format("Failed to read a row of {}: column index {} is beyond the row",
                                table_, index));
  }
  // The type is asked before the value is fetched, since SQLite's value functions convert
  // silently, for instance NULL to 0.
  const int type = sqlite3_column_type(stmt_, index);
  if (type != storage_class) {
    throw TaskAbort(fmt::format("Failed to read a row of {}: column {} ({}) holds {}, not {}",
                                table_, index, column, storage_class_name(type),
                                storage_class_name(storage_class)));
  }
}

int32_t RowReader::int32(int index, std::string_view column) const {
  expect(index, column, SQLITE_INTEGER);
  const int64_t value = sqlite3_column_int64(stmt_, index);
  if (value < INT32_MIN || value > INT32_MAX) {
    throw TaskAbort(fmt::format(
        "Failed to read a row of {}: column {} ({}) value {} is out of the 32-bit range", table_,
        index, column, value));
  }
  return static_cast<int32_t>(value);
}

int64_t RowReader::int64(int index, std::string_view column) const {
  expect(index, column, SQLITE_INTEGER);
  return sqlite3_column_int64(stmt_, index);
}

bool RowReader::boolean(int index, std::string_view column) const {
  expect(index, column, SQLITE_INTEGER);
  return sqlite3_column_int64(stmt_, index) != 0;
}

std::string RowReader::text(int index, std::string_view column) const {
  expect(index, column, SQLITE_TEXT);
  const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  // Asked after sqlite3_column_text, so the size counts the bytes of the UTF-8 form just returned;
  // zero bytes inside the text are kept.
  const int size = sqlite3_column_bytes(stmt_, index);
  std::string_view view(bytes != nullptr ? bytes : "", static_cast<std::size_t>(size));
  if (!text::is_valid_utf8(view)) {
    throw TaskAbort(fmt::format("Failed to read a row of {}: column {} ({}) is not valid UTF-8",
                                table_, index, column));
  }
  // The bytes belong to SQLite and last only until the next step at the latest, so a copy leaves.
  return std::string(view);
}

}  // namespace quarvel::sql
