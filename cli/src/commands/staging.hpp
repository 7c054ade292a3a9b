#pragma once

// The pattern every configuration command follows: take the area's current record
// (newest staged row, else newest applied row, else the area's default), change it,
// check the whole record with the area's check, and insert it as a new staged row, the
// read and the insert in one write transaction. Nothing reaches the switch before
// "apply". Also the printer of pending changes that every "show" uses.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "db/config_db.hpp"
#include "engine/output.hpp"
#include "sql/executor.hpp"
#include "tables/config_traits.hpp"

namespace quarvel::cli {

// What the user is told when a value is refused, line feeds included; none when the
// value passed.
using Refusal = std::optional<std::string>;

// "\n <text>\n": how the areas' own error texts are shown.
std::string refusal_line(std::string_view text);

// The newest staged row of a one-record area, else its newest applied row.
template <class R>
std::optional<R> current_row(storage::ConfigDb& db) {
  if (auto staged = SingleRowConfig<R>::load_staged_or_applied(db, true)) return staged;
  return SingleRowConfig<R>::load_staged_or_applied(db, false);
}

// The same for one entry of a list area.
template <ListRecord R>
std::optional<R> current_entry(storage::ConfigDb& db, int32_t key) {
  if (auto staged = MultiRowConfig<R>::load_staged_or_applied(db, true, key)) return staged;
  return MultiRowConfig<R>::load_staged_or_applied(db, false, key);
}

// The switch-on commands look at the applied row only: true, with `already` printed,
// when `applied` exists and its `field` is `wanted` already. Staged rows play no part.
template <class R, class M>
bool already_applied(Output& out, const std::optional<R>& applied, M R::*field, const M& wanted,
                     std::string_view already) {
  if (!applied || (*applied).*field != wanted) return false;
  out.write(already);
  return true;
}

// Prints the area's text for a failed insert and the reason the store gave.
void report_insert_failure(Output& out, std::string_view insert_failure, std::string_view reason);

// A connection whose write transaction is open, made by in_staging_transaction alone. A
// change is staged on nothing else: the read of the newest row and the insert of its
// changed copy are one transaction, so no other writer's row (a web page's post, another
// session's command) comes in between and is built over.
class StagingDb : public storage::ConfigDb {
 private:
  explicit StagingDb(storage::ConfigDb db) : storage::ConfigDb(std::move(db)) {}
  friend bool run_staging_transaction(const std::function<void(std::string_view)>& failed,
                                      const std::function<bool(StagingDb&)>& stage);
};

// Opens the store and runs `stage` on it in one write transaction, which takes the write
// lock first (waiting at most the store's busy time-out for another writer). Ctrl-C and
// the other signals that end or stop the session are held meanwhile and take effect once
// the transaction has ended; a throw rolls it back. What `stage` wrote is committed. A
// transaction that cannot begin or commit is told to `failed` with the store's reason
// and gives false; else what `stage` gave (true when it staged a row).
bool run_staging_transaction(const std::function<void(std::string_view reason)>& failed,
                             const std::function<bool(StagingDb&)>& stage);

// The same for a change of R's table, a failure reported as a failed insert into it is.
template <class R, class F>
bool in_staging_transaction(Output& out, std::string_view insert_failure, F&& stage) {
  return run_staging_transaction(
      [&](std::string_view reason) {
        const StageError failed(StageError::Kind::DbFailure, std::string(R::kTable),
                                std::string(reason));
        report_insert_failure(out, insert_failure, failed.to_string());
      },
      std::ref(stage));
}

// How an area stages.
template <class R>
struct Staging {
  std::string_view insert_failure;       // the area's text for a failed insert
  Refusal (*check)(const R&) = nullptr;  // the area's check of the whole record
  std::string_view entry_name = {};      // list areas: "VLAN" in "VLAN 10 is no longer ..."
};

// Inserts `record` as a new staged row (no id, applied_status 0); a refused insert is
// reported. True when the row was written.
template <class R>
bool insert_staged(Output& out, StagingDb& db, R record, std::string_view insert_failure) {
  // The library's staging gate checks every value, whoever stages it.
  auto inserted = config_traits::stage_row(db, std::move(record));
  if (!inserted) report_insert_failure(out, insert_failure, inserted.error().to_string());
  return inserted.has_value();
}

// Changes `base` with `change` (which returns its refusal, or none once it changed the
// record), checks the result and stages it. A list entry that was staged for deletion
// is staged as a live entry again (from its applied row, when it has one), and the user
// is told. True when a row was staged.
template <class R, class Change>
bool stage_change(Output& out, StagingDb& db, const Staging<R>& how, R base, Change&& change) {
  bool revived = false;
  if constexpr (ListRecord<R>) {
    if (base.marked_delete != 0) {
      revived = true;
      // Withdrawing the deletion brings the entry back as it is applied, when it is.
      auto applied = MultiRowConfig<R>::load_staged_or_applied(db, false, base.conf_mark_no);
      if (applied) base = std::move(*applied);
      base.marked_delete = 0;
    }
  }
  const R before = base;
  if (Refusal refused = std::forward<Change>(change)(base)) {
    out.write(*refused);
    return false;
  }
  // Only what changes is judged: a value stored before a check was tightened does not
  // block a change of another column (the staging gate judges each changed column).
  if (how.check != nullptr) {
    if (Refusal refused = how.check(base); refused && refused != how.check(before)) {
      out.write(*refused);
      return false;
    }
  }
  if constexpr (ListRecord<R>) {
    const int32_t key = base.conf_mark_no;
    if (!insert_staged(out, db, std::move(base), how.insert_failure)) return false;
    if (revived) {
      out.write("\n " + std::string(how.entry_name) + " " + std::to_string(key) +
                " is no longer staged for deletion\n");
    }
    return true;
  } else {
    return insert_staged(out, db, std::move(base), how.insert_failure);
  }
}

// Prints diff rows: a one-cell row as an upper-cased header with a rule under it, a
// three-cell row as "column: applied => staged" with secret values redacted.
void print_change_list(Output& out, const ChangeRows& rows);

// An area's "show": "No pending changes" when `rows` is its header alone.
void show_changes(Output& out, const ChangeRows& rows);

}  // namespace quarvel::cli
