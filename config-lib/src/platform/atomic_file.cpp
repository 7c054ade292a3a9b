#include "platform/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/platform.hpp"

namespace quarvel::atomic_file {

namespace {

using Stage = AtomicWriteError::Stage;

std::unexpected<AtomicWriteError> failure(Stage stage, const std::string& path, int error) {
  return std::unexpected(AtomicWriteError{stage, path, error});
}

// Makes the rename itself durable; a folder that cannot be synced only costs that.
void sync_folder(const std::string& path) {
  const auto slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

}  // namespace

std::string AtomicWriteError::to_string() const { return path + ": " + std::strerror(error); }

std::string temp_path(const std::string& path) { return path + ".tmp"; }

std::expected<void, AtomicWriteError> write_atomic(const std::string& path, std::string_view text,
                                                   mode_t mode) {
  // A name of its own for every write: nothing left or planted under a fixed name (in a
  // world-writable folder, say) can block the replacement. O_CREAT | O_EXCL never
  // follows a symbolic link.
  std::string temp = temp_path(path) + ".XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return failure(Stage::Create, temp_path(path), errno);
  auto fail = [&](Stage stage, const std::string& named, int error) {
    ::unlink(temp.c_str());
    return failure(stage, named, error);
  };
  // The mode must not depend on the caller's umask.
  if (::fchmod(fd, mode & 07777) != 0 || !platform::write_all(fd, text) || ::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    return fail(Stage::Write, temp, error);
  }
  if (::close(fd) != 0 && errno != EINTR) return fail(Stage::Write, temp, errno);
  if (::rename(temp.c_str(), path.c_str()) != 0) return fail(Stage::Rename, path, errno);
  sync_folder(path);
  return {};
}

void remove_leftover_temps(const std::string& path) {
  const std::filesystem::path target(path);
  const std::string stem = target.filename().string() + ".tmp.";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(target.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() != stem.size() + 6 || !name.starts_with(stem)) continue;
    const std::string_view suffix = std::string_view(name).substr(stem.size());
    if (!std::ranges::all_of(suffix, [](unsigned char c) { return std::isalnum(c) != 0; })) {
      continue;
    }
    (void)::unlink(entry.path().c_str());
  }
}

bool request_file_present(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return false;
  return st.st_uid == 0 || st.st_uid == ::geteuid();
}

}  // namespace quarvel::atomic_file
