#pragma once

#include <sys/types.h>

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace spdlog {
class logger;
}

namespace quarvel {

// A broken invariant that ends the running task (CLI line, daemon pass, web task),
// never the whole program.
class TaskAbort : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quarvel

namespace quarvel::platform {

// Maps an absolute system path ("/switch/config.db") onto the root from
// QUARVEL_ROOT, so that tests and the demo run never touch the real paths.
std::string path(std::string_view absolute);

// The root prefix in force ("" when QUARVEL_ROOT is unset or "/").
std::string root();

// Owns a file descriptor (or a socket) and closes it when dropped; -1 owns nothing.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held so far and takes `fd`.
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// Writes all of `bytes` to a blocking descriptor, retrying interrupted and short
// writes; false with errno set when a write fails.
bool write_all(int fd, std::string_view bytes);

struct RunOptions {
  std::optional<std::string> stdin_text;  // nothing: stdin is /dev/null
  bool capture_output = true;             // false: inherit stdout/stderr
  // Called with the child's pid once it has started, before the wait (to signal it).
  std::function<void(pid_t)> started;
  // The child leads a process group of its own: keys typed at the caller's terminal
  // (Ctrl-C, Ctrl-Z) and its hang-up do not reach it.
  bool own_process_group = false;
};

struct RunResult {
  int exit_status = -1;  // exit code, or 128 + signal number
  std::string out;
  std::string err;
};

enum class RunError { EmptyArgv, SpawnFailed, WaitFailed };

struct RunFailure {
  RunError kind;
  std::string detail;
  std::string to_string() const;
};

// Starts argv[0] (PATH lookup, no shell), feeds stdin_text, collects its output and
// waits for it. Input never passes through a shell.
[[nodiscard]] std::optional<RunResult> run(const std::vector<std::string>& argv,
                                           const RunOptions& options = {},
                                           RunFailure* failure = nullptr);

// A child whose standard output is a pipe that the caller reads; its standard input and
// standard error are the caller's.
struct PipedChild {
  int pid = -1;
  UniqueFd out;  // the read end
};

// Starts argv[0] (PATH lookup, no shell) without waiting for it. The caller reads `out`
// and hands the pid to reap_in_background (or waits for it) when done.
std::expected<PipedChild, RunFailure> spawn_piped(const std::vector<std::string>& argv);

// Waits for the child on a thread of its own, so it never lingers as a zombie; the
// caller goes on at once.
void reap_in_background(int pid);

// The diagnostic logger (stderr, level from QUARVEL_LOG). Set up on first use.
spdlog::logger& diag();

// A named diagnostic logger sharing the same sink and level ("query", "icli", ...).
spdlog::logger& diag(std::string_view target);

// Wall clock seam: code whose behaviour depends on time takes a Clock.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() const = 0;
};

// The real system clock.
const Clock& system_clock();

}  // namespace quarvel::platform
