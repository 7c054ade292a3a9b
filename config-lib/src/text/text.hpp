#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel::text {

// True when `s` is well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view s);

// The text with each maximal invalid UTF-8 sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view s);

// True when `s` holds an ASCII control character (0x00-0x1F or 0x7F).
bool has_control_char(std::string_view s);

// The index of the first line that holds a control character; -1 when none does.
long first_with_control(std::span<const std::string> lines);
// The same for lines kept in one text, each followed by one byte (its "\n") and starting
// at its entry of `starts`, from the line `from` on.
long first_with_control(std::string_view lines, std::span<const std::size_t> starts,
                        std::size_t from = 0);
// Appends each line and a "\n" to `out` in one pass; on a line with a control character
// `out` is left as it was and that line's index is returned, else -1.
long append_lines(std::span<const std::string> lines, std::string& out);

// Writes control characters as visible escapes ("\n", "\r", "\t", "\x1b"), so that a
// value can never start a new line of a line-oriented file or protocol.
std::string escape_controls(std::string_view s);

// The text in double quotes with backslash escapes ("\n", "\\", "\"", "\u{1f}"), as
// debug output shows a value.
std::string debug_quoted(std::string_view s);

// Removes ASCII white space at both ends.
std::string_view trim(std::string_view s);

// The runs of characters between ASCII white space, in order.
std::vector<std::string_view> split_words(std::string_view s);

// The text with its ASCII letters in upper or lower case; every other byte stays, so
// UTF-8 passes unchanged.
std::string ascii_upper(std::string_view s);
std::string ascii_lower(std::string_view s);

// ASCII-only case-insensitive comparison.
bool iequals(std::string_view a, std::string_view b);

// Reads a whole file; nothing when it cannot be opened or read.
bool read_file(const std::string& path, std::string& out);

}  // namespace quarvel::text
