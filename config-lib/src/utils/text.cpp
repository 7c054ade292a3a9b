/*
 * Checks, trims, splits, escapes and compares text byte by byte, and reads whole files. Character
 * tests are fixed ASCII ranges independent of the locale, so bytes of multi-byte UTF-8 characters
 * pass through the case and splitting functions untouched. trim and split_words return views into
 * the caller's text, which must outlive them; the escaping and case functions build new strings.
 */
#include "utils/text.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

namespace quarvel::text {

bool is_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    // `extra` is the number of continuation bytes the lead byte announces, and `cp` starts with
    // the lead's payload bits.
    int extra = 0;
    char32_t cp = 0;
    if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // `end - p` counts the lead byte too, so it must exceed `extra`. This check keeps the loop
    // below from reading past the end.
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    // The smallest code point allowed for each length exposes overlong forms: C0 AF decodes to
    // 0x2F, which is below 0x80 and so refused.
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

bool has_control_char(std::string_view s) {
  // Reading the bytes as unsigned matters: with a signed char, those from 0x80 up would be
  // negative and count as control characters.
  for (unsigned char c : s) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

std::string escape_controls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char c : s) {
    // Backslashes are copied as they are, so a real newline and the two characters "\n" look alike
    // in the result; it is meant for display, not for decoding back.
    if (c >= 0x20 && c != 0x7F) {
      out += static_cast<char>(c);
      continue;
    }
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\x";
        // Both hex digits are written even for small values, so 0x01 becomes "\x01".
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  return out;
}

namespace {
constexpr std::string_view kSpace = " \t\n\r\f\v";
}

std::string_view trim(std::string_view s) {
  const auto first = s.find_first_not_of(kSpace);
  // Text that is empty or all white space ends here, before the position arithmetic that needs a
  // found character.
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(kSpace);
  return s.substr(first, last - first + 1);
}

std::vector<std::string_view> split_words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t at = s.find_first_not_of(kSpace);
  while (at != std::string_view::npos) {
    const std::size_t end = s.find_first_of(kSpace, at);
    // npos as a count takes the rest of the text. In " a bc", the first word runs from 1 to 2, the
    // next starts at 3 and has no end, giving "bc".
    words.push_back(s.substr(at, end == std::string_view::npos ? end : end - at));
    at = end == std::string_view::npos ? end : s.find_first_not_of(kSpace, end);
  }
  return words;
}

namespace {

char lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper_char(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper_char(c);
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower_char(c);
  return out;
}

bool iequals(std::string_view a, std::string_view b) {
  // Lower-casing here maps one byte to one byte, so texts of different lengths cannot be equal.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower_char(a[i]) != lower_char(b[i])) return false;
  }
  return true;
}

bool read_file(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Clearing waits until the file is open, so a failed open leaves `out` untouched, while a later
  // read error leaves what was read so far.
  out.clear();
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      // Zero bytes mean the end of the file. An interrupted read matches none of the branches and
      // simply goes round again.
      break;
    } else if (errno != EINTR) {
      ::close(fd);
      return false;
    }
  }
  ::close(fd);
  return true;
}

std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xa0) {
          // C1 control characters (U+0080 to U+009F).
          out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(s[i + 1]));
          ++i;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace quarvel::text
