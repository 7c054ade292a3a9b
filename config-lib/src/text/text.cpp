/*
 * Byte-level text helpers: UTF-8 checking and repair, control character scans, escaping, ASCII
 * case and word handling, and reading a whole file. The scans for one string, a list of lines and
 * a joined text all end in scan_control, which picks a byte, word or sixteen-byte test by length.
 * The functions keep no state between calls. Trimming and splitting return views into the caller's
 * text, so that text must outlive them.
 */
#include "text/text.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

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
    // A sequence of extra + 1 bytes needs more than extra bytes left: E2 82 at the end has 2 left
    // and extra 2, so it fails before p[2] is read.
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // The minimum for each length rejects overlong forms: C0 80 decodes to 0, below 0x80.
    // Surrogates and values above 0x10FFFF fit the bit pattern but are not valid characters.
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += extra + 1;
  }
  return true;
}

// Valid input is copied unchanged. Otherwise each broken sequence becomes one U+FFFD, covering the
// longest prefix that could still have begun a character: E2 82 41 gives one U+FFFD, then "A".
std::string lossy_utf8(std::string_view in) {
  if (is_valid_utf8(in)) return std::string(in);
  std::string out;
  out.reserve(in.size() + 16);
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(in[i]); };
  size_t i = 0;
  while (i < in.size()) {
    const unsigned char c = byte(i);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      // The narrowed second byte excludes overlong forms after E0 and F0, surrogates after ED, and
      // values above 0x10FFFF after F4.
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    }
    // Starting at 1 means even a byte that cannot lead a sequence is consumed, so the loop always
    // advances.
    size_t good = 1;
    while (length != 0 && good < length && i + good < in.size()) {
      const unsigned char next = byte(i + good);
      const bool fits = good == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
      if (!fits) break;
      ++good;
    }
    if (length != 0 && good == length) {
      out.append(in.substr(i, length));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i += good;
  }
  return out;
}

namespace {

// The classic "has a byte less than n" test, once for 0x20 and once (on the bytes xor
// 0x7F) for zero. A borrow only crosses out of a byte that matched, so the word is
// flagged exactly when one of its eight bytes is a control.
bool word_has_control(const char* at) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHigh = 0x8080808080808080;
  std::uint64_t w;
  std::memcpy(&w, at, sizeof w);
  // For byte 0x1F the subtraction gives 0xFF, and the mask with ~0x1F leaves 0xE0, whose high bit
  // flags it. Bytes from 0x80 up are cleared by ~w, so UTF-8 text is not flagged.
  const std::uint64_t below_space = (w - kOnes * 0x20) & ~w;
  const std::uint64_t x = w ^ (kOnes * 0x7F);
  const std::uint64_t del = (x - kOnes) & ~x;
  return ((below_space | del) & kHigh) != 0;
}

// Sixteen bytes at once as a GCC vector, which becomes SSE2 or NEON code.
using Bytes16 = unsigned char __attribute__((vector_size(16)));

bool block_has_control(const char* at) {
  Bytes16 v;
  std::memcpy(&v, at, sizeof v);
  const auto hits = (v < 0x20) | (v == 0x7F);
  std::uint64_t halves[2];
  std::memcpy(halves, &hits, sizeof halves);
  return (halves[0] | halves[1]) != 0;
}

// Defined here so that the batch scan below inlines it: most lines are a few blocks long.
inline bool scan_control(std::string_view s) {
  if (s.size() < 8) {
    for (const char c : s) {
      const auto u = static_cast<unsigned char>(c);
      if (u < 0x20 || u == 0x7F) return true;
    }
    return false;
  }
  // Two overlapping words cover 8 to 15 bytes without reading outside the text: for 11 bytes they
  // start at 0 and 3.
  if (s.size() < 16) return word_has_control(s.data()) || word_has_control(s.data() + s.size() - 8);
  // Sixteen bytes at a time; the last block may overlap the one before it.
  for (std::size_t i = 0; i + 16 < s.size(); i += 16) {
    if (block_has_control(s.data() + i)) return true;
  }
  return block_has_control(s.data() + s.size() - 16);
}

}  // namespace

bool has_control_char(std::string_view s) { return scan_control(s); }

long first_with_control(std::span<const std::string> lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (scan_control(lines[i])) return static_cast<long>(i);
  }
  return -1;
}

