#include "terminal/terminal_output.hpp"

#include <cerrno>
#include <cstdio>

namespace quarvel::cli {

void TerminalOutput::put_raw(std::string_view bytes) const {
  // Text printed through stdio goes out first.
  if (fd_ == STDOUT_FILENO) std::fflush(stdout);
  (void)write_all(fd_, bytes);
}

}  // namespace quarvel::cli
