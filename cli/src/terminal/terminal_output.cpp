#include "terminal/terminal_output.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "engine/interrupt.hpp"

namespace quarvel::cli {

namespace {

// A Ctrl-C is looked at between pieces: a terminal that takes a long output slowly
// stops getting it soon after.
constexpr std::size_t kWritePiece = 16 * 1024;

}  // namespace

void TerminalOutput::put_raw(std::string_view bytes) const {
  // Text printed through stdio goes out first.
  if (fd_ == STDOUT_FILENO) std::fflush(stdout);
  // After Ctrl-C the running command's output goes nowhere.
  while (!bytes.empty() && !interrupted()) {
    const std::string_view piece = bytes.substr(0, std::min(bytes.size(), kWritePiece));
    if (!write_all(fd_, piece)) return;
    bytes.remove_prefix(piece.size());
  }
}

}  // namespace quarvel::cli
