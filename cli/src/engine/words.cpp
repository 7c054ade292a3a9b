/*
 * Trims UTF-8 text, counts its characters and reads decimal numbers without allocating. The trim
 * functions strip one character at a time, as measured by space_at_start and space_at_end, and
 * return views into the caller's text, which must outlive them. The parsers accept the whole text
 * or nothing: a blank, a letter or a value out of range gives nullopt.
 */
#include "engine/words.hpp"

namespace quarvel::cli {

namespace {

// Length of the white-space character at the start of `text`, or 0.
std::size_t space_at_start(std::string_view text) {
  if (text.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if ((b0 >= 0x09 && b0 <= 0x0d) || b0 == 0x20) return 1;
  if (text.size() >= 2 && b0 == 0xc2) {
    const auto b1 = static_cast<unsigned char>(text[1]);
    if (b1 == 0x85 || b1 == 0xa0) return 2;
  }
  if (text.size() >= 3) {
    const auto b1 = static_cast<unsigned char>(text[1]);
    const auto b2 = static_cast<unsigned char>(text[2]);
    const uint32_t cp = ((b0 & 0x0fu) << 12) | ((b1 & 0x3fu) << 6) | (b2 & 0x3fu);
    // Checks the shape of a three-byte sequence before cp is used. E3 80 80 passes and gives
    // U+3000.
    if ((b0 & 0xf0) == 0xe0 && (b1 & 0xc0) == 0x80 && (b2 & 0xc0) == 0x80) {
      if (cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 || cp == 0x2029 ||
          cp == 0x202f || cp == 0x205f || cp == 0x3000) {
        return 3;
      }
    }
  }
  return 0;
}

// Length of the white-space character that ends `text`, or 0.
std::size_t space_at_end(std::string_view text) {
  for (std::size_t len = 1; len <= 3 && len <= text.size(); ++len) {
    // The lengths must agree: the last three bytes of "x ab" start with a blank of length 1, which
    // does not end the text.
    if (space_at_start(text.substr(text.size() - len)) == len) return len;
  }
  return 0;
}

}  // namespace

std::string_view trim_start(std::string_view text) {
  while (std::size_t n = space_at_start(text)) text.remove_prefix(n);
  return text;
}

std::string_view trim_end(std::string_view text) {
  while (std::size_t n = space_at_end(text)) text.remove_suffix(n);
  return text;
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::string_view first_word(std::string_view text) { return text.substr(0, text.find(' ')); }

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xc0) != 0x80) ++count;
  }
  return count;
}

std::optional<int32_t> parse_number(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
    // 2147483648 gets through here because it is valid after a minus sign. Stopping at the first
    // excess also keeps a long digit string from overflowing the 64-bit total.
    if (magnitude > 2147483648ull) return std::nullopt;
  }
  if (negative) return static_cast<int32_t>(-static_cast<int64_t>(magnitude));
  if (magnitude > 2147483647ull) return std::nullopt;
  return static_cast<int32_t>(magnitude);
}

std::optional<uint32_t> parse_unsigned(std::string_view text) {
  // A minus sign is left in place and fails the digit test, so "-1" gives nullopt.
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > 4294967295ull) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace quarvel::cli
