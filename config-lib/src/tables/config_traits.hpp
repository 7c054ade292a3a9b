#pragma once

// Table behaviour shared by the configuration tables: one-record tables
// (SingleRowConfig) and list tables keyed by conf_mark_no (MultiRowConfig).
//
// Rows are never edited: a change inserts a staged row (applied_status 0); readers take
// the newest row of the wanted state; commit turns the newest staged row into the only
// applied one, discard drops the staged rows.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/config_db.hpp"
#include "sql/db_error.hpp"
#include "sql/executor.hpp"
#include "sql/query.hpp"
#include "sql/record.hpp"
#include "sql/transaction.hpp"
#include "tables/records.hpp"
#include "tables/stage_gate.hpp"

namespace quarvel {

// Result of a comparison: a header row of one cell, then [column, applied, staged] rows.
// Secret values are redacted in them.
using ChangeRows = std::vector<std::vector<std::string>>;

// Commit and discard say whether the database took them; callers that have nothing to
// do about a failure may ignore it.
using TableResult = std::expected<void, sql::DbError>;

namespace config_traits {

// True for fields whose values are hidden in logs: "community", "secret", "key",
// "icli_hash", or any name containing "password".
bool is_secret_field(std::string_view field);

// "<redacted {n} chars>" for a non-empty secret value, "None" included.
std::string redact_value(std::string_view field, std::string_view value);

// The text with every "configs" removed, in one pass.
std::string strip_configs(std::string_view text);

// The comparison text of a column value: decimal for integers, the text as stored.
std::string value_text(const std::optional<sql::SqlValue>& value);

// Writes the apply log of one table's change rows. With `sections` the one-cell rows
// name the list entry that the following change rows belong to.
void log_change_rows(const ChangeRows& rows, bool sections);

// Appends [column, applied, staged] for every compared column whose texts differ. Secret
// values are redacted here, where a missing applied row (`missing_text`) is still told
// from a stored value of the same text.
template <class R>
void append_changes(ChangeRows& rows, const R& staged, const R* applied,
                    std::string_view missing_text, bool skip_mark_no) {
  for (const auto& column : table_model<R>().columns) {
    if (column.name == "id" || column.name == "applied_status") continue;
    if (skip_mark_no && column.name == "conf_mark_no") continue;
    std::string staged_text = value_text(column_value(staged, column));
    std::string applied_text =
        applied != nullptr ? value_text(column_value(*applied, column)) : std::string(missing_text);
    if (staged_text != applied_text) {
      if (is_secret_field(column.name)) {
        staged_text = redact_value(column.name, staged_text);
        if (applied != nullptr) applied_text = redact_value(column.name, applied_text);
      }
      rows.push_back({column.name, std::move(applied_text), std::move(staged_text)});
    }
  }
}

// Deletes every row but `id` (of the same key, when given) and marks `id` applied.
template <class R>
TableResult make_only_applied_row(storage::ConfigDb& db, int64_t id,
                                  std::optional<sql::SqlFilter> same_key) {
  auto others = sql::ne(sql::column<R>("id"), id);
  auto deleted =
      same_key
          ? sql::delete_query<R>().filter(std::move(others).and_(std::move(*same_key))).execute(db)
          : sql::delete_query<R>().filter(std::move(others)).execute(db);
  if (!deleted) return std::unexpected(deleted.error());
  auto updated = sql::execute_update(db, sql::update<R>()
                                             .set(sql::column<R>("applied_status"), 1)
                                             .filter(sql::eq(sql::column<R>("id"), id)));
  if (!updated) return std::unexpected(updated.error());
  return {};
}

// The key the newest rows are found by: the entry's number, one key for a one-record
// table.
template <class R>
int32_t key_of(const R& row) {
  if constexpr (ListRecord<R>) {
    return row.conf_mark_no;
  } else {
    (void)row;
    return 0;
  }
}

// The newest row of each key, staged else applied.
template <class R>
using NewestByKey = std::unordered_map<int32_t, R>;

// R's newest rows by key while a storage::StagingReads is in force, read whole at the
// first question; nullptr when none is in force.
template <class R>
std::expected<NewestByKey<R>*, sql::DbError> staging_newest(storage::ConfigDb& db) {
  storage::RowSnapshot* kept = db.staging_rows();
  if (kept == nullptr) return nullptr;
  const TableModel* model = &table_model<R>();
  if (void* found = kept->find(model)) return static_cast<NewestByKey<R>*>(found);
  auto rows = sql::fetch<R>(db, sql::select<R>().order_by(sql::asc(sql::column<R>("id"))));
  if (!rows) return std::unexpected(std::move(rows.error()));
  auto newest = std::make_shared<NewestByKey<R>>();
  // In id order: a row replaces an older one of its state, and a staged row any applied.
  for (R& row : *rows) {
    if (row.applied_status != 0 && row.applied_status != 1) continue;
    auto [at, added] = newest->try_emplace(key_of(row), row);
    if (!added && (row.applied_status == 0 || at->second.applied_status == 1)) {
      at->second = std::move(row);
    }
  }
  return static_cast<NewestByKey<R>*>(kept->keep(model, std::move(newest)));
}

// The newest row of key `key` (of the table, for a one-record table), staged else
// applied: what the staging gate compares a new row with.
template <class R>
std::expected<std::optional<R>, sql::DbError> newest_of_key(storage::ConfigDb& db, int32_t key) {
  auto kept = staging_newest<R>(db);
  if (!kept) return std::unexpected(std::move(kept.error()));
  if (*kept != nullptr) {
    const auto found = (*kept)->find(key);
    if (found == (*kept)->end()) return std::optional<R>{};
    return found->second;
  }
  for (const int32_t status : {0, 1}) {
    auto query = sql::select<R>();
    auto state = sql::eq(sql::column<R>("applied_status"), status);
    if constexpr (ListRecord<R>) {
      query.filter(std::move(state).and_(sql::eq(sql::column<R>("conf_mark_no"), key)));
    } else {
      query.filter(std::move(state));
    }
    auto rows = sql::fetch<R>(db, query.order_by(sql::desc(sql::column<R>("id"))).limit(1));
    if (!rows) return std::unexpected(std::move(rows.error()));
    if (!rows->empty()) return std::move(rows->front());
  }
  return std::optional<R>{};
}

// Commits every staged key of the list table `table`: each key keeps only its newest
// staged row, made applied, and a key whose newest staged row is a delete marker goes.
// Set-based statements in one transaction.
TableResult commit_staged_keys(sql::Connection& db, std::string_view table);

// Adds `row` as a new staged row once the staging gate has passed it; the new row's id.
// With `later` its references to other rows are judged with the batch's other rows,
// when the caller judges the batch, and reported through `name_of`.
template <class R>
std::expected<int64_t, StageError> stage_row(storage::ConfigDb& db, R row,
                                             stage_gate::ReferenceBatch* later = nullptr,
                                             stage_gate::ReferenceBatch::NameOf name_of = {}) {
  auto prior = newest_of_key<R>(db, key_of(row));
  if (!prior) {
    return std::unexpected(
        StageError(StageError::Kind::DbFailure, std::string(R::kTable), prior.error().to_string()));
  }
  const R* before = prior->has_value() ? &**prior : nullptr;
  if (auto checked = stage_gate::check(row, before); !checked) {
    return std::unexpected(checked.error());
  }
  if (!stage_gate::reference_rules<R>().empty()) {
    if (later != nullptr) {
      later->add(
          [row, prior = std::move(*prior)](storage::ConfigDb& at) {
            return stage_gate::check_references(at, row, prior ? &*prior : nullptr);
          },
          std::move(name_of));
    } else if (auto checked = stage_gate::check_references(db, row, before); !checked) {
      return std::unexpected(checked.error());
    }
  }
  row.id.reset();
  row.applied_status = 0;
  auto id = sql::insert(db, row);
  if (!id) {
    return std::unexpected(
        StageError(StageError::Kind::DbFailure, std::string(R::kTable), id.error().to_string()));
  }
  // The look-up above read the table when a StagingReads is in force.
  if (auto kept = staging_newest<R>(db); kept && *kept != nullptr) {
    row.id = static_cast<int32_t>(*id);
    (**kept)[key_of(row)] = std::move(row);
  }
  return *id;
}

// R's rows in id order from the connection's snapshot (storage::SharedReads), read whole
// at the first question; nullptr when no snapshot is taken or the read failed, and the
// caller queries as it would without one.
template <class R>
const std::vector<R>* snapshot_rows(storage::ConfigDb& db) {
  storage::RowSnapshot* snapshot = db.snapshot();
  if (snapshot == nullptr) return nullptr;
  const TableModel* model = &table_model<R>();
  if (const void* kept = snapshot->find(model)) return static_cast<const std::vector<R>*>(kept);
  auto rows = sql::fetch<R>(db, sql::select<R>().order_by(sql::asc(sql::column<R>("id"))));
  if (!rows) return nullptr;
  return static_cast<const std::vector<R>*>(
      snapshot->keep(model, std::make_shared<std::vector<R>>(std::move(*rows))));
}

// The newest row (in id order) that `pick` takes.
template <class R, class Pick>
std::optional<R> newest_where(const std::vector<R>& rows, Pick&& pick) {
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (pick(*it)) return *it;
  }
  return std::nullopt;
}

// Every row of R's table, in id order.
template <class R>
std::expected<std::vector<R>, sql::DbError> all_rows(storage::ConfigDb& db) {
  if (const auto* rows = snapshot_rows<R>(db)) return *rows;
  return sql::fetch<R>(db, sql::select<R>().order_by(sql::asc(sql::column<R>("id"))));
}

// The id of the table's newest row, staged or applied; none for an empty table. Ids are
// never reused, so an unchanged newest id means that no row came or went meanwhile.
template <class R>
std::expected<std::optional<int64_t>, sql::DbError> newest_row_id(storage::ConfigDb& db) {
  if (const auto* rows = snapshot_rows<R>(db)) {
    if (rows->empty()) return std::nullopt;
    return rows->back().id;
  }
  auto rows =
      sql::fetch<R>(db, sql::select<R>().order_by(sql::desc(sql::column<R>("id"))).limit(1));
  if (!rows) return std::unexpected(std::move(rows.error()));
  if (rows->empty()) return std::nullopt;
  return rows->front().id;
}

// How the commit of one table at the end of an apply ended.
enum class CommitOutcome { Committed, Deferred };
using CommitResult = std::expected<CommitOutcome, sql::DbError>;

// Runs `commit` (returning TableResult) only while R's newest row is still `sent_newest`,
// the one an apply read before building its lines; else nothing changes (Deferred). The
// check and the commit are one transaction, so a row staged in between is never made
// applied without having been sent. The inner steps roll back on their own: what they
// did succeed is kept even when `commit` reports a failure.
template <class R, class F>
CommitResult commit_if_unchanged(storage::ConfigDb& db, std::optional<int64_t> sent_newest,
                                 F&& commit) {
  auto tx = sql::Transaction::begin(db);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto newest = newest_row_id<R>(db);
  if (!newest) return std::unexpected(std::move(newest.error()));
  if (*newest != sent_newest) return CommitOutcome::Deferred;
  TableResult committed = commit();
  if (auto done = tx->commit(); !done) return std::unexpected(std::move(done.error()));
  if (!committed) return std::unexpected(std::move(committed.error()));
  return CommitOutcome::Committed;
}

// Every staged row of R goes; applied rows stay.
template <class R>
TableResult discard_staged(storage::ConfigDb& db) {
  auto deleted = sql::delete_query<R>()
                     .filter(sql::eq(sql::column<R>("applied_status"), int32_t{0}))
                     .execute(db);
  if (!deleted) return std::unexpected(deleted.error());
  return {};
}

}  // namespace config_traits

