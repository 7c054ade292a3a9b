#include "commands/child_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <system_error>
#include <thread>

#include "engine/dispatch.hpp"
#include "engine/interrupt.hpp"
#include "platform/platform.hpp"

namespace quarvel::cli::loggedin {

namespace {

constexpr unsigned char kCtrlC = 3;

// Reads the keys typed while the child `pid` runs: Ctrl-C, or a SIGINT the CLI noted,
// sends it SIGTERM and ends the watch; the other keys are dropped. Ends too when
// `wake_fd` becomes readable (the child has ended) or standard input has ended.
void watch_ctrl_c(pid_t pid, int wake_fd) {
  while (true) {
    pollfd fds[3] = {{STDIN_FILENO, POLLIN, 0}, {wake_fd, POLLIN, 0}, {interrupt_fd(), POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    bool stop = fds[2].revents != 0;
    if (!stop && fds[0].revents != 0) {
      unsigned char keys[64];
      const ssize_t n = ::read(STDIN_FILENO, keys, sizeof keys);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return;
      stop = std::memchr(keys, kCtrlC, static_cast<std::size_t>(n)) != nullptr;
    }
    if (stop) {
      ::kill(pid, SIGTERM);
      return;
    }
  }
}

// Canonical input and signal generation off for the length of one child; the
// dispatcher puts the settings back once the command has ended.
void ctrl_c_as_key() {
  termios keys{};
  if (::tcgetattr(STDIN_FILENO, &keys) != 0) return;
  keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ISIG);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  (void)::tcsetattr(STDIN_FILENO, TCSANOW, &keys);
}

}  // namespace

void run_child(const std::vector<std::string>& argv) {
  ctrl_c_as_key();
  int wake[2] = {-1, -1};
  if (::pipe2(wake, O_CLOEXEC) != 0) {
    const std::string message =
        std::string("Failed to spawn child process: ") + std::strerror(errno) + "\n";
    (void)platform::write_all(STDERR_FILENO, message);
    return;
  }
  const platform::UniqueFd wake_read(wake[0]);
  const platform::UniqueFd wake_write(wake[1]);
  std::optional<std::thread> watcher;

  platform::RunFailure failure{};
  platform::RunOptions options{.stdin_text = std::nullopt, .capture_output = false};
  options.started = [&](pid_t pid) {
    try {
      watcher.emplace(watch_ctrl_c, pid, wake_read.get());
    } catch (const std::system_error&) {
      // Without the watcher the child still runs to its end.
    }
  };
  const auto result = platform::run(argv, options, &failure);
  if (watcher) {
    (void)platform::write_all(wake_write.get(), "x");
    watcher->join();
  }
  if (!result && failure.kind == platform::RunError::SpawnFailed) {
    (void)platform::write_all(STDERR_FILENO,
                              "Failed to spawn child process: " + failure.detail + "\n");
  }
}

namespace {

// SIGINT blocked across the fork, so that the child has put back the default action
// (SIGINT ends it) before one can reach it.
class SigintBlocked {
 public:
  SigintBlocked() {
    sigset_t sigint;
    sigemptyset(&sigint);
    sigaddset(&sigint, SIGINT);
    (void)::pthread_sigmask(SIG_BLOCK, &sigint, &mask_);
  }
  SigintBlocked(const SigintBlocked&) = delete;
  SigintBlocked& operator=(const SigintBlocked&) = delete;
  ~SigintBlocked() { unblock(); }
  void unblock() const { (void)::pthread_sigmask(SIG_SETMASK, &mask_, nullptr); }
  // In the child: SIGINT ends it again.
  void restore_in_child() const {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    (void)::sigaction(SIGINT, &fallback, nullptr);
    unblock();
  }

 private:
  sigset_t mask_{};
};

void run_guarded(Output& out, const std::function<void(Output&)>& work) {
  try {
    work(out);
  } catch (const TaskAbort& abort) {
    report_abort(out, abort);
  }
}

}  // namespace

void run_interruptible(Output& out, const std::function<void(Output&)>& work) {
  if (!out.is_terminal() || ::isatty(STDIN_FILENO) == 0) {
    run_guarded(out, work);
    return;
  }
  pid_t pid = -1;
  {
    const SigintBlocked blocked;
    // Nothing buffered may be written twice.
    std::fflush(nullptr);
    pid = ::fork();
    if (pid == 0) {
      blocked.restore_in_child();
      run_guarded(out, work);
      std::fflush(nullptr);
      // The CLI's state belongs to the CLI: no destructors, no exit handlers.
      ::_exit(0);
    }
  }
  if (pid < 0) {
    run_guarded(out, work);
    return;
  }
  // The terminal's Ctrl-C reaches the child as well and ends it; the CLI only notes it.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

namespace {

sigset_t signal_set(std::initializer_list<int> signals) {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : signals) sigaddset(&set, signal);
  return set;
}

class SignalsHeld {
 public:
  SignalsHeld() {
    const sigset_t held = signal_set({SIGINT, SIGQUIT, SIGTSTP, SIGHUP, SIGTERM});
    (void)::pthread_sigmask(SIG_BLOCK, &held, &mask_);
  }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
  ~SignalsHeld() {
    sigset_t dropped = signal_set({SIGINT, SIGQUIT, SIGTSTP});
    // Only what was held here: a signal the caller itself holds stays its own.
    for (int signal : {SIGINT, SIGQUIT, SIGTSTP}) {
      if (sigismember(&mask_, signal) == 1) sigdelset(&dropped, signal);
    }
    const timespec now{};
    while (::sigtimedwait(&dropped, nullptr, &now) > 0 || errno == EINTR) {
    }
    (void)::pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  }

 private:
  sigset_t mask_{};
};

}  // namespace

void run_uninterrupted(const std::function<void()>& work) {
  const SignalsHeld held;
  work();
}

}  // namespace quarvel::cli::loggedin
