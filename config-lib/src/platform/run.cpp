/*
 * Starts child programs through posix_spawnp and, for run, carries their input and output over
 * pipes. run and spawn_piped each set up the child's standard descriptors as file actions and pass
 * them to spawn, which adds the signal and descriptor rules common to both. run then serves its
 * pipes from one poll loop and reaps the child afterwards, while spawn_piped returns at once with
 * the read end and leaves the waiting to its caller. find_program does its own PATH search and
 * starts nothing.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/find_program.hpp"
#include "platform/platform.hpp"

extern char** environ;

namespace quarvel::platform {

std::string RunFailure::to_string() const {
  switch (kind) {
    case RunError::EmptyArgv:
      return "no program given";
    case RunError::SpawnFailed:
      return "could not start program: " + detail;
    case RunError::WaitFailed:
      return "could not wait for program: " + detail;
  }
  return detail;
}

std::optional<std::string> find_program(std::string_view program) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  for (;;) {
    const std::size_t colon = dirs.find(':');
    // With no colon left the length is npos, so the entry is the rest of the string.
    // "/opt/bin::/bin" yields "/opt/bin", then "" and then "/bin".
    const std::string_view dir = dirs.substr(0, colon);
    // An empty entry is the current folder.
    std::string candidate = std::string(dir.empty() ? "." : dir) + "/" + std::string(program);
    struct stat st {};
    // stat follows links, so a link to an executable counts. The regular-file test rules out
    // directories, which can pass X_OK too.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    dirs.remove_prefix(colon + 1);
  }
}

namespace {

using Fd = UniqueFd;

bool make_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  // Close-on-exec is set atomically with creation, so a child that another thread starts at this
  // moment cannot carry an end away and hold the pipe open.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read_end = Fd(fds[0]);
  write_end = Fd(fds[1]);
  return true;
}

void fail(RunFailure* failure, RunError kind, std::string detail) {
  if (failure != nullptr) *failure = RunFailure{kind, std::move(detail)};
}

// Keeps SIGPIPE from this thread while it feeds a child: a child that stops reading
// shows as EPIPE. A SIGPIPE raised meanwhile is taken back before the mask is restored.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // Remembers a SIGPIPE that was pending before the block, so that the destructor does not
    // swallow a signal this object did not cause.
    was_pending_ = sigismember(&pending, SIGPIPE) == 1;
    blocked_ = ::pthread_sigmask(SIG_BLOCK, &pipe_, &old_) == 0;
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;
  ~SigpipeBlock() {
    if (!blocked_) return;
    if (!was_pending_) {
      // A zero timeout makes this a poll: with nothing pending the call fails with EAGAIN and the
      // loop ends. It must run before the mask is restored, or the pending signal would be
      // delivered then.
      const timespec none{};
      while (::sigtimedwait(&pipe_, nullptr, &none) < 0 && errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }

 private:
  sigset_t pipe_;
  sigset_t old_;
  bool was_pending_ = false;
  bool blocked_ = false;
};

// Starts argv[0] (PATH lookup) with `actions`; the child starts with default signal
// handling (a write to a closed pipe ends it) whatever the parent set up, and with no
// descriptor above 2: one that another thread opened without close-on-exec (a listener)
// would otherwise outlive this process in the child. 0 or an errno.
int spawn(const std::vector<std::string>& argv, posix_spawn_file_actions_t& actions, pid_t& pid,
          bool own_process_group = false) {
  // File actions run in the order they were added, so this must follow the caller's dup2 actions;
  // earlier, it would close the pipe ends before they were copied.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  // Ignored signals and the blocked mask both survive exec, so the defaults and an empty mask have
  // to be requested explicitly.
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGCHLD);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &empty);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  if (own_process_group) {
    // Group 0 means a new group whose id is the child's own pid.
    posix_spawnattr_setpgroup(&attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setflags(&attr, flags);

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // posix_spawnp returns the error number instead of setting errno, which is why callers format
  // rc.
  const int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  return rc;
}

}  // namespace

std::expected<PipedChild, RunFailure> spawn_piped(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::unexpected(RunFailure{RunError::EmptyArgv, {}});
  Fd out_r, out_w;
  if (!make_pipe(out_r, out_w)) {
    return std::unexpected(RunFailure{RunError::SpawnFailed, std::strerror(errno)});
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy made by dup2 lacks the close-on-exec flag, so descriptor 1 survives exec while the
  // original end does not.
  posix_spawn_file_actions_adddup2(&actions, out_w.get(), 1);
  pid_t pid = 0;
  const int rc = spawn(argv, actions, pid);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    return std::unexpected(RunFailure{RunError::SpawnFailed, argv[0] + ": " + std::strerror(rc)});
  }
  // out_w closes on return, so this process holds no write end and the reader can reach end of
  // file once the child's side is closed.
  return PipedChild{.pid = pid, .out = std::move(out_r)};
}

void reap_in_background(int pid) {
  // The pid is captured by value because the thread outlives this call. Once it has been reaped
  // the number may be reused, so the caller must not signal it after handing it over.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

std::optional<RunResult> run(const std::vector<std::string>& argv, const RunOptions& options,
                             RunFailure* failure) {
  if (argv.empty()) {
    fail(failure, RunError::EmptyArgv, {});
    return std::nullopt;
  }
  Fd in_r, in_w, out_r, out_w, err_r, err_w;
  const bool feed = options.stdin_text.has_value();
  if ((feed && !make_pipe(in_r, in_w)) ||
      (options.capture_output && (!make_pipe(out_r, out_w) || !make_pipe(err_r, err_w)))) {
    fail(failure, RunError::SpawnFailed, std::strerror(errno));
    return std::nullopt;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (feed) {
    posix_spawn_file_actions_adddup2(&actions, in_r.get(), 0);
  } else {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  if (options.capture_output) {
    posix_spawn_file_actions_adddup2(&actions, out_w.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, err_w.get(), 2);
  }
  pid_t pid = 0;
  int rc = spawn(argv, actions, pid, options.own_process_group);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    fail(failure, RunError::SpawnFailed, argv[0] + ": " + std::strerror(rc));
    return std::nullopt;
  }
  // The child's ends must be closed here before the loop: an open out_w or err_w would keep its
  // reader from ever seeing end of file, and an open in_r would hide that the child stopped
  // reading.
  in_r.reset();
  out_w.reset();
  err_w.reset();
  if (options.started) options.started(pid);

  RunResult result;
  std::string_view pending = feed ? std::string_view(*options.stdin_text) : std::string_view{};
  // An empty text still gives the child a pipe, closed at once so that it reads end of file.
  if (feed && pending.empty()) in_w.reset();
  // POLLOUT promises only some room. A blocking write of a long text could stall here while the
  // child is itself stuck writing output that nobody drains.
  if (in_w.get() >= 0) ::fcntl(in_w.get(), F_SETFL, O_NONBLOCK);

  char buffer[8192];
  std::optional<SigpipeBlock> no_sigpipe;
  if (in_w.get() >= 0) no_sigpipe.emplace();
  // Closing a descriptor sets it to -1, which drops it from the next poll set; the loop ends when
  // all three are gone.
  while (in_w.get() >= 0 || out_r.get() >= 0 || err_r.get() >= 0) {
    pollfd fds[3];
    nfds_t n = 0;
    auto add = [&](const Fd& fd, short events) {
      if (fd.get() >= 0) fds[n++] = pollfd{fd.get(), events, 0};
    };
    add(in_w, POLLOUT);
    add(out_r, POLLIN);
    add(err_r, POLLIN);
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < n; ++i) {
      // Hang-ups and errors are reported here too, unasked, and the read or write below turns them
      // into end of file or an errno.
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == in_w.get()) {
        ssize_t w = ::write(in_w.get(), pending.data(), pending.size());
        if (w > 0) pending.remove_prefix(static_cast<size_t>(w));
        // The child may exit without reading everything (EPIPE); that is its choice.
        if (pending.empty() || (w < 0 && errno != EAGAIN && errno != EINTR)) in_w.reset();
      } else {
        Fd& src = fds[i].fd == out_r.get() ? out_r : err_r;
        std::string& dst = fds[i].fd == out_r.get() ? result.out : result.err;
        ssize_t r = ::read(src.get(), buffer, sizeof buffer);
        if (r > 0) {
          dst.append(buffer, static_cast<size_t>(r));
        } else if (r == 0 || (errno != EAGAIN && errno != EINTR)) {
          src.reset();
        }
      }
    }
  }

  // The signal mask is restored only after the last write to the child.
  no_sigpipe.reset();

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      fail(failure, RunError::WaitFailed, std::strerror(errno));
      return std::nullopt;
    }
  }
  if (WIFEXITED(status)) {
    result.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // A child killed by SIGKILL (9) gives 137, while one that exits with 3 gives 3.
    result.exit_status = 128 + WTERMSIG(status);
  }
  return result;
}

}  // namespace quarvel::platform
