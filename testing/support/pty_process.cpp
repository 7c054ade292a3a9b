/*
 * Runs a program on a pseudo-terminal of its own and lets a test type to it, read what it prints
 * and wait for terminal modes or its end. There is no reader thread: the waiting methods call pump
 * or drain, which append the terminal's output to one buffer, and read_until moves a position
 * through it. The child is collected in reap alone, which keeps the exit status for the other
 * methods.
 */
#include "pty_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace quarvel::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Four reads of 4096 bytes make up one drain.
constexpr std::size_t kDrainBytes = 16 * 1024;

// The message is built from errno, so this must be called right after the failing call.
[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error("PtyProcess: " + what + ": " + std::strerror(errno));
}

// Rounds up, so 0.3 ms left gives 1 and a poll does not spin with timeout 0 just before the
// deadline. A deadline that has passed gives 0.
int remaining_ms(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::max<long long>(0, left.count()));
}

// The test's environment with the options applied, as "NAME=value" texts.
std::vector<std::string> child_environment(const PtyProcess::Options& options) {
  std::vector<std::string> env;
  auto name_of = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
  // Names that options.env sets are dropped from the inherited list too, so the new value does not
  // end up beside the old one.
  auto dropped = [&](std::string_view name) {
    return std::ranges::find(options.unset_env, name) != options.unset_env.end() ||
           std::ranges::any_of(options.env, [&](const auto& kv) { return kv.first == name; });
  };
  for (char** e = environ; *e != nullptr; ++e) {
    if (!dropped(name_of(*e))) env.emplace_back(*e);
  }
  for (const auto& [name, value] : options.env) env.push_back(name + "=" + value);
  return env;
}

// The result points into texts, which must stay alive and unchanged while it is used. The closing
// null is what execve needs to find the end.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

// A descriptor closed when it goes out of scope, unless released.
struct OwnedFd {
  int fd = -1;
  ~OwnedFd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// A write into a pipe whose reader has gone raises SIGPIPE, which would end the whole
// test program: held back while writing, the write fails with EPIPE instead.
class SigpipeHeld {
 public:
  SigpipeHeld() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &saved_);
  }
  // A SIGPIPE raised by the write is still pending here. It has to be taken out before the old
  // mask returns, or it would be delivered at that moment. The zero timeout makes the loop stop
  // when none is left.
  ~SigpipeHeld() {
    timespec none{};
    while (sigtimedwait(&pipe_, nullptr, &none) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
  }
  SigpipeHeld(const SigpipeHeld&) = delete;
  SigpipeHeld& operator=(const SigpipeHeld&) = delete;

 private:
  sigset_t pipe_{};
  sigset_t saved_{};
};

}  // namespace

PtyProcess::PtyProcess(const std::string& program, Options options) {
  // Until they are released, the descriptors belong to guards, so a failing step below closes what
  // was opened before it.
  OwnedFd master{::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)};
  if (master.fd < 0) fail("posix_openpt");
  if (::grantpt(master.fd) != 0 || ::unlockpt(master.fd) != 0) fail("grantpt/unlockpt");
  char name[128];
  if (::ptsname_r(master.fd, name, sizeof name) != 0) fail("ptsname");
  OwnedFd slave{::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC)};
  if (slave.fd < 0) fail("open slave");
  termios attrs{};
  if (::tcgetattr(slave.fd, &attrs) != 0) fail("tcgetattr");
  // The modes and the window size are set before the fork, so the program finds them from its
  // first instruction on.
  if (!options.echo) attrs.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL);
  (void)::tcsetattr(slave.fd, TCSANOW, &attrs);
  winsize size{.ws_row = 24, .ws_col = 80, .ws_xpixel = 0, .ws_ypixel = 0};
  (void)::ioctl(slave.fd, TIOCSWINSZ, &size);

  OwnedFd stdin_read, stdin_write;
  // Only standard input becomes a pipe in this case. Output and errors still go to the terminal.
  if (options.stdin_pipe) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) fail("pipe");
    stdin_read.fd = fds[0];
    stdin_write.fd = fds[1];
  }

  // Everything the child needs is built before the fork: after it, only system calls.
  std::vector<std::string> argv_texts{program};
  argv_texts.insert(argv_texts.end(), options.args.begin(), options.args.end());
  std::vector<std::string> env_texts = child_environment(options);
  std::vector<char*> argv = pointers(argv_texts);
  std::vector<char*> envp = pointers(env_texts);

  pid_ = ::fork();
  if (pid_ < 0) fail("fork");
  // The child starts a new session first, because only a session leader can take the terminal as
  // its controlling one. The dup2 copies lose the close-on-exec flag, so they alone survive into
  // the program. Status 127 means it could not be executed.
  if (pid_ == 0) {
    // Blocked and ignored signals are passed on through exec, so both are reset. Otherwise the
    // program would inherit the settings of the test runner.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    ::setsid();
    ::ioctl(slave.fd, TIOCSCTTY, 0);
    ::dup2(options.stdin_pipe ? stdin_read.fd : slave.fd, STDIN_FILENO);
    ::dup2(slave.fd, STDOUT_FILENO);
    ::dup2(slave.fd, STDERR_FILENO);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  // The slave and the pipe's read end close with this scope: once the child has ended,
  // nothing holds its terminal open.
  master_ = master.release();
  stdin_write_ = stdin_write.release();
  master_open_ = true;
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
  // This descriptor becomes readable when the child ends, which lets pump wait for output and exit
  // in one poll. It is -1 where the call fails.
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

PtyProcess::~PtyProcess() {
  // With an exit status known, the child is already collected and its process number may belong to
  // another process.
  if (!exit_status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    reap(true);
  }
  for (int fd : {master_, stdin_write_, pidfd_}) {
    if (fd >= 0) ::close(fd);
  }
}

void PtyProcess::write(std::string_view bytes) {
  const int fd = stdin_write_ >= 0 ? stdin_write_ : master_;
  // One deadline covers the whole text. Between attempts the output is pumped in slices of 10 ms,
  // because a program stuck on writing its output would not get round to reading.
  const auto deadline = Clock::now() + kWait;
  SigpipeHeld held;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) fail("write");
    // The terminal's input queue is full: let the program read on.
    if (!pump(std::min(deadline, Clock::now() + std::chrono::milliseconds(10))) &&
        Clock::now() >= deadline) {
      throw std::runtime_error("PtyProcess: the program reads no input");
    }
  }
}

