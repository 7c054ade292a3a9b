#pragma once

#include <unistd.h>

#include <cstddef>
#include <string>

namespace quarvel::cli {

struct InputLine {
  std::string text;    // without the line feed
  bool ended = false;  // the input ended (or failed for good) before a line feed
};

// Longest line kept; the rest of a longer line is read and dropped.
inline constexpr std::size_t kMaxLineBytes = 4096;

// Reads one line, byte by byte, so that nothing after its line feed is taken from the
// input (the key reader reads on from there).
InputLine read_line(int fd = STDIN_FILENO);

// The same with the terminal's echo off for the line (a terminal only). Writes the line
// break that the missing echo leaves out, on a terminal only.
InputLine read_secret_line(int in_fd = STDIN_FILENO, int out_fd = STDOUT_FILENO);

}  // namespace quarvel::cli
