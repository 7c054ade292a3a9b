#pragma once

// The configuration document built from the applied rows of every table.

#include <expected>
#include <vector>

#include "areas/area_support.hpp"
#include "db/config_db.hpp"
#include "document/config_document.hpp"
#include "tables/config_traits.hpp"

namespace quarvel::bidir_data {

// The rows a document's list shows, in key order: the applied ones, or with `newest` the
// newest row of every key, staged else applied, without staged deletions.
template <class R>
std::expected<std::vector<R>, sql::DbError> document_rows(storage::ConfigDb& db, bool newest) {
  auto rows = newest ? config_traits::all_rows<R>(db)
                     : sql::fetch<R>(db, MultiRowConfig<R>::state_query(false));
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<R> live = area_support::newest_per_key(std::move(*rows));
  std::erase_if(live, [](const R& r) { return r.marked_delete != 0; });
  return live;
}

// The document of the applied configuration; staged rows are never read. A table
// without an applied row (or whose read fails) gives its default values. Never fails.
ConfigDataJson build_config_json(storage::ConfigDb& db);

// The same from the newest row of every table and key, staged else applied (staged
// deletions left out): the configuration as the next apply would leave it.
ConfigDataJson build_newest_config_json(storage::ConfigDb& db);

}  // namespace quarvel::bidir_data
