/*
 * Text helpers and logging for code that builds switch lines.
 */
#include "configs/area_support.hpp"

#include "logging/switch_log.hpp"
#include "utils/text.hpp"

namespace quarvel::area_support {

// The pieces are views into `text`, whose storage must outlive them. There is always at least one
// piece: an empty text gives one empty piece, and "1," gives "1" and an empty one.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const auto at = text.find(separator);
    pieces.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return pieces;
    text.remove_prefix(at + 1);
  }
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only A to Z change; other bytes, those of UTF-8 letters included, stay as they are.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool line_safe(std::string_view tag, std::string_view what, std::string_view value) {
  if (!text::has_control_char(value)) return true;
  log_apply_event(tag, "left out a line: " + std::string(what) + " holds a control character");
  return false;
}

void log_apply_event(std::string_view tag, std::string_view message) {
  (void)logging::log_event(logging::log_file_path(), tag, message);
}

}  // namespace quarvel::area_support