namespace {

// True when the text's only control characters are `line_feeds` line feeds: one pass,
// sixteen bytes at a time, counting the line feeds in byte lanes.
bool only_line_feeds(std::string_view s, std::size_t line_feeds) {
  std::size_t seen = 0;
  std::size_t i = 0;
  while (s.size() - i >= 16) {
    Bytes16 counts = {};
    Bytes16 others = {};
    // A lane counts at most 255 before it is summed.
    const std::size_t stop = std::min(s.size() - 15, i + 255 * 16);
    // The bound equals i + 16 <= s.size(), so each load stays inside the text; the outer condition
    // keeps the subtraction from wrapping.
    for (; i < stop; i += 16) {
      Bytes16 v;
      std::memcpy(&v, s.data() + i, sizeof v);
      const auto feed = reinterpret_cast<Bytes16>(v == '\n');
      counts -= feed;  // a match is all ones, -1
      others |= reinterpret_cast<Bytes16>((v < 0x20) | (v == 0x7F)) & ~feed;
    }
    std::uint64_t halves[2];
    std::memcpy(halves, &others, sizeof halves);
    if ((halves[0] | halves[1]) != 0) return false;
    for (int lane = 0; lane < 16; ++lane) seen += counts[lane];
  }
  for (; i < s.size(); ++i) {
    const auto u = static_cast<unsigned char>(s[i]);
    if (u == '\n') {
      ++seen;
    } else if (u < 0x20 || u == 0x7F) {
      return false;
    }
  }
  // The count matters: a line feed inside a line is otherwise indistinguishable from a terminator,
  // and shows only as one more than expected.
  return seen == line_feeds;
}

}  // namespace

// starts holds ascending offsets into lines, and each line includes one terminating byte.
// "ab\ncd\n" has starts 0 and 3. The result is an index into the whole of starts, not relative to
// from, or -1 when nothing is found.
long first_with_control(std::string_view lines, std::span<const std::size_t> starts,
                        std::size_t from) {
  if (from >= starts.size()) return -1;
  // Nearly always clean: the whole text in one pass, then line by line only to find the
  // line at fault.
  if (only_line_feeds(lines.substr(starts[from]), starts.size() - from)) return -1;
  for (std::size_t i = from; i < starts.size(); ++i) {
    const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : lines.size();
    // The terminator is left out of the scan, since it would itself count as a control. A line
    // must therefore span at least one byte, or the length wraps.
    if (scan_control(std::string_view(lines.data() + starts[i], end - starts[i] - 1))) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

// Appends all lines, each with a line feed, or none: returns -1 on success, else the index of the
// first line holding a control character, with out back at its former content.
long append_lines(std::span<const std::string> lines, std::string& out) {
  const std::size_t start = out.size();
  std::size_t size = start;
  for (const auto& line : lines) size += line.size() + 1;
  long bad = -1;
  out.resize_and_overwrite(size, [&](char* buffer, std::size_t) {
    char* at = buffer + start;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const auto& line = lines[i];
      if (scan_control(line)) {
        bad = static_cast<long>(i);
        // The returned value becomes the string's length, so lines already copied after start are
        // dropped.
        return start;
      }
      std::memcpy(at, line.data(), line.size());
      at += line.size();
      *at++ = '\n';
    }
    return size;
  });
  return bad;
}

// For display, not for reversing: a backslash in the input is not escaped. Byte 0x1B becomes \x1b,
// and bytes from 0x80 up pass unchanged.
std::string escape_controls(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned char c : s) {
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
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(kSpace);
  return s.substr(first, last - first + 1);
}

// Runs of blanks count as one separator, so no word is empty and blank input gives an empty list.
std::vector<std::string_view> split_words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t at = s.find_first_not_of(kSpace);
  while (at != std::string_view::npos) {
    const std::size_t end = s.find_first_of(kSpace, at);
    words.push_back(s.substr(at, end == std::string_view::npos ? end : end - at));
    at = end == std::string_view::npos ? end : s.find_first_not_of(kSpace, end);
  }
  return words;
}

namespace {

// ASCII only and independent of the locale; bytes of multibyte characters stay as they are.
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
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower_char(a[i]) != lower_char(b[i])) return false;
  }
  return true;
}

// A failed open leaves out untouched; a failed read leaves in it whatever was read so far. Reading
// goes on until a read returns 0, so no file size is needed beforehand.
bool read_file(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      out.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      // An interrupted read is retried; other errors end the function.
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
