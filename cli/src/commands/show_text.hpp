#pragma once

// Text helpers of the show commands: tables and their cells, yes/no, and the status
// record read with a plain statement when it is not live.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/output.hpp"
#include "status/status_records.hpp"

namespace quarvel::storage {
class ConfigDb;
}

namespace quarvel::cli {

// `value` padded on the right with blanks to `width` characters; a longer value whole.
std::string cell(std::string_view value, std::size_t width);
// `value` padded on the left with blanks to `width` characters.
std::string right_cell(std::string_view value, std::size_t width);
// The first `count` UTF-8 characters of `value`.
std::string_view first_chars(std::string_view value, std::size_t count);
// The UTF-8 characters of `value`, one string view each.
std::vector<std::string_view> chars_of(std::string_view value);

inline std::string_view yes_no(bool value) { return value ? "yes" : "no"; }

// `count` dashes, for the rule under a heading (at most 40).
constexpr std::string_view dashes(std::size_t count) {
  return std::string_view("----------------------------------------").substr(0, count);
}

// One column of a show table: its heading, the rule under the heading, its width (0: the
// text as it is), and the texts between it and the column before and after it.
struct Column {
  std::string_view heading;
  std::string_view rule;
  std::size_t width = 0;
  std::string_view before = " ";
  std::string_view after = {};
  bool right = false;  // padded on the left
};

// The row description of a show table.
struct Table {
  std::span<const Column> columns;
  // The layout of the cells past the last column (one per port, say); none: the last
  // column's.
  const Column* more = nullptr;
  // The heading's own columns, for a table whose heading is laid out unlike its rows.
  std::span<const Column> head = {};
  bool ruled = true;           // a rule line under the heading
  bool display_width = false;  // pads by terminal columns: a wide character takes two
};

// One line of a table: each cell in its column, then a line break.
std::string table_line(const Table& table, std::span<const std::string> cells);

// The heading line and the rule line (when ruled) of a table.
std::string table_head(const Table& table);

// The whole table: the head, then one line of `cells(row)` for each row.
template <class Rows, class Cells>
std::string table_text(const Table& table, const Rows& rows, Cells cells) {
  std::string out = table_head(table);
  for (const auto& row : rows) out += table_line(table, cells(row));
  return out;
}

// Text that came from the network, the switch application or a log, made safe for the
// terminal: control characters become visible escapes.
std::string shown(std::string_view text);

// The monitoring daemon's status record. When its file is missing or unreadable the
// reader's default document would show invented links and counters as live, so this
// prints a line saying the status is not available and gives nothing.
std::optional<StatusDataJson> read_live_status(storage::ConfigDb& db, Output& out);

inline constexpr std::string_view kStatusNotAvailable =
    "\nStatus not available: the monitoring daemon's status file is missing or unreadable\n\n";

}  // namespace quarvel::cli
