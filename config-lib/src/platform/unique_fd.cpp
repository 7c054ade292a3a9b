#include <unistd.h>

#include "platform/platform.hpp"

namespace quarvel::platform {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

}  // namespace quarvel::platform
