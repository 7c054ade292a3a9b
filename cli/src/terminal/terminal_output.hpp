#pragma once

#include <unistd.h>

#include <cstddef>
#include <string_view>

namespace quarvel::cli {

// Where the line editor writes: straight to a file descriptor (standard output), with
// no buffer of its own. A failed write is ignored: the editor keeps its line either way.
class TerminalOutput {
 public:
  explicit TerminalOutput(int fd = STDOUT_FILENO) : fd_(fd) {}

  void put_text(std::string_view text) const { put_raw(text); }
  void put_line(std::string_view text) const;
  // Moves the cursor back n columns and clears to the end of the line.
  void erase_back(std::size_t n) const;
  void cursor_down(std::size_t n) const;
  void cursor_left(std::size_t n) const;
  void cursor_right(std::size_t n) const;
  void put_raw(std::string_view bytes) const;

 private:
  void move(std::size_t n, char direction) const;

  int fd_;
};

// Writes all of `bytes` to `fd`, retrying after signals; false when a write fails.
bool write_all(int fd, std::string_view bytes);

}  // namespace quarvel::cli
