#include "commands/child_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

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

}  // namespace quarvel::cli::loggedin
