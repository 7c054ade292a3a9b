#pragma once

#include <expected>
#include <vector>

#include "areas/area_support.hpp"
#include "sql/executor.hpp"
#include "tables/config_traits.hpp"

namespace quarvel::monitor {

// The newest applied row of each entry of a list table, in key order; the read's error
// when it fails, so that each thread decides what a busy database means for it.
template <class R>
std::expected<std::vector<R>, sql::DbError> newest_applied_rows(storage::ConfigDb& db) {
  auto rows = sql::fetch<R>(db, MultiRowConfig<R>::state_query(false));
  if (!rows) return std::unexpected(std::move(rows.error()));
  return area_support::newest_per_key(std::move(*rows));
}

}  // namespace quarvel::monitor
