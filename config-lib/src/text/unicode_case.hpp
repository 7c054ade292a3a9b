#pragma once

#include <string>
#include <string_view>

namespace quarvel::text {

// Full Unicode upper-casing of UTF-8 text ("ß" becomes "SS"); invalid sequences turn
// into U+FFFD. ASCII-only text takes a fast path that gives the same result.
std::string to_upper_unicode(std::string_view utf8);
// Full Unicode lower-casing of UTF-8 text, the same way.
std::string to_lower_unicode(std::string_view utf8);

// The text without characters of the Unicode White_Space property at either end. Trimming
// stops at an invalid UTF-8 sequence.
std::string_view trim_unicode(std::string_view utf8);

}  // namespace quarvel::text
