/*
 * Lays out show output as padded text and reads the status record behind it. Widths are normally
 * counted in UTF-8 characters, not bytes, so accented text stays aligned. table_head builds its
 * heading and rule lines through table_line, which gives them the same padding as the rows.
 */
#include "commands/show_text.hpp"

#include <fmt/format.h>

#include "db/config_db.hpp"
#include "engine/words.hpp"
#include "status_readers/db_status_inputs.hpp"
#include "status_readers/status_files.hpp"
#include "text/text.hpp"

namespace quarvel::cli {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx: in "é" (C3 A9), C3 starts the character and A9
// continues it.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string cell(std::string_view value, std::size_t width) {
  std::string out(value);
  const std::size_t count = char_count(value);
  // The test also keeps the unsigned subtraction from wrapping when the value is longer than the
  // width.
  if (count < width) out.append(width - count, ' ');
  return out;
}

std::string right_cell(std::string_view value, std::size_t width) {
  const std::size_t count = char_count(value);
  std::string out(count < width ? width - count : 0, ' ');
  out.append(value);
  return out;
}

std::vector<std::string_view> chars_of(std::string_view value) {
  std::vector<std::string_view> chars;
  std::size_t start = 0;
  for (std::size_t i = 1; i <= value.size(); ++i) {
    // The extra step at i == size closes the last character and is tested first, so value[i] stays
    // in range. "aé" (3 bytes) is cut at 1 and 3. The views point into the caller's text.
    if (i == value.size() || !is_continuation(value[i])) {
      chars.push_back(value.substr(start, i - start));
      start = i;
    }
  }
  return chars;
}

std::string_view first_chars(std::string_view value, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (is_continuation(value[i])) continue;
    // Cuts where the next character starts, never inside one: "aéb" with count 2 gives 3 bytes.
    if (seen == count) return value.substr(0, i);
    ++seen;
  }
  return value;
}

std::string table_line(const Table& table, std::span<const std::string> cells) {
  std::string out;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // Without `more`, extra cells reuse the last column, so `columns` must not be empty.
    const Column& column = i < table.columns.size() ? table.columns[i]
                           : table.more != nullptr  ? *table.more
                                                    : table.columns.back();
    if (i > 0) out += column.before;
    if (table.display_width) {
      out += column.right ? fmt::format("{:>{}}", cells[i], column.width)
                          : fmt::format("{:<{}}", cells[i], column.width);
    } else {
      out += column.right ? right_cell(cells[i], column.width) : cell(cells[i], column.width);
    }
    out += column.after;
  }
  return out + "\n";
}

std::string table_head(const Table& table) {
  const auto columns = table.head.empty() ? table.columns : table.head;
  const Table head{.columns = columns, .display_width = table.display_width};
  std::vector<std::string> headings;
  std::vector<std::string> rules;
  for (const Column& column : columns) {
    headings.emplace_back(column.heading);
    rules.emplace_back(column.rule);
  }
  std::string out = table_line(head, headings);
  if (table.ruled) out += table_line(head, rules);
  return out;
}

std::string shown(std::string_view text) { return text::escape_controls(text); }

std::optional<StatusDataJson> read_live_status(storage::ConfigDb& db, Output& out) {
  status::DbStatusInputs inputs(db);
  auto read = bidir_data::read_status_30sec_checked(inputs);
  if (read.fell_back) {
    out.write(kStatusNotAvailable);
    return std::nullopt;
  }
  return std::move(read.status);
}

}  // namespace quarvel::cli
