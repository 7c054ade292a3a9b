/*
 * Turns the table list into vectors of function pointers, so that code handling staged and applied
 * rows can go over the tables without knowing their record types. applied_tables walks the list
 * and keeps its order; the functions at the end choose what an entry holds. The commit functions
 * reduce differing error types to one CommitStep, an outcome or a text. Credentials also get a
 * two-stage commit, prepared first and stored later.
 */
#include <type_traits>

#include "areas/credentials.hpp"
#include "areas/table_list.hpp"
#include "db/config_db.hpp"
#include "sql/executor.hpp"
#include "store/apply.hpp"
#include "tables/config_traits.hpp"

namespace quarvel::storage {

namespace {

// A read that gives no value comes out as nullopt, not as an error.
template <class R>
std::optional<int64_t> newest_row_id(ConfigDb& db) {
  return config_traits::newest_row_id<R>(db).value_or(std::nullopt);
}

CommitStep as_text(config_traits::CommitResult result) {
  if (!result) return std::unexpected(result.error().to_string());
  return *result;
}

template <class R>
CommitStep commit_table(ConfigDb& db, std::optional<int64_t> sent_newest) {
  return as_text(TableOps<R>::commit_if_unchanged(db, sent_newest));
}

// Deferred arrives as an error but counts as an outcome, so it is picked out before the remaining
// errors become text.
CommitStep credentials_outcome(std::expected<void, credentials::CommitError> result) {
  if (result) return config_traits::CommitOutcome::Committed;
  if (result.error().kind == credentials::CommitError::Kind::Deferred) {
    return config_traits::CommitOutcome::Deferred;
  }
  return std::unexpected(result.error().to_string());
}

// The account's commit asks the switch application for the new password's form: that
// happens before the apply's commit transaction, which then only stores the row.
PreparedCommit prepare_credentials_commit(ConfigDb& db, std::optional<int64_t> sent_newest) {
  // Runs at once, while the returned function runs later and owns the result. A failed preparation
  // is therefore not reported here but when that function is called, and nothing is stored then.
  auto prepared = credentials::prepare_commit(db, sent_newest);
  return [prepared = std::move(prepared)](ConfigDb& into) -> CommitStep {
    if (!prepared) return credentials_outcome(std::unexpected(prepared.error()));
    return credentials_outcome(credentials::store_commit(into, *prepared));
  };
}

template <class R>
ApplyHandlerSet handler_set(const TableSpec<R>& spec) {
  ApplyHandlerSet set{R::kTable.data(),
                      spec.apply_icli != nullptr ? spec.apply_icli : &apply_nothing,
                      spec.apply_system != nullptr ? spec.apply_system : &apply_no_steps,
                      &TableOps<R>::log_applied_changes,
                      spec.commit != nullptr ? spec.commit : &commit_table<R>,
                      &newest_row_id<R>};
  if constexpr (std::is_same_v<R, CredentialsConfig>) {
    set.prepare_commit = &prepare_credentials_commit;
  }
  return set;
}

// The tables an apply goes over, one entry each, from the table list.
template <class Entry, class Make>
std::vector<Entry> applied_tables(Make&& make, std::optional<bool> list = std::nullopt) {
  std::vector<Entry> entries;
  for_each_applied_table([&]<class R>(const TableSpec<R>& spec) {
    // No value takes every table, true only the list tables, false only the single-row ones.
    if (!list || *list == TableSpec<R>::kList) {
      entries.push_back(make.template operator()<R>(spec));
    }
  });
  return entries;
}

template <class R>
PendingHandlerPair pending(const TableSpec<R>&) {
  return {&TableOps<R>::has_staged_changes, &TableOps<R>::diff_rows};
}

}  // namespace

// Checks and stores in one call, unlike the prepared path, and has the same signature as
// commit_table.
CommitStep commit_credentials(ConfigDb& db, std::optional<int64_t> sent_newest) {
  return credentials_outcome(credentials::commit_if_unchanged(db, sent_newest));
}

std::vector<ApplyHandlerSet> apply_handlers() {
  return applied_tables<ApplyHandlerSet>(
      []<class R>(const TableSpec<R>& spec) { return handler_set(spec); });
}

std::vector<PendingHandlerPair> multi_row_pending_handlers() {
  return applied_tables<PendingHandlerPair>(
      []<class R>(const TableSpec<R>& spec) { return pending(spec); }, true);
}

std::vector<PendingHandlerPair> single_row_pending_handlers() {
  return applied_tables<PendingHandlerPair>(
      []<class R>(const TableSpec<R>& spec) { return pending(spec); }, false);
}

std::vector<DiscardHandler> discard_handlers() {
  return applied_tables<DiscardHandler>(
      []<class R>(const TableSpec<R>&) -> DiscardHandler { return &TableOps<R>::discard_staged; });
}

}  // namespace quarvel::storage
