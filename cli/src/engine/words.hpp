#pragma once

// Text rules of the command line: Unicode white space, character counts and the
// number formats that commands and mode switches accept.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quarvel::cli {

// Removes Unicode White_Space (tab, line feed, vertical tab, form feed, carriage
// return, blank, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F,
// U+205F, U+3000) at the start, the end, or both ends of UTF-8 text.
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);

// The text up to, not including, its first blank (U+0020); all of it without one.
std::string_view first_word(std::string_view text);

// Characters (code points) of UTF-8 text: the bytes that do not continue a sequence.
std::size_t char_count(std::string_view text);

// A signed 32-bit decimal: an optional single "+" or "-", then one or more digits.
std::optional<int32_t> parse_number(std::string_view text);

// An unsigned 32-bit decimal: an optional "+", then one or more digits.
std::optional<uint32_t> parse_unsigned(std::string_view text);

}  // namespace quarvel::cli
