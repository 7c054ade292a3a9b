/*
 * Turns stored port and VLAN rows into answers for line builders. The port namer loads once and
 * keeps its data, while the VLAN list is read anew on each call. A failed VLAN read throws
 * TaskAbort; a failed log write is dropped.
 */
#include "areas/area_support.hpp"

#include <algorithm>
#include <memory>

#include "areas/port.hpp"
#include "logging/switch_log.hpp"
#include "tables/config_traits.hpp"

namespace quarvel::area_support {

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const auto at = text.find(separator);
    // Pieces point into the caller's text, which must outlive them; empty text gives one empty
    // piece.
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

void log_apply_event(std::string_view tag, std::string_view message) {
  (void)logging::log_event(logging::log_file_path(), tag, message);
}

using PortRows = std::vector<PortConfig>;

PortNamer applied_port_namer(storage::ConfigDb& db) {
  // Read on the first question, so a builder that names no port reads nothing.
  struct Names {
    std::vector<int32_t> applied;
    port::InterfaceNames names;
  };
  // Copies of the returned function share this pointer, so one load serves them all.
  auto names = std::make_shared<std::optional<Names>>();
  return [&db, names](int32_t port) -> std::optional<std::string> {
    if (!*names) {
      const auto rows =
          newest_per_key(MultiRowConfig<PortConfig>::list_applied(db).value_or(PortRows{}));
      std::vector<int32_t> applied;
      applied.reserve(rows.size());
      for (const auto& row : rows) applied.push_back(row.conf_mark_no);
      names->emplace(Names{std::move(applied), port::interface_names(rows)});
    }
    const auto& applied = (*names)->applied;
    // Binary search works because newest_per_key returned the rows in ascending port order.
    if (!std::binary_search(applied.begin(), applied.end(), port)) return std::nullopt;
    return (*names)->names(port);
  };
}

std::vector<int32_t> vlan_ids(storage::ConfigDb& db) {
  auto rows = config_traits::all_rows<VlanConfig>(db);
  if (!rows) throw TaskAbort("Reading the VLANs failed: " + rows.error().to_string());
  std::vector<int32_t> ids;
  ids.reserve(rows->size());
  for (const auto& row : *rows) ids.push_back(row.conf_mark_no);
  std::sort(ids.begin(), ids.end());
  // unique drops only neighbours, hence the sort: 7, 1, 7 becomes 1, 7, 7, then 1, 7.
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

}  // namespace quarvel::area_support
