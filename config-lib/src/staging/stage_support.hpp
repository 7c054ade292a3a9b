#pragma once

// What the staging areas share: the insert of a staged row, the reads that report their
// failures, and the area operations the driver calls in slot order.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "db/config_db.hpp"
#include "document/config_document.hpp"
#include "document/document_build.hpp"
#include "document/members.hpp"
#include "logging/switch_log.hpp"
#include "sql/executor.hpp"
#include "staging/staging.hpp"
#include "tables/config_traits.hpp"
#include "tables/records.hpp"
#include "text/unicode_case.hpp"

namespace quarvel::webconfig {

using bidir_data::StageResult;

// Writes the "STAGING CHANGES" line of a failed statement and gives its error.
StageError table_failure(std::string_view table, const sql::DbError& error);

// The member path of a refused column ("Ports[2].MTU"); the table and column when no
// member sets it.
using PathOf = std::function<std::string(std::string_view column)>;

// Inserts `row` as the newest staged row of its table (or of its key), through the
// library's staging gate: what the document check let through, the gate checks again.
// With `later`, the row's references to other rows are judged with the rest of the post.
template <class R>
StageResult insert_staged(storage::ConfigDb& db, R row, const PathOf& path_of = {},
                          stage_gate::ReferenceBatch* later = nullptr) {
  auto id = config_traits::stage_row(db, std::move(row), later, path_of);
  if (id) return {};
  StageError error = std::move(id.error());
  if (error.kind == StageError::Kind::Refused) {
    if (std::string path = path_of ? path_of(error.column()) : std::string(); !path.empty()) {
      error.where = std::move(path);
    }
    return std::unexpected(std::move(error));
  }
  (void)logging::log_event(logging::log_file_path(), "STAGING CHANGES", error.reason);
  return std::unexpected(std::move(error));
}

using bidir_data::Member;

// Whether the posted member differs from the base's after the member's conversion, both
// put into a copy of `scratch`.
template <class Doc, class R>
bool member_changed(const Member<Doc, R>& member, const Doc& post, const Doc& base,
                    const R& scratch) {
  R posted = scratch;
  R based = scratch;
  member.stage(post, posted);
  member.stage(base, based);
  return !(posted == based);
}

// The members of `members` that stage and changed between `base` and `post`.
template <class Doc, class R>
std::vector<const Member<Doc, R>*> changed_members(std::span<const Member<Doc, R>> members,
                                                   const Doc& post, const Doc& base,
                                                   const R& scratch) {
  std::vector<const Member<Doc, R>*> changed;
  for (const auto& member : members) {
    if (member.stage != nullptr && member_changed(member, post, base, scratch)) {
      changed.push_back(&member);
    }
  }
  return changed;
}

// The path of the member of `members` that sets `column`, after `prefix`.
template <class Doc, class R>
PathOf member_path_of(std::span<const Member<Doc, R>> members, std::string prefix) {
  return [members, prefix = std::move(prefix)](std::string_view column) -> std::string {
    for (const auto& member : members) {
      if (!column.empty() && member.column == column) return prefix + std::string(member.name);
    }
    return {};
  };
}

// What a posted document changes against its base: the member paths that the check
// judges, and the writes that stage them, in slot order.
struct Plan {
  // The base holds the newest rows (a restore), not the applied ones (a posted page).
  bool newest = false;
  // Paths of changed members ("Ports[2].MTU") and of added entries ("VLANs[3]", which
  // covers every member of the entry).
  std::vector<std::string> changed;
  // Each write hands its rows' reference checks to the batch, judged after the last.
  std::vector<std::function<StageResult(storage::ConfigDb&, stage_gate::ReferenceBatch&)>> writes;
  // What the writes read besides the two documents.
  std::vector<std::shared_ptr<const void>> kept;

  // Paths of members typed differently whose value stays the same: judged, not staged.
  std::vector<std::string> retyped;

  // True when the member at `path` changed, was retyped or belongs to an added entry.
  bool covers(std::string_view path) const;

