#include "commands/child_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <system_error>
#include <thread>

#include "engine/dispatch.hpp"
#include "platform/platform.hpp"

namespace quarvel::cli::loggedin {

namespace {

constexpr unsigned char kCtrlC = 3;
constexpr int kPollMillis = 200;

// The running child, 0 when none; read by the SIGINT handler.
std::atomic<pid_t> g_child{0};

void on_sigint(int) {
  const pid_t pid = g_child.load();
  if (pid > 0) ::kill(pid, SIGTERM);
}

// Reads the keys typed while the child runs: Ctrl-C sends it SIGTERM and ends the
// watch; the other keys are dropped. Ends too when `wake_fd` becomes readable (the
// child has ended) or standard input has ended.
void watch_ctrl_c(int wake_fd) {
  while (g_child.load() != 0) {
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    if (::poll(fds, 2, kPollMillis) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if (fds[0].revents == 0) continue;
    unsigned char keys[64];
    const ssize_t n = ::read(STDIN_FILENO, keys, sizeof keys);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return;
    if (std::memchr(keys, kCtrlC, static_cast<std::size_t>(n)) != nullptr) {
      const pid_t pid = g_child.load();
      if (pid > 0) ::kill(pid, SIGTERM);
      return;
    }
  }
}

// Canonical input and signal generation off for the length of one child.
class CtrlCAsKey {
 public:
  CtrlCAsKey() {
    if (::tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    termios keys = saved_;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ISIG);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    (void)::tcsetattr(STDIN_FILENO, TCSANOW, &keys);
    active_ = true;
  }
  CtrlCAsKey(const CtrlCAsKey&) = delete;
  CtrlCAsKey& operator=(const CtrlCAsKey&) = delete;
  ~CtrlCAsKey() {
    if (active_) (void)::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  }

 private:
  termios saved_{};
  bool active_ = false;
};

class SigintToChild {
 public:
  SigintToChild() {
    struct sigaction action {};
    action.sa_handler = on_sigint;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    (void)::sigaction(SIGINT, &action, &previous_);
  }
  SigintToChild(const SigintToChild&) = delete;
  SigintToChild& operator=(const SigintToChild&) = delete;
  ~SigintToChild() { (void)::sigaction(SIGINT, &previous_, nullptr); }

 private:
  struct sigaction previous_ {};
};

}  // namespace

void run_child(const std::vector<std::string>& argv) {
  const CtrlCAsKey keys;
  const SigintToChild sigint;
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
    g_child.store(pid);
    try {
      watcher.emplace(watch_ctrl_c, wake_read.get());
    } catch (const std::system_error&) {
      // Without the watcher the child still runs to its end.
    }
  };
  const auto result = platform::run(argv, options, &failure);
  g_child.store(0);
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

// SIGINT ignored by the CLI while a child works: the terminal's Ctrl-C reaches the whole
// foreground process group, and only the child is to end. Blocked meanwhile so that the
// child is made with the action it must have.
class SigintIgnored {
 public:
  SigintIgnored() {
    sigset_t sigint;
    sigemptyset(&sigint);
    sigaddset(&sigint, SIGINT);
    (void)::pthread_sigmask(SIG_BLOCK, &sigint, &mask_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    (void)::sigaction(SIGINT, &ignore, &previous_);
  }
  SigintIgnored(const SigintIgnored&) = delete;
  SigintIgnored& operator=(const SigintIgnored&) = delete;
  ~SigintIgnored() {
    (void)::sigaction(SIGINT, &previous_, nullptr);
    (void)::pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  }
  // In the CLI: a Ctrl-C from now on is dropped.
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
  struct sigaction previous_ {};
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
  termios saved{};
  const bool terminal = out.is_terminal() && ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (!terminal) {
    run_guarded(out, work);
    return;
  }
  pid_t pid = -1;
  {
    const SigintIgnored sigint;
    // Nothing buffered may be written twice.
    std::fflush(nullptr);
    pid = ::fork();
    if (pid == 0) {
      sigint.restore_in_child();
      run_guarded(out, work);
      std::fflush(nullptr);
      // The CLI's state belongs to the CLI: no destructors, no exit handlers.
      ::_exit(0);
    }
    if (pid > 0) {
      sigint.unblock();
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }
  (void)::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  if (pid < 0) run_guarded(out, work);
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
