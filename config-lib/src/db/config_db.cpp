/*
 * Holds a connection's table registry and the two scope guards that lend it a row cache. A guard
 * points the connection at its own rows_ and clears the pointer when it ends; taken_ marks the
 * guard that did so, so an inner one leaves the outer cache in place.
 */
#include "db/config_db.hpp"

#include <sqlite3.h>

#include "sql/statement.hpp"

namespace quarvel::storage {

void* RowSnapshot::find(const TableModel* model) const {
  for (const auto& [kept, rows] : tables_) {
    if (kept == model) return rows.get();
  }
  return nullptr;
}

void* RowSnapshot::keep(const TableModel* model, std::shared_ptr<void> rows) {
  tables_.emplace_back(model, std::move(rows));
  // Points at the rows themselves, not into tables_, so it stays valid when the vector grows.
  return tables_.back().second.get();
}

SharedReads::SharedReads(ConfigDb& db) : db_(db) {
  if (db.snapshot_ != nullptr || sqlite3_get_autocommit(db.handle()) == 0) return;
  if (!sql::exec(db.handle(), "BEGIN")) return;
  db.snapshot_ = &rows_;
  taken_ = true;
}

SharedReads::~SharedReads() {
  if (!taken_) return;
  db_.snapshot_ = nullptr;
  // If the transaction has already ended, there is nothing to commit.
  if (sqlite3_get_autocommit(db_.handle()) == 0) (void)sql::exec(db_.handle(), "COMMIT");
}

StagingReads::StagingReads(ConfigDb& db) : db_(db) {
  if (db.staging_rows_ != nullptr) return;
  db.staging_rows_ = &rows_;
  taken_ = true;
}

StagingReads::~StagingReads() {
  if (taken_) db_.staging_rows_ = nullptr;
}

void ConfigDb::register_table(const TableModel& model) {
  for (auto& entry : tables_) {
    if (entry->name == model.name) {
      entry = &model;
      return;
    }
  }
  tables_.push_back(&model);
}

const TableModel* ConfigDb::find_table(std::string_view name) const {
  for (const TableModel* model : tables_) {
    if (model->name == name) return model;
  }
  return nullptr;
}

}  // namespace quarvel::storage