// Operations of the 22 one-record tables.
template <class R>
struct SingleRowConfig {
  static sql::SelectQuery newest_query(bool staged) {
    return sql::select<R>()
        .filter(sql::eq(sql::column<R>("applied_status"), int32_t{staged ? 0 : 1}))
        .order_by(sql::desc(sql::column<R>("id")))
        .limit(1);
  }

  // The newest staged (staged = true) or applied row; none when there is none or the
  // query fails.
  static std::optional<R> load_staged_or_applied(storage::ConfigDb& db, bool staged) {
    if (const auto* kept = config_traits::snapshot_rows<R>(db)) {
      const int32_t status = staged ? 0 : 1;
      return config_traits::newest_where(*kept,
                                         [&](const R& r) { return r.applied_status == status; });
    }
    auto rows = sql::fetch<R>(db, newest_query(staged));
    if (!rows || rows->empty()) return std::nullopt;
    return std::move(rows->front());
  }

  // Stages `row` as the table's newest state, through the staging gate.
  static std::expected<int64_t, StageError> stage(storage::ConfigDb& db, const R& row) {
    return config_traits::stage_row(db, row);
  }

  // The newest staged row becomes the table's only row, applied. The read, the delete
  // and the update are one transaction, so a failure never loses the applied row.
  static TableResult commit_staged(storage::ConfigDb& db) {
    return sql::in_transaction(db, [&]() -> TableResult {
      auto rows = sql::fetch<R>(db, newest_query(true));
      if (!rows) return std::unexpected(rows.error());
      if (rows->empty()) return {};
      return config_traits::make_only_applied_row<R>(db, stored_id(rows->front()), std::nullopt);
    });
  }

