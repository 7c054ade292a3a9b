/*
 * Compares the tables in the database file with the registered models and changes the file where
 * they differ. migrate_schema lists the tables once, drops the unregistered ones, passes the
 * others to migrate_table and creates what is missing. migrate_table prefers in-place ALTER
 * statements and falls back to a single rebuild, which copies the rows into a new table. Failures
 * leave as TaskAbort through fail, except in drop_column, where a refused drop is an expected
 * answer.
 */
#include "store/migration.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"
#include "sql/statement.hpp"
#include "sql/transaction.hpp"

namespace quarvel::storage {

namespace {

// A column as the file declares it.
struct FileColumn {
  std::string name;
  SqlType type = SqlType::Integer;
  // Holds only NOT NULL, primary key and AUTOINCREMENT, the ones read_columns can find. A UNIQUE
  // in the file is not seen, so a difference in it starts no migration.
  std::vector<Constraint> constraints;
  std::optional<std::string> default_text;  // read, never compared
};

[[noreturn]] void fail(std::string_view what, const sql::DbError& error) {
  throw TaskAbort(fmt::format("Database migration failed: {}: {}", what, error.to_string()));
}

void run(ConfigDb& db, const std::string& statement) {
  if (auto done = sql::exec(db.handle(), statement.c_str()); !done) fail(statement, done.error());
}

// Names read from the file are quoted wherever they reach SQL text.
std::string quoted_name(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  out += '"';
  return out;
}

sql::Statement prepare_bound(ConfigDb& db, std::string_view text,
                             std::vector<sql::SqlValue> values) {
  auto stmt = sql::prepare(db.handle(), text);
  if (!stmt) fail(text, stmt.error());
  if (auto bound = sql::bind_values(stmt->get(), values); !bound) fail(text, bound.error());
  return std::move(*stmt);
}

// Steps one row; false at the end. A failed step ends the migration.
bool next_row(sqlite3_stmt* stmt, std::string_view text) {
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // fail does not return, so a busy or broken database can never pass for the end of the rows.
  fail(text, sql::last_error(sqlite3_db_handle(stmt), rc));
}

std::string column_text(sqlite3_stmt* stmt, int index) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
  // The length is asked for after the text, since it then counts the bytes of that UTF-8 form.
  // NULL gives an empty string, so callers that must tell the two apart check the column type
  // first.
  return text != nullptr ? std::string(text, sqlite3_column_bytes(stmt, index)) : std::string();
}

std::vector<std::string> list_tables(ConfigDb& db) {
  constexpr std::string_view kList = "SELECT name FROM sqlite_master WHERE type='table'";
  auto stmt = prepare_bound(db, kList, {});
  std::vector<std::string> tables;
  while (next_row(stmt.get(), kList)) {
    std::string name = column_text(stmt.get(), 0);
    // SQLite keeps this table itself for AUTOINCREMENT. No model is registered for it, so listing
    // it would make migrate_schema try to drop it.
    if (name != "sqlite_sequence") tables.push_back(std::move(name));
  }
  return tables;
}

// Letter case is ignored, but the declared type must otherwise equal one of the known words. There
// is no fallback by SQLite's type affinity: another word stops the migration before that table is
// changed.
SqlType parse_type(const std::string& table, const std::string& column, std::string declared) {
  std::transform(declared.begin(), declared.end(), declared.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  for (SqlType type :
       {SqlType::Integer, SqlType::Real, SqlType::Text, SqlType::Blob, SqlType::Datetime}) {
    if (declared == to_sql(type)) return type;
  }
  throw TaskAbort(fmt::format("Database migration failed: column {} of table {} has type '{}'",
                              column, table, declared));
}

std::vector<FileColumn> read_columns(ConfigDb& db, const std::string& table) {
  constexpr std::string_view kInfo =
      "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?)";
  constexpr std::string_view kAutoincrement =
      "SELECT 'is-autoincrement' FROM sqlite_master WHERE tbl_name = ? AND sql LIKE "
      "'%AUTOINCREMENT%'";

  bool autoincrement = false;
  {
    auto stmt = prepare_bound(db, kAutoincrement, {sql::SqlValue(table)});
    while (next_row(stmt.get(), kAutoincrement)) {
      // AUTOINCREMENT is found in the table's CREATE text, not per column; the loop below gives it
      // to the primary key column.
      if (column_text(stmt.get(), 0) == "is-autoincrement") autoincrement = true;
    }
  }

  std::vector<FileColumn> columns;
  auto stmt = prepare_bound(db, kInfo, {sql::SqlValue(table)});
  while (next_row(stmt.get(), kInfo)) {
    FileColumn c;
    c.name = column_text(stmt.get(), 0);
    c.type = parse_type(table, c.name, column_text(stmt.get(), 1));
    // pk is 0 outside the key and otherwise the column's position in it, so any nonzero value
    // counts.
    const bool primary_key = sqlite3_column_int64(stmt.get(), 4) != 0;
    if (sqlite3_column_int64(stmt.get(), 2) != 0) c.constraints.push_back(Constraint::NotNull);
    if (primary_key) c.constraints.push_back(Constraint::PrimaryKey);
    if (primary_key && autoincrement) c.constraints.push_back(Constraint::Autoincrement);
    if (sqlite3_column_type(stmt.get(), 3) != SQLITE_NULL) {
      c.default_text = column_text(stmt.get(), 3);
    }
    columns.push_back(std::move(c));
  }
  return columns;
}

const FileColumn* find(const std::vector<FileColumn>& columns, std::string_view name) {
  for (const auto& c : columns) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

const ColumnDef* find(const TableModel& model, std::string_view name) {
  for (const auto& c : model.columns) {
    if (c.name == name) return &c;
  }
  return nullptr;
}

// Unchanged: same type word, and no constraint the model lacks.
bool unchanged(const FileColumn& file, const ColumnDef& model) {
  if (file.type != model.type) return false;
  return std::all_of(file.constraints.begin(), file.constraints.end(),
                     [&](Constraint c) { return model.has(c); });
}

// The model's columns present in the file, in model order, against the file's order.
bool same_order(const std::vector<FileColumn>& file, const TableModel& model) {
  std::size_t next = 0;
  for (const auto& c : model.columns) {
    if (find(file, c.name) == nullptr) continue;
    if (next >= file.size() || file[next].name != c.name) return false;
    ++next;
  }
  return true;
}

// Compares position by position, so a changed order alone already makes it false.
bool up_to_date(const std::vector<FileColumn>& file, const TableModel& model) {
  if (file.size() != model.columns.size()) return false;
  for (std::size_t k = 0; k < file.size(); ++k) {
    if (file[k].name != model.columns[k].name || !unchanged(file[k], model.columns[k])) {
      return false;
    }
  }
  return true;
}

bool has_rows(ConfigDb& db, const TableModel& model) {
  const std::string text = "SELECT 1 FROM " + model.name + " LIMIT 1";
  auto stmt = prepare_bound(db, text, {});
  return next_row(stmt.get(), text);
}

// SQLite adds a column only when existing rows can take it as it is declared.
bool can_add(const ColumnDef& column, bool rows) {
  if (column.has(Constraint::PrimaryKey) || column.has(Constraint::Unique)) return false;
  // For example, a NOT NULL column without a default can be added while the table is empty; once
  // it has rows, the column has to wait for the rebuild.
  return column.default_value.has_value() || !column.has(Constraint::NotNull) || !rows;
}

// The value a column added to existing rows starts with.
std::string fill_value(const ColumnDef& column) {
  if (column.default_value) return column.default_value->sql_text;
  return column.type == SqlType::Text ? "''" : "0";
}

// Drops a column in place; false, with nothing changed, when SQLite cannot.
bool drop_column(ConfigDb& db, const std::string& table, const std::string& column) {
  run(db, "SAVEPOINT drop_column");
  const std::string drop = "ALTER TABLE " + table + " DROP COLUMN " + quoted_name(column) + ";";
  const bool dropped = sql::exec(db.handle(), drop.c_str()).has_value();
  if (!dropped) run(db, "ROLLBACK TO drop_column");
  // ROLLBACK TO undoes the work but leaves the savepoint open, so the release is needed on both
  // paths.
  run(db, "RELEASE drop_column");
  return dropped;
}

// Recreates the table in model order and copies the rows by column name; columns the
// file lacks get their fill value (a missing primary key is assigned by SQLite).
void rebuild(ConfigDb& db, const TableModel& model, const std::vector<FileColumn>& file) {
  const std::string temp = "temp_" + model.name + "_new";
  std::string into;
  std::string from;
  for (const auto& c : model.columns) {
    const bool present = find(file, c.name) != nullptr;
    if (!present && c.has(Constraint::PrimaryKey)) continue;
    if (!into.empty()) {
      into += ", ";
      from += ", ";
    }
    // Both lists grow together, one entry per column. With id as key, name TEXT NOT NULL in the
    // file and size INTEGER NOT NULL missing from it, the copy inserts (id, name, size) from id,
    // COALESCE(name, ''), 0.
    into += c.name;
    if (!present) {
      from += fill_value(c);
    } else if (c.has(Constraint::NotNull) && !c.has(Constraint::PrimaryKey)) {
      // An older or hand-made file may hold NULL where the model allows none.
      from += "COALESCE(" + c.name + ", " + fill_value(c) + ")";
    } else {
      from += c.name;
    }
  }
  run(db, "CREATE TABLE " + temp + " (" + definition_list(model) + ")");
  run(db, "INSERT INTO " + temp + " (" + into + ") SELECT " + from + " FROM " + model.name + ";");
  // Frees the name for the rename below; the rows are already in the new table.
  run(db, "DROP TABLE IF EXISTS " + model.name);
  run(db, "ALTER TABLE " + temp + " RENAME TO " + model.name + ";");
}

void migrate_table(ConfigDb& db, const TableModel& model) {
  const std::string& t = model.name;
  if (up_to_date(read_columns(db, t), model)) return;

  auto tx = sql::Transaction::begin(db);
  if (!tx) fail("BEGIN IMMEDIATE", tx.error());
  // Written once the table's changes are committed: a rolled-back step did not happen.
  std::vector<std::string> notices;

  // Read again inside the transaction, since the check above ran before it and the file may have
  // changed in between.
  auto file = read_columns(db, t);
  bool needs_rebuild = false;
  for (const auto& c : file) {
    if (find(model, c.name) != nullptr) continue;
    // SQLite refuses to drop a key, UNIQUE or indexed column, or one a constraint, view
    // or trigger uses; the rebuild drops it with the old table.
    if (!drop_column(db, t, c.name)) needs_rebuild = true;
    notices.push_back(fmt::format("Dropped column {} from table {}.", c.name, t));
  }

  // Looked up at the first missing column only, then kept for the rest.
  std::optional<bool> rows;
  std::vector<const ColumnDef*> filled;
  for (const auto& c : model.columns) {
    if (find(file, c.name) != nullptr) continue;
    if (!rows) rows = has_rows(db, model);
    if (!can_add(c, *rows)) {
      // Left out of the file for now: rebuild finds the column missing and writes its fill value.
      filled.push_back(&c);
      continue;
    }
    run(db, "ALTER TABLE " + t + " ADD COLUMN " + definition_text(c) + ";");
    notices.push_back(
        fmt::format("Added column {} to table {} without migrating data.", c.name, t));
  }

  // The drops and additions above changed the table. Without a fresh read, rebuild would take a
  // column just added for a missing one.
  file = read_columns(db, t);
  if (!filled.empty()) needs_rebuild = true;
  for (const auto& c : model.columns) {
    const FileColumn* old = find(file, c.name);
    if (old != nullptr && !unchanged(*old, c)) {
      notices.push_back(fmt::format(
          "Migrated whole table while altering column {} in table {} from '{}' to '{}'.", c.name, t,
          to_sql(old->type), to_sql(c.type)));
      needs_rebuild = true;
      // One altered column is enough, as the rebuild recreates them all; the notice names only the
      // first.
      break;
    }
  }
  for (const ColumnDef* c : filled) {
    notices.push_back(fmt::format("Added column {} to table {}, filling existing rows with {}.",
                                  c->name, t, fill_value(*c)));
  }
  // ADD COLUMN appends at the end. If b is added to a, c where the model says a, b, c, the file
  // holds a, c, b and is rebuilt here.
  if (!needs_rebuild && !same_order(file, model)) {
    notices.push_back(
        fmt::format("Migrated whole table to restore the column order of table {}.", t));
    needs_rebuild = true;
  }
  if (needs_rebuild) rebuild(db, model, file);

  if (auto committed = tx->commit(); !committed) fail("COMMIT", committed.error());
  for (const auto& notice : notices) platform::diag().warn("{}", notice);
}

}  // namespace

// Tables are migrated one after another, each with its own commit, so a failure at a later table
// leaves the earlier ones migrated. The next run finds those up to date and goes on from there.
void migrate_schema(ConfigDb& db) {
  auto& diag = platform::diag();
  const auto listed = list_tables(db);

  // Unregistered tables go first, so a leftover "temp_<t>_new" of an interrupted
  // rebuild is gone before <t> is looked at.
  for (const auto& t : listed) {
    if (db.find_table(t) != nullptr) continue;
    run(db, "DROP TABLE IF EXISTS " + quoted_name(t));
    diag.warn("Dropped table {}.", t);
  }
  for (const auto& t : listed) {
    if (const TableModel* model = db.find_table(t)) migrate_table(db, *model);
  }

  for (const TableModel* model : db.tables()) {
    // The list from the start still serves here, because a rebuilt table keeps its name.
    if (std::find(listed.begin(), listed.end(), model->name) != listed.end()) continue;
    const std::string create = create_table_sql(*model);
    run(db, create);
    diag.debug("Created table using: {}", create);
    diag.warn("Created table {} as it has not been found in current database.", model->name);
  }
}

}  // namespace quarvel::storage
