#include "commands/show_text.hpp"

#include "db/config_db.hpp"
#include "engine/words.hpp"
#include "status_readers/db_status_inputs.hpp"
#include "status_readers/status_files.hpp"
#include "text/text.hpp"

namespace quarvel::cli {

namespace {

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string cell(std::string_view value, std::size_t width) {
  std::string out(value);
  const std::size_t count = char_count(value);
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
    if (seen == count) return value.substr(0, i);
    ++seen;
  }
  return value;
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
