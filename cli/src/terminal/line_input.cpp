/*
 * Collects a line from single-byte reads, with or without the terminal echoing it.
 */
#include "terminal/line_input.hpp"

#include <termios.h>

#include "terminal/byte_input.hpp"
#include "terminal/terminal_output.hpp"

namespace quarvel::cli {

InputLine read_line(int fd) {
  InputLine line;
  unsigned char byte = 0;
  while (read_byte(fd, byte)) {
    if (byte == '\n') return line;
    // Bytes past the limit are still consumed, so they do not turn up as the next line.
    if (line.text.size() < kMaxLineBytes) line.text += static_cast<char>(byte);
  }
  line.ended = true;
  return line;
}

InputLine read_secret_line(int in_fd, int out_fd) {
  termios saved{};
  if (::tcgetattr(in_fd, &saved) != 0) return read_line(in_fd);
  termios quiet = saved;
  // ICANON stays on, so the terminal's own line editing still works while the secret is typed.
  quiet.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL);
  const bool changed = ::tcsetattr(in_fd, TCSANOW, &quiet) == 0;
  InputLine line = read_line(in_fd);
  if (changed) (void)::tcsetattr(in_fd, TCSANOW, &saved);
  (void)write_all(out_fd, "\n");
  return line;
}

}  // namespace quarvel::cli
