#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "sql/connection.hpp"
#include "sql/db_error.hpp"
#include "sql/sql_value.hpp"
#include "sql/table_model.hpp"

namespace quarvel::storage {

inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

// The rows of the tables read so far, each table read once and kept; type-erased here,
// the table operations know each table's record type.
class RowSnapshot {
 public:
  void* find(const TableModel* model) const;
  void* keep(const TableModel* model, std::shared_ptr<void> rows);

 private:
  std::vector<std::pair<const TableModel*, std::shared_ptr<void>>> tables_;
};

// One connection to "/switch/config.db" and its table registry. Used by one thread
// for one task, then dropped (which closes the connection).
class ConfigDb : public sql::Connection {
 public:
  using Connection::Connection;

  // Adds a table, replacing one of the same name. The model is constant data that
  // outlives every connection (table_model<R>()).
  void register_table(const TableModel& model);
  const TableModel* find_table(std::string_view name) const;
  const std::vector<const TableModel*>& tables() const { return tables_; }

  // The snapshot the table reads come from while a SharedReads is in force; none else.
  RowSnapshot* snapshot() const { return snapshot_; }
  // The newest rows of each key the staging gate keeps while a StagingReads is in force.
  RowSnapshot* staging_rows() const { return staging_rows_; }

 private:
  friend class SharedReads;
  friend class StagingReads;

  std::vector<const TableModel*> tables_;
  RowSnapshot* snapshot_ = nullptr;
  RowSnapshot* staging_rows_ = nullptr;
};

// For its lifetime the connection reads from one snapshot: a read transaction is open
// and each table is read once, at its first read, and kept for the reads that follow.
// What an apply's builders share. Nothing may be written on the connection meanwhile.
// Inside another SharedReads, or inside a transaction, it does nothing.
class SharedReads {
 public:
  explicit SharedReads(ConfigDb& db);
  SharedReads(const SharedReads&) = delete;
  SharedReads& operator=(const SharedReads&) = delete;
  ~SharedReads();

 private:
  ConfigDb& db_;
  RowSnapshot rows_;
  bool taken_ = false;
};

// For its lifetime the staging gate finds the newest row of each key (staged, else
// applied) in one read of the table, taken at the first row staged into it and kept up
// to date with the rows it stages: a posted document stages thousands of rows, and a
// look-up by key is a scan of the table. Nothing but the gate may write a table it read
// on the connection meanwhile. Inside another StagingReads it does nothing.
class StagingReads {
 public:
  explicit StagingReads(ConfigDb& db);
  StagingReads(const StagingReads&) = delete;
  StagingReads& operator=(const StagingReads&) = delete;
  ~StagingReads();

 private:
  ConfigDb& db_;
  RowSnapshot rows_;
  bool taken_ = false;
};

struct OpenOptions {
  bool migrate = false;
  // Production keeps 5 s; tests that hold a lock on purpose shorten it.
  std::chrono::milliseconds busy_timeout = kBusyTimeout;
};

// "/switch/config.db" under the platform root.
std::string config_db_path();

// Defined with the store (store/open.cpp): it needs the table list and the migration.
// Opens the database, sets its pragmas, registers the 30 tables and, when asked,
// migrates the file's schema to them. A database that cannot be opened (or
// migrated) ends the running task with TaskAbort; a program's start-up turns that into
// its exit. A failed pragma batch is logged and passed over.
ConfigDb open_config_db(bool migrate);
ConfigDb open_config_db(const OpenOptions& options);

}  // namespace quarvel::storage
