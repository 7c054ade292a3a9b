/*
 * Closes owned descriptors and writes whole buffers, advancing past whatever each write accepted.
 */
#include <unistd.h>

#include <cerrno>

#include "platform/platform.hpp"

namespace quarvel::platform {

void UniqueFd::reset(int fd) {
  // Resetting to the descriptor already held must not close it.
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // Without this a write that accepts nothing would repeat forever.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace quarvel::platform
