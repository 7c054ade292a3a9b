/*
 * Writes whole files, keeps flags as files under "/tmp" and works out whether this boot is warm.
 * Writing goes through write_whole, whose failure carries the stage and errno that the callers
 * turn into messages or log lines. A flag's state is the existence of its file; its content is not
 * read here. is_warm_boot changes what it reads: it consumes the persistent marker and leaves a
 * flag for later calls.
 */
#include "utils/switch_access.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "logging/switch_log.hpp"
#include "platform/platform.hpp"

namespace quarvel::switch_access {

namespace detail {

std::expected<void, WriteFailure> write_whole(const std::string& path, std::string_view text,
                                              unsigned mode) {
  // O_TRUNC empties an existing file before anything is written, so after a Write failure the old
  // content is gone and the new may be partial.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return std::unexpected(WriteFailure{WriteFailure::Stage::Open, errno});
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // errno is saved first because close may overwrite it.
      const int error = errno;
      ::close(fd);
      return std::unexpected(WriteFailure{WriteFailure::Stage::Write, error});
    }
    // write may accept fewer bytes than asked, so the loop continues from the count reached. Empty
    // text skips the loop and leaves an empty file.
    done += static_cast<size_t>(n);
  }
  // A delayed write error (NFS, full disk) surfaces at close.
  if (::close(fd) != 0 && errno != EINTR) {
    // An interrupted close counts as success and is not repeated: Linux has already released the
    // descriptor, and its number may by then belong to another open file.
    return std::unexpected(WriteFailure{WriteFailure::Stage::Write, errno});
  }
  return {};
}

}  // namespace detail

namespace {

std::string flag_path(std::string_view name) {
  std::string absolute = "/tmp/";
  absolute += name;
  return platform::path(absolute);
}

void log_boot(const std::string& message) {
  // Losing this line must not change the warm-boot answer.
  (void)logging::log_event(logging::log_file_path(), "BOOT", message);
}

}  // namespace

Result<void> write_file(const std::string& path, std::string_view text) {
  auto written = detail::write_whole(path, text);
  if (written) return {};
  const char* reason = std::strerror(written.error().error);
  if (written.error().stage == detail::WriteFailure::Stage::Open) {
    return std::unexpected(SwitchAccessError{"Failed to create " + path + ": " + reason});
  }
  return std::unexpected(SwitchAccessError{"Failed to write to " + path + ": " + reason});
}

Result<void> create_flag(std::string_view name) {
  auto written = detail::write_whole(flag_path(name), "flag");
  if (written) return {};
  return std::unexpected(SwitchAccessError{std::string("Failed to create file: ") +
                                           std::strerror(written.error().error)});
}

Result<void> remove_flag(std::string_view name) {
  // Accepting ENOENT makes clearing repeatable, whether or not the flag was set.
  if (::unlink(flag_path(name).c_str()) == 0 || errno == ENOENT) return {};
  return std::unexpected(
      SwitchAccessError{std::string("Failed to remove file: ") + std::strerror(errno)});
}

bool is_warm_boot() {
  const std::string marker = platform::path("/switch/warmboot");
  const std::string flag = platform::path("/tmp/warmboot");
  if (::access(marker.c_str(), F_OK) == 0) {
    // The flag is created before the marker is removed. If the process stops in between, the
    // marker is still there and the next call repeats both steps; the other order could lose the
    // warm boot.
    if (auto created = detail::write_whole(flag, ""); !created) {
      log_boot(std::string("failed to create tmp warmboot flag: ") +
               std::strerror(created.error().error));
    }
    if (::unlink(marker.c_str()) != 0) {
      log_boot(std::string("failed to remove warmboot flag: ") + std::strerror(errno));
    }
    // The marker alone decides the answer, so a failure in either step above is logged and the
    // result is still true.
    return true;
  }
  return ::access(flag.c_str(), F_OK) == 0;
}

}  // namespace quarvel::switch_access