// Closing the pipe gives the program an end of file. Without a pipe, or when called again, nothing
// happens.
void PtyProcess::close_input() {
  if (stdin_write_ >= 0) ::close(stdin_write_);
  stdin_write_ = -1;
}

void PtyProcess::drain() {
  char buffer[4096];
  // A bounded amount each time: a waiter that finds its text stops reading soon after,
  // even while the program writes without a pause.
  for (std::size_t taken = 0; master_open_ && taken < kDrainBytes; taken += sizeof buffer) {
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
      output_.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      return;
    } else {
      master_open_ = false;  // EIO: every copy of the terminal's other end is closed
    }
  }
}

// False means that no new output came and the deadline has passed. True does not promise new
// output: it can also mean that the child ended or a wait ran out, so callers check their
// condition again.
bool PtyProcess::pump(Clock::time_point deadline) {
  const std::size_t before = output_.size();
  drain();
  if (output_.size() != before) return true;
  const int timeout = remaining_ms(deadline);
  if (timeout == 0) return false;
  pollfd fds[2];
  nfds_t count = 0;
  if (master_open_) fds[count++] = {master_, POLLIN, 0};
  // The descriptor of an ended process stays readable. Once the status is known it is left out, or
  // each poll would return at once.
  if (pidfd_ >= 0 && !exit_status_) fds[count++] = {pidfd_, POLLIN, 0};
  if (count == 0 || (pidfd_ < 0 && !master_open_)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(timeout, 5)));
  } else {
    (void)::poll(fds, count, timeout);
  }
  drain();
  return true;
}

// Returns what came since the last match, up to and including text. With "ab$ cd$ " received, two
// calls for "$ " give "ab$ " and then "cd$ ". On failure the position stays, so the output can
// still be searched for something else.
std::optional<std::string> PtyProcess::read_until(std::string_view text, Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (auto at = output_.find(text, position_); at != std::string::npos) {
      const std::size_t end = at + text.size();
      std::string chunk = output_.substr(position_, end - position_);
      position_ = end;
      return chunk;
    }
    // Both conditions are needed: output can still be in the terminal after the program ended, and
    // a program can close its terminal and run on.
    if (!master_open_ && exit_status_) return std::nullopt;
    reap(false);
    if (!pump(deadline)) return std::nullopt;
  }
}

bool PtyProcess::wait_until_raw(Millis timeout) { return wait_until_flags(ICANON, false, timeout); }

bool PtyProcess::wait_until_echo_off(Millis timeout) {
  return wait_until_flags(ECHO, false, timeout);
}

bool PtyProcess::wait_until_line_echo(Millis timeout) {
  return wait_until_flags(ICANON | ECHO, true, timeout);
}

// With set true all the given flags must be on, with false all must be off. ICANON and ECHO
// together therefore do not match while just one of them is on.
bool PtyProcess::wait_until_flags(unsigned flags, bool set, Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    termios attrs{};
    // On Linux the master side reports the settings that the program made on its own side.
    if (::tcgetattr(master_, &attrs) == 0 && (attrs.c_lflag & flags) == (set ? flags : 0)) {
      return true;
    }
    if (Clock::now() >= deadline || reap(false)) return false;
    // Output is taken in while waiting, since a program blocked on a full terminal would not get
    // as far as changing its modes.
    drain();
    // The terminal settings give no event to wait on.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool PtyProcess::reap(bool block) {
  // A child can be collected only once, so later calls answer from the stored status.
  if (exit_status_) return true;
  int status = 0;
  pid_t r = 0;
  do {
    r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r != pid_) return false;
  exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

std::optional<int> PtyProcess::wait_exit(Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  // Pumping between the checks keeps the program from blocking on unread output and so failing to
  // end.
  while (!reap(false)) {
    if (!pump(deadline)) return std::nullopt;
  }
  // What the program wrote last may still be on its way through the terminal.
  while (master_open_ && pump(deadline)) {
  }
  // The exit is known by now, so the status is returned even if the deadline cut the last reading
  // short.
  return exit_status_;
}

}  // namespace quarvel::testing
