#include "configs/config_traits.hpp"
#include "configs/credentials.hpp"
#include "configs/tables.hpp"
#include "sql/executor.hpp"
#include "storage/apply.hpp"
#include "storage/config_db.hpp"

namespace quarvel::storage {

namespace {

template <class R>
std::optional<int64_t> newest_row_id(ConfigDb& db) {
  auto rows =
      sql::fetch<R>(db, sql::select<R>().order_by(sql::desc(sql::column<R>("id"))).limit(1));
  if (!rows || rows->empty()) return std::nullopt;
  return rows->front().id;
}

std::expected<void, std::string> as_text(TableResult result) {
  if (!result) return std::unexpected(result.error().to_string());
  return {};
}

template <class R>
std::expected<void, std::string> commit_table(ConfigDb& db) {
  return as_text(TableOps<R>::commit_staged(db));
}

template <class R>
ApplyHandlerSet handler_set(const TableSpec<R>& spec) {
  return {R::kTable.data(),
          spec.apply_icli != nullptr ? spec.apply_icli : &apply_nothing,
          spec.apply_system != nullptr ? spec.apply_system : &apply_no_steps,
          &TableOps<R>::log_applied_changes,
          spec.commit != nullptr ? spec.commit : &commit_table<R>,
          &newest_row_id<R>};
}

// The tables an apply goes over, one entry each, from the table list.
template <class Entry, class Make>
std::vector<Entry> applied_tables(Make&& make, std::optional<bool> list = std::nullopt) {
  std::vector<Entry> entries;
  for_each_applied_table([&]<class R>(const TableSpec<R>& spec) {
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

std::expected<void, std::string> commit_credentials(ConfigDb& db) {
  auto result = credentials::commit_staged(db);
  if (!result) return std::unexpected(result.error().to_string());
  return {};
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
