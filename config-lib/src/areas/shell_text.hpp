#pragma once

// Pieces of the shell steps that the board-service areas build. A step goes to sh on
// its standard input; these helpers keep every value inside it one inert word or one
// line of a here-document.

#include <string>
#include <string_view>

namespace quarvel::shell_text {

// One single-quoted shell word: every "'" becomes the four characters '\''.
std::string quote(std::string_view value);

// A path as a shell word: unchanged when it holds only characters that need no
// quoting ("/tmp/quarvel-snmpd.conf"), single-quoted otherwise (a test root may hold
// anything).
std::string path_word(std::string_view absolute_path);

// The root-prefixed form of a system path, as a shell word.
std::string system_path(std::string_view absolute);

// True when `s` holds a character below U+0020 or from U+007F to U+009F.
bool has_control(std::string_view s);

// `s` without those characters; every other byte stays in its order.
std::string strip_controls(std::string_view s);

}  // namespace quarvel::shell_text
