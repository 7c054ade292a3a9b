#pragma once

// Whole-file replacement for files other processes read while they change, and the
// check of request files that other programs leave for the daemon.

#include <sys/types.h>

#include <expected>
#include <string>
#include <string_view>

namespace quarvel::atomic_file {

// Where a replacement stopped, with the errno of the failing call. `path` is the file
// the step worked on: the temporary file, or the target for the rename.
struct AtomicWriteError {
  enum class Stage { Create, Write, Rename };
  Stage stage;
  std::string path;
  int error = 0;

  // "<path>: <system error text>".
  std::string to_string() const;
};

// The stem of the temporary files beside `path`: "<path>.tmp".
std::string temp_path(const std::string& path);

// Writes `text` to a new temporary file "<path>.tmp.XXXXXX" of a unique name beside it
// (created exclusively, so never through a symbolic link, with exactly `mode`), syncs
// it and renames it onto `path`, so a reader sees the old or the new content, never a
// part. A failure removes the temporary file and leaves the old file untouched. `path`
// is a filesystem path.
std::expected<void, AtomicWriteError> write_atomic(const std::string& path, std::string_view text,
                                                   mode_t mode);

// Removes the temporary files "<path>.tmp.XXXXXX" that a write_atomic cut short by a
// crash left beside `path` (a failed write removes its own). For the one writer of
// `path`, before its first write.
void remove_leftover_temps(const std::string& path);

// True when `path` is a regular file owned by root (or by this process's own user),
// looked at without following a symbolic link. A request or pause file that fails
// this test is left alone.
bool request_file_present(const std::string& path);

}  // namespace quarvel::atomic_file