  // commit_staged at the end of an apply that read `sent_newest` as the table's newest
  // row id before building its lines: Deferred when the table changed since.
  static config_traits::CommitResult commit_if_unchanged(storage::ConfigDb& db,
                                                         std::optional<int64_t> sent_newest) {
    return config_traits::commit_if_unchanged<R>(db, sent_newest,
                                                 [&] { return commit_staged(db); });
  }

  // Every staged row goes; applied rows stay.
  static TableResult discard_staged(storage::ConfigDb& db) {
    return config_traits::discard_staged<R>(db);
  }

  static ChangeRows diff_rows(storage::ConfigDb& db) {
    ChangeRows rows{{std::string(R::kTable)}};
    auto staged = load_staged_or_applied(db, true);
    if (!staged) return rows;
    auto applied = load_staged_or_applied(db, false);
    config_traits::append_changes(rows, *staged, applied ? &*applied : nullptr, "", false);
    return rows;
  }

  static bool has_staged_changes(storage::ConfigDb& db) { return diff_rows(db).size() != 1; }

  static void log_applied_changes(storage::ConfigDb& db) {
    config_traits::log_change_rows(diff_rows(db), false);
  }
};

// Operations of the 8 list tables.
template <ListRecord R>
struct MultiRowConfig {
  static sql::SelectQuery entry_query(bool staged, int32_t conf_mark_no) {
    return sql::select<R>()
        .filter(sql::eq(sql::column<R>("applied_status"), int32_t{staged ? 0 : 1})
                    .and_(sql::eq(sql::column<R>("conf_mark_no"), conf_mark_no)))
        .order_by(sql::desc(sql::column<R>("id")))
        .limit(1);
  }

