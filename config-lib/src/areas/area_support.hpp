#pragma once

// Small pieces the configuration areas' line builders share.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel::storage {
class ConfigDb;
}

namespace quarvel::area_support {

// The interface line of a port ("int GigabitEthernet 1/3"); none for a port the
// switch does not know (no applied row), so a builder sends nothing for it.
using PortNamer = std::function<std::optional<std::string>(int32_t port)>;

// The pieces between the separators, empty pieces kept: "1,,2" gives three.
std::vector<std::string_view> split(std::string_view text, char separator);

// Writes one event to the switch log; a log that cannot be written is passed over,
// a builder has nobody to report it to.
void log_apply_event(std::string_view tag, std::string_view message);

// Sorts `rows` stably by `key`. Rows mostly come in order already, and moving wide rows
// is not free: sorted rows are left alone.
template <class R, class Key>
void sort_rows(std::vector<R>& rows, Key key) {
  if (!std::ranges::is_sorted(rows, {}, key)) std::ranges::stable_sort(rows, {}, key);
}

// The newest row (highest id) of every key of a list table, in key order: what reading
// each key's newest row one by one gives, in one pass over the rows of one state.
template <class R>
std::vector<R> newest_per_key(std::vector<R> rows) {
  sort_rows(rows, [](const R& r) { return std::pair(r.conf_mark_no, r.id); });
  std::vector<R> newest;
  for (auto& row : rows) {
    if (!newest.empty() && newest.back().conf_mark_no == row.conf_mark_no) {
      newest.back() = std::move(row);
    } else {
      newest.push_back(std::move(row));
    }
  }
  return newest;
}

// Names the ports that have an applied row. The rows and the board model are read once,
// at the first question; the namer must not outlive `db`.
PortNamer applied_port_namer(storage::ConfigDb& db);

// The VLAN ids with a staged or an applied row, ascending. A failed read ends the
// running task: a check must not refuse a VLAN only because the table was busy.
std::vector<int32_t> vlan_ids(storage::ConfigDb& db);

}  // namespace quarvel::area_support
