#include "terminal/terminal_output.hpp"

#include <cerrno>
#include <cstdio>
#include <string>

namespace quarvel::cli {

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void TerminalOutput::put_raw(std::string_view bytes) const {
  // Command handlers print through stdio: their text goes out first.
  if (fd_ == STDOUT_FILENO) std::fflush(stdout);
  (void)write_all(fd_, bytes);
}

void TerminalOutput::put_line(std::string_view text) const {
  std::string line(text);
  line += '\n';
  put_raw(line);
}

void TerminalOutput::move(std::size_t n, char direction) const {
  if (n == 0) return;
  put_raw("\x1b[" + std::to_string(n) + direction);
}

void TerminalOutput::erase_back(std::size_t n) const {
  if (n == 0) return;
  put_raw("\x1b[" + std::to_string(n) + "D\x1b[0K");
}

void TerminalOutput::cursor_down(std::size_t n) const { move(n, 'B'); }
void TerminalOutput::cursor_left(std::size_t n) const { move(n, 'D'); }
void TerminalOutput::cursor_right(std::size_t n) const { move(n, 'C'); }

}  // namespace quarvel::cli
