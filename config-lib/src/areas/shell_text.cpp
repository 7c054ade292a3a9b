/*
 * Prepares text for use inside sh steps, either by quoting it into one word or by finding and
 * dropping control characters. path_word leaves plain paths bare and hands others to quote.
 * has_control and strip_controls both rely on control_length, so they agree on what counts.
 */
#include "areas/shell_text.hpp"

#include <algorithm>

#include "platform/platform.hpp"

namespace quarvel::shell_text {
namespace {

bool is_plain_path_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
         c == '.' || c == '_' || c == '-' || c == '+';
}

// Length of the control character at s[i] (1 for C0 and DEL, 2 for the UTF-8 form of
// U+0080..U+009F), 0 when there is none.
size_t control_length(std::string_view s, size_t i) {
  // Where char is signed, bytes from 0x80 up are negative and would pass the "< 0x20" test without
  // this cast.
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x20 || c == 0x7F) return 1;
  // The bytes C2 85 give 2, while C2 A0 (a no-break space) gives 0 and is kept.
  if (c == 0xC2 && i + 1 < s.size()) {
    const auto next = static_cast<unsigned char>(s[i + 1]);
    if (next >= 0x80 && next <= 0x9F) return 2;
  }
  return 0;
}

}  // namespace

std::string quote(std::string_view value) {
  std::string out;
  out.reserve(value.size() + 2);
  out += '\'';
  for (char c : value) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::string path_word(std::string_view absolute_path) {
  // An empty path must be quoted, or the word would vanish from the command.
  if (!absolute_path.empty() &&
      std::all_of(absolute_path.begin(), absolute_path.end(), is_plain_path_char)) {
    return std::string(absolute_path);
  }
  return quote(absolute_path);
}

std::string system_path(std::string_view absolute) { return path_word(platform::path(absolute)); }

bool has_control(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (control_length(s, i) != 0) return true;
  }
  return false;
}

std::string strip_controls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t skip = control_length(s, i);
    if (skip != 0) {
      i += skip;
    } else {
      out += s[i++];
    }
  }
  return out;
}

}  // namespace quarvel::shell_text
