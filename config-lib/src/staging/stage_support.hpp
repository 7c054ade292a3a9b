#pragma once

// What the staging areas share: the insert of a staged row, the reads that report their
// failures, and the area operations the driver calls in slot order.

#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "db/config_db.hpp"
#include "document/config_document.hpp"
#include "logging/switch_log.hpp"
#include "sql/executor.hpp"
#include "staging/staging.hpp"
#include "tables/config_traits.hpp"
#include "tables/records.hpp"

namespace quarvel::webconfig {

using bidir_data::StageError;
using bidir_data::StageResult;

// Writes the "STAGING CHANGES" line of a failed statement and gives its error.
StageError table_failure(std::string_view table, const sql::DbError& error);

// Inserts `row` as the newest staged row of its table (or of its key), through the
// library's staging gate: what the document check let through, the gate checks again.
template <class R>
StageResult insert_staged(storage::ConfigDb& db, R row) {
  auto id = config_traits::stage_row(db, std::move(row));
  if (id) return {};
  if (id.error().kind == ::quarvel::StageError::Kind::Refused) {
    return std::unexpected(StageError::invalid(
        std::string(id.error().table) + "." + std::string(id.error().column), id.error().reason));
  }
  (void)logging::log_event(logging::log_file_path(), "STAGING CHANGES", id.error().reason);
  return std::unexpected(
      StageError(StageError::Kind::Database, std::string(R::kTable), id.error().reason));
}

// The newest staged row, else the newest applied one; none when the table has neither.
template <class R>
std::expected<std::optional<R>, StageError> current_row(storage::ConfigDb& db) {
  for (const bool staged : {true, false}) {
    auto rows = sql::fetch<R>(db, SingleRowConfig<R>::newest_query(staged));
    if (!rows) return std::unexpected(table_failure(R::kTable, rows.error()));
    if (!rows->empty()) return std::move(rows->front());
  }
  return std::optional<R>{};
}

// The same for one key of a list table.
template <class R>
std::expected<std::optional<R>, StageError> current_entry(storage::ConfigDb& db, int32_t mark) {
  for (const bool staged : {true, false}) {
    auto rows = sql::fetch<R>(db, MultiRowConfig<R>::entry_query(staged, mark));
    if (!rows) return std::unexpected(table_failure(R::kTable, rows.error()));
    if (!rows->empty()) return std::move(rows->front());
  }
  return std::optional<R>{};
}

// The applied rows in key order. A failed read is an error, never an empty list.
template <class R>
std::expected<std::vector<R>, StageError> applied_list(storage::ConfigDb& db) {
  auto rows = sql::fetch<R>(db, MultiRowConfig<R>::state_query(false));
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

// The list areas, slots 0 to 7 of the driver.
StageResult stage_access_controls(storage::ConfigDb& db, const ConfigDataJson& doc);
StageResult stage_ports(storage::ConfigDb& db, const ConfigDataJson& doc);
StageResult stage_ping_watchdogs(storage::ConfigDb& db, const ConfigDataJson& doc);
StageResult stage_port_bounces(storage::ConfigDb& db, const ConfigDataJson& doc);
StageResult stage_ssh_keys(storage::ConfigDb& db, const ConfigDataJson& doc);
StageResult stage_vlans(storage::ConfigDb& db, const ConfigDataJson& doc);
StageResult stage_qos_rules(storage::ConfigDb& db, const ConfigDataJson& doc);
StageResult stage_msti(storage::ConfigDb& db, const ConfigDataJson& doc);

// The converted port row of an entry over `row` (the row compared against).
PortConfig port_from_json(PortConfig row, const PortJson& entry);

}  // namespace quarvel::webconfig
