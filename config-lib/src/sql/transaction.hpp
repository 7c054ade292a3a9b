#pragma once

#include <expected>
#include <type_traits>
#include <utility>

#include "sql/connection.hpp"
#include "sql/db_error.hpp"

namespace quarvel::sql {

// A group of statements that happen together or not at all. The outermost level
// takes the write lock up front (BEGIN IMMEDIATE), so a busy database fails before
// anything is written; inside a running transaction it is a SAVEPOINT, so helpers
// that use one can be wrapped by a caller's. Dropped without commit(), it rolls back.
class Transaction {
 public:
  static std::expected<Transaction, DbError> begin(Connection& db);

  Transaction(Transaction&& other) noexcept
      : db_(std::exchange(other.db_, nullptr)), outermost_(other.outermost_) {}
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  // On failure the transaction stays open and is rolled back when dropped.
  std::expected<void, DbError> commit();

 private:
  Transaction(sqlite3* db, bool outermost) : db_(db), outermost_(outermost) {}
  void rollback() noexcept;

  sqlite3* db_;  // null once committed or rolled back
  bool outermost_;
};

// Runs f() (returning std::expected<T, DbError>) in a transaction: committed when f
// succeeds, rolled back when it fails or throws.
template <class F>
auto in_transaction(Connection& db, F&& f) -> std::invoke_result_t<F&> {
  auto tx = Transaction::begin(db);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto result = f();
  if (!result) return result;
  if (auto committed = tx->commit(); !committed)
    return std::unexpected(std::move(committed.error()));
  return result;
}

}  // namespace quarvel::sql