  static sql::SelectQuery state_query(bool staged) {
    return sql::select<R>()
        .filter(sql::eq(sql::column<R>("applied_status"), int32_t{staged ? 0 : 1}))
        .order_by(sql::asc(sql::column<R>("conf_mark_no")));
  }

  // The entry's newest staged or applied row, read on a connection of its own.
  static std::optional<R> load_staged_or_applied(bool staged, int32_t conf_mark_no) {
    auto db = storage::open_config_db(false);
    return load_staged_or_applied(db, staged, conf_mark_no);
  }

  // The same read on the caller's connection (inside a transaction, for one).
  static std::optional<R> load_staged_or_applied(storage::ConfigDb& db, bool staged,
                                                 int32_t conf_mark_no) {
    if (const auto* kept = config_traits::snapshot_rows<R>(db)) {
      const int32_t status = staged ? 0 : 1;
      return config_traits::newest_where(*kept, [&](const R& r) {
        return r.applied_status == status && r.conf_mark_no == conf_mark_no;
      });
    }
    auto rows = sql::fetch<R>(db, entry_query(staged, conf_mark_no));
    if (!rows || rows->empty()) return std::nullopt;
    return std::move(rows->front());
  }

  // Stages `row` as its entry's newest state (a deletion marker too), through the
  // staging gate.
  static std::expected<int64_t, StageError> stage(storage::ConfigDb& db, const R& row) {
    return config_traits::stage_row(db, row);
  }

