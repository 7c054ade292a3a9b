#include "terminal/terminal_output.hpp"

#include <cerrno>
#include <cstdio>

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
  // Text printed through stdio goes out first.
  if (fd_ == STDOUT_FILENO) std::fflush(stdout);
  (void)write_all(fd_, bytes);
}

}  // namespace quarvel::cli
