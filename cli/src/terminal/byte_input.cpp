/*
 * Reads a single byte from a descriptor, blocking until there is one.
 */
#include "terminal/byte_input.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace quarvel::cli {

bool read_byte(int fd, unsigned char& byte) {
  for (;;) {
    const ssize_t n = ::read(fd, &byte, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd p{fd, POLLIN, 0};
      // The timeout of -1 waits without limit, so an idle non-blocking input does not spin.
      if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return false;
  }
}

}  // namespace quarvel::cli
