/*
 * Runs the daemon as a child process with its syslog port passed in the environment and its
 * standard error sent to a file in the temp root. The constructor that picks a port starts the
 * daemon again while the port turns out to be taken, and that error file is how it tells this case
 * from a real failure.
 */
#include "daemon_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "test_ports.hpp"

extern char** environ;

namespace quarvel::testing {

DaemonProcess::DaemonProcess(const TempRoot& root, std::string program)
    : root_(root), program_(std::move(program)) {
  const bool started = start_on_free_port([&](std::uint16_t port) {
    port_ = port;
    start();
    // It binds the port before anything else, or ends at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!bound_by(pid_, port_, true)) {
      // This wait is also the pause between two looks at the port.
      if (const int status = wait_exit(std::chrono::milliseconds(20)); status >= 0) {
        // Just this exact message with status 1 asks for another port. Any other end is thrown,
        // since a new port would not help.
        if (status == 1 && errors() == "Error: Address already in use\n") return false;
        throw std::runtime_error("the daemon ended: " + errors());
      }
      if (std::chrono::steady_clock::now() > deadline) {
        throw std::runtime_error("the daemon bound no port: " + errors());
      }
    }
    return true;
  });
  if (!started) throw std::runtime_error("every port tried was taken");
}

DaemonProcess::DaemonProcess(const TempRoot& root, std::string program, std::uint16_t port)
    : root_(root), program_(std::move(program)), port_(port) {
  start();
}

DaemonProcess::~DaemonProcess() {
  // wait_exit sets pid_ to -1 once it has collected the child, so a process number that may be in
  // use again gets no signal.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

void DaemonProcess::start() {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    // An inherited setting is left out, so the child sees a single value for the port.
    if (!std::string_view(*e).starts_with("QUARVEL_SYSLOG_PORT=")) env.emplace_back(*e);
  }
  env.push_back("QUARVEL_SYSLOG_PORT=" + std::to_string(port_));
  std::vector<char*> envp;
  // The pointers lead into the strings of env, which must not change until the spawn is done.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  char* argv[] = {program_.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The file is emptied at each start, so errors() does not show the message of an earlier
  // attempt.
  posix_spawn_file_actions_addopen(&actions, 2, root_.path("/tmp/daemon.err").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int rc = ::posix_spawn(&pid_, program_.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program_);
}

std::string DaemonProcess::errors() const { return root_.read_file("/tmp/daemon.err"); }

int DaemonProcess::wait_exit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) != pid_) {
    if (std::chrono::steady_clock::now() > deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  pid_ = -1;
  // A child ended by a signal gives 128 plus its number, as in a shell: SIGKILL gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace quarvel::testing