 private:
  // The paths of `changed` and `retyped`, for a post that changes thousands of members;
  // taken again when either list grew since.
  mutable std::unordered_set<std::string> covered_;
  mutable std::size_t covered_count_ = 0;
};

// Notes in the plan the members of `members` that are not in `changed` but were typed
// otherwise than served.
template <class Doc, class R>
void note_retyped(Plan& plan, std::span<const Member<Doc, R>> members,
                  const std::vector<const Member<Doc, R>*>& changed, const Doc& post,
                  const Doc& base, std::string_view prefix) {
  for (const auto& member : members) {
    if (member.as_served == nullptr || member.as_served(post, base)) continue;
    if (std::ranges::find(changed, &member) != changed.end()) continue;
    plan.retyped.push_back(std::string(prefix) + std::string(member.name));
  }
}

// The newest staged row, else the newest applied one; none when the table has neither.
template <class R>
std::expected<std::optional<R>, StageError> current_row(storage::ConfigDb& db) {
  auto row = config_traits::newest_of_key<R>(db, 0);
  if (!row) return std::unexpected(table_failure(R::kTable, row.error()));
  return std::move(*row);
}

// The same for one key of a list table.
template <class R>
std::expected<std::optional<R>, StageError> current_entry(storage::ConfigDb& db, int32_t mark) {
  auto row = config_traits::newest_of_key<R>(db, mark);
  if (!row) return std::unexpected(table_failure(R::kTable, row.error()));
  return std::move(*row);
}

// The applied rows in key order. A failed read is an error, never an empty list.
template <class R>
std::expected<std::vector<R>, StageError> applied_list(storage::ConfigDb& db) {
  auto rows = sql::fetch<R>(db, MultiRowConfig<R>::state_query(false));
  if (!rows) return std::unexpected(table_failure(R::kTable, rows.error()));
  return std::move(*rows);
}

// The rows a document's list shows (bidir_data::document_rows); a failed read is logged.
template <class R>
std::expected<std::vector<R>, StageError> base_rows(storage::ConfigDb& db, bool newest) {
  auto rows = bidir_data::document_rows<R>(db, newest);
  if (!rows) return std::unexpected(table_failure(R::kTable, rows.error()));
  return std::move(*rows);
}

// Every key that a staged or applied row uses, ascending, without repeats.
template <class R>
std::expected<std::vector<int32_t>, StageError> used_marks(storage::ConfigDb& db) {
  auto rows = sql::fetch<R>(db, sql::select<R>());
  if (!rows) return std::unexpected(table_failure(R::kTable, rows.error()));
  std::vector<int32_t> marks;
  marks.reserve(rows->size());
  for (const R& row : *rows) marks.push_back(row.conf_mark_no);
  std::ranges::sort(marks);
  marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
  return marks;
}

// Hands out keys for new entries: `wanted` when no row uses it, else the next free one.
class MarkAllocator {
 public:
  explicit MarkAllocator(std::vector<int32_t> used) : used_(std::move(used)) {}
  int32_t take(int32_t wanted);

 private:
  std::vector<int32_t> used_;  // ascending
};

// The text without Unicode white space at either end.
std::string trim_white_space(std::string_view text);

// The list areas, slots 0 to 7 of the driver: each adds what `post` changes against
// `base` to the plan.
void plan_access_controls(Plan& plan, const ConfigDataJson& post, const ConfigDataJson& base);
void plan_ports(Plan& plan, const ConfigDataJson& post, const ConfigDataJson& base);
void plan_ping_watchdogs(Plan& plan, const ConfigDataJson& post, const ConfigDataJson& base);
void plan_port_bounces(Plan& plan, const ConfigDataJson& post, const ConfigDataJson& base);
void plan_ssh_keys(Plan& plan, const ConfigDataJson& post, const ConfigDataJson& base);
void plan_vlans(Plan& plan, const ConfigDataJson& post, const ConfigDataJson& base);
void plan_qos_rules(Plan& plan, const ConfigDataJson& post, const ConfigDataJson& base);
void plan_msti(Plan& plan, const ConfigDataJson& post, const ConfigDataJson& base);

}  // namespace quarvel::webconfig