  // The rows of one state in key order, oldest first within a key.
  static std::expected<std::vector<R>, sql::DbError> state_rows(storage::ConfigDb& db,
                                                                bool staged) {
    const auto* kept = config_traits::snapshot_rows<R>(db);
    if (kept == nullptr) return sql::fetch<R>(db, state_query(staged));
    const int32_t status = staged ? 0 : 1;
    // Rows are wide: order pointers to them and copy each picked row once.
    std::vector<const R*> picked;
    picked.reserve(kept->size());
    for (const R& r : *kept) {
      if (r.applied_status == status) picked.push_back(&r);
    }
    std::ranges::stable_sort(picked, {}, [](const R* r) { return r->conf_mark_no; });
    std::vector<R> rows;
    rows.reserve(picked.size());
    for (const R* r : picked) rows.push_back(*r);
    return rows;
  }

  // The applied rows in key order; none when there is none or the query fails.
  static std::optional<std::vector<R>> list_applied(storage::ConfigDb& db) {
    auto rows = state_rows(db, false);
    if (!rows || rows->empty()) return std::nullopt;
    return std::move(*rows);
  }

  static std::vector<int32_t> applied_mark_nos(storage::ConfigDb& db) { return keys(db, false); }

  static std::vector<int32_t> staged_mark_nos(storage::ConfigDb& db) {
    auto k = keys(db, true);
    k.erase(std::unique(k.begin(), k.end()), k.end());
    return k;
  }

  static std::vector<int32_t> mark_nos(storage::ConfigDb& db) {
    auto k = staged_mark_nos(db);
    auto applied = applied_mark_nos(db);
    k.insert(k.end(), applied.begin(), applied.end());
    std::sort(k.begin(), k.end());
    k.erase(std::unique(k.begin(), k.end()), k.end());
    return k;
  }

  static bool has_staged_changes(storage::ConfigDb& db) { return !staged_mark_nos(db).empty(); }

  // The key's newest staged row becomes its only row, applied; a delete marker removes
  // the entry. One transaction, so a failure leaves the key as it was.
  static TableResult commit_staged_mark(storage::ConfigDb& db, int32_t conf_mark_no) {
    return sql::in_transaction(db, [&]() -> TableResult {
      auto rows = sql::fetch<R>(db, entry_query(true, conf_mark_no));
      if (!rows) return std::unexpected(rows.error());
      if (rows->empty()) return {};
      const R& newest = rows->front();
      const auto& mark_column = sql::column<R>("conf_mark_no");
      if (newest.marked_delete == 1) {
        auto deleted =
            sql::delete_query<R>().filter(sql::eq(mark_column, conf_mark_no)).execute(db);
        if (!deleted) return std::unexpected(deleted.error());
        return {};
      }
      return config_traits::make_only_applied_row<R>(db, stored_id(newest),
                                                     sql::eq(mark_column, conf_mark_no));
    });
  }

  // Commits every staged key as commit_staged_mark would, in a few statements over the
  // whole table: the cost grows with the table, not with the table times its keys. One
  // transaction, so a failure leaves the table as it was.
  static TableResult commit_staged(storage::ConfigDb& db) {
    return config_traits::commit_staged_keys(db, R::kTable);
  }

  // commit_staged at the end of an apply that read `sent_newest` as the table's newest
  // row id before building its lines: Deferred when the table changed since. The keys
  // are listed inside the same transaction.
  static config_traits::CommitResult commit_if_unchanged(storage::ConfigDb& db,
                                                         std::optional<int64_t> sent_newest) {
    return config_traits::commit_if_unchanged<R>(db, sent_newest,
                                                 [&] { return commit_staged(db); });
  }

  static TableResult discard_staged(storage::ConfigDb& db) {
    return config_traits::discard_staged<R>(db);
  }

  static ChangeRows diff_rows_for_mark(storage::ConfigDb& db, int32_t conf_mark_no) {
    ChangeRows rows{{config_traits::strip_configs(R::kTable) + " " + std::to_string(conf_mark_no)}};
    auto staged = load_staged_or_applied(db, true, conf_mark_no);
    if (!staged) return rows;
    auto applied = load_staged_or_applied(db, false, conf_mark_no);
    config_traits::append_changes(rows, *staged, applied ? &*applied : nullptr, "None", true);
    return rows;
  }

