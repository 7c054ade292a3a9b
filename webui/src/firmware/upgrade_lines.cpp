/*
 * Turns one raw line of upgrade output into the text to show, or into nothing when the line has no
 * status to tell. Terminal sequences and control characters are removed first, so that the prompt,
 * noise and wording tests see the plain text.
 */
#include "firmware/upgrade_lines.hpp"

#include <algorithm>

#include "text/text.hpp"

namespace quarvel::webui {

namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::optional<std::string> upgrade_status_text(std::string_view raw) {
  const std::string line = text::lossy_utf8(raw);
  std::string kept;
  kept.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if (c == 0x1b) {
      if (i + 1 < line.size() && line[i + 1] == '[') {
        // A control sequence runs up to and including its final letter.
        std::size_t j = i + 2;
        while (j < line.size() && !is_letter(line[j])) ++j;
        // An unterminated sequence leaves j at the end, which drops the rest of the line.
        i = j;
      }
      continue;
    }
    if (c < 0x20 || c == 0x7f) continue;
    // C1 controls, U+0080 to U+009F.
    if (c == 0xc2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) <= 0x9f) {
      // lossy_utf8 has made the text valid, so the byte after 0xC2 is at least 0x80 and testing
      // the upper bound is enough.
      ++i;
      continue;
    }
    kept += static_cast<char>(c);
  }
  std::string_view shown = text::trim(kept);
  if (shown.starts_with("# ")) shown = text::trim(shown.substr(2));
  if (shown.empty() || std::ranges::all_of(shown, [](char c) { return c == '#'; })) {
    return std::nullopt;
  }
  const std::string folded = text::ascii_lower(shown);
  if (folded == "exit" || (shown.size() >= 16 && folded.starts_with("firmware upgrade"))) {
    return std::nullopt;
  }
  // "Downloading 40%" becomes "Installing 40%"; 11 is the length of the replaced word.
  if (shown.starts_with("Downloading")) return "Installing" + std::string(shown.substr(11));
  return std::string(shown);
}

}  // namespace quarvel::webui
