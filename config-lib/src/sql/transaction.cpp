#include "sql/transaction.hpp"

#include <sqlite3.h>

#include "sql/statement.hpp"

namespace quarvel::sql {

namespace {
// Nested levels reuse one name: RELEASE and ROLLBACK TO act on the innermost.
constexpr const char* kSavepoint = "SAVEPOINT quarvel_tx";
constexpr const char* kRelease = "RELEASE quarvel_tx";
constexpr const char* kRollbackTo = "ROLLBACK TO quarvel_tx; RELEASE quarvel_tx";
}  // namespace

std::expected<Transaction, DbError> Transaction::begin(Connection& db) {
  const bool outermost = sqlite3_get_autocommit(db.handle()) != 0;
  if (auto started = exec(db.handle(), outermost ? "BEGIN IMMEDIATE" : kSavepoint); !started) {
    return std::unexpected(std::move(started.error()));
  }
  return Transaction(db.handle(), outermost);
}

Transaction::~Transaction() { rollback(); }

std::expected<void, DbError> Transaction::commit() {
  if (db_ == nullptr) return {};
  auto done = exec(db_, outermost_ ? "COMMIT" : kRelease);
  if (done) db_ = nullptr;
  return done;
}

void Transaction::rollback() noexcept {
  if (db_ == nullptr) return;
  // Some failures (a full disk, an I/O error) have rolled the whole transaction
  // back already; there is nothing left to undo then.
  if (sqlite3_get_autocommit(db_) == 0) {
    (void)exec(db_, outermost_ ? "ROLLBACK" : kRollbackTo);
  }
  db_ = nullptr;
}

}  // namespace quarvel::sql