  // diff_rows_for_mark of every staged key, in key order, from one read of the table.
  static ChangeRows diff_rows(storage::ConfigDb& db) {
    ChangeRows rows;
    std::expected<std::vector<R>, sql::DbError> fetched;
    const std::vector<R>* all = config_traits::snapshot_rows<R>(db);
    if (all == nullptr) {
      fetched = sql::fetch<R>(db, sql::select<R>().order_by(sql::asc(sql::column<R>("id"))));
      if (!fetched) return rows;
      all = &*fetched;
    }
    // Key order, id order within a key: the last row of a state is its newest.
    std::vector<const R*> order;
    order.reserve(all->size());
    for (const R& r : *all) order.push_back(&r);
    std::ranges::stable_sort(order, {}, [](const R* r) { return r->conf_mark_no; });
    const std::string name = config_traits::strip_configs(R::kTable) + " ";
    for (auto group = order.begin(); group != order.end();) {
      const R* staged = nullptr;
      const R* applied = nullptr;
      auto end = group;
      for (; end != order.end() && (*end)->conf_mark_no == (*group)->conf_mark_no; ++end) {
        if ((*end)->applied_status == 0) staged = *end;
        if ((*end)->applied_status == 1) applied = *end;
      }
      if (staged != nullptr) {
        rows.push_back({name + std::to_string(staged->conf_mark_no)});
        config_traits::append_changes(rows, *staged, applied, "None", true);
      }
      group = end;
    }
    return rows;
  }

  static void log_applied_changes(storage::ConfigDb& db) {
    config_traits::log_change_rows(diff_rows(db), true);
  }

 private:
  static std::vector<int32_t> keys(storage::ConfigDb& db, bool staged) {
    std::vector<int32_t> result;
    if (const auto* kept = config_traits::snapshot_rows<R>(db)) {
      const int32_t status = staged ? 0 : 1;
      for (const R& r : *kept) {
        if (r.applied_status == status) result.push_back(r.conf_mark_no);
      }
      std::ranges::sort(result);
      return result;
    }
    auto rows = sql::fetch<R>(db, state_query(staged));
    if (!rows) return result;
    result.reserve(rows->size());
    for (const auto& row : *rows) result.push_back(row.conf_mark_no);
    return result;
  }
};

// The operations of R's table: MultiRowConfig for a list record, SingleRowConfig otherwise.
template <class R>
struct TableOpsOf {
  using type = SingleRowConfig<R>;
};
template <ListRecord R>
struct TableOpsOf<R> {
  using type = MultiRowConfig<R>;
};
template <class R>
using TableOps = typename TableOpsOf<R>::type;

// The operations of every table are compiled once, in config_traits.cpp.
extern template struct SingleRowConfig<SwitchConfig>;
extern template struct SingleRowConfig<CredentialsConfig>;
extern template struct SingleRowConfig<DiscoveryConfig>;
extern template struct SingleRowConfig<IPv4Config>;
extern template struct SingleRowConfig<IPv6Config>;
extern template struct SingleRowConfig<MirrorConfig>;
extern template struct SingleRowConfig<NtpConfig>;
extern template struct SingleRowConfig<RadiusConfig>;
extern template struct SingleRowConfig<SMTPConfig>;
extern template struct SingleRowConfig<SNMPConfig>;
extern template struct SingleRowConfig<SSHConfig>;
extern template struct SingleRowConfig<StormControlConfig>;
extern template struct SingleRowConfig<SyslogConfig>;
extern template struct SingleRowConfig<STPConfig>;
extern template struct SingleRowConfig<WebServerConfig>;
extern template struct SingleRowConfig<AutoBackupConfig>;
extern template struct SingleRowConfig<IgmpSnoopingConfig>;
extern template struct SingleRowConfig<LocationConfig>;
extern template struct SingleRowConfig<PowerConfig>;
extern template struct SingleRowConfig<SerialConfig>;
extern template struct SingleRowConfig<LagConfig>;
extern template struct SingleRowConfig<QuarvelProcsConfig>;
extern template struct MultiRowConfig<AccessControlConfig>;
extern template struct MultiRowConfig<PingWatchdogConfig>;
extern template struct MultiRowConfig<PortConfig>;
extern template struct MultiRowConfig<PortBounceConfig>;
extern template struct MultiRowConfig<QosRuleConfig>;
extern template struct MultiRowConfig<SSHKeys>;
extern template struct MultiRowConfig<VlanConfig>;
extern template struct MultiRowConfig<STPMstiConfig>;

}  // namespace quarvel
