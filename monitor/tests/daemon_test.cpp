#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "build_paths.h"
#include "fake_switch/fake_switch.hpp"
#include "free_port.hpp"
#include "monitor_fixture.hpp"

extern char** environ;

namespace quarvel::testing {
namespace {

using namespace std::chrono_literals;

// The daemon program with the test's root and syslog port; stderr to a file of the root.
class Daemon {
 public:
  Daemon(const TempRoot& root, std::uint16_t port) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (!std::string_view(*e).starts_with("QUARVEL_SYSLOG_PORT=")) env.emplace_back(*e);
    }
    env.push_back("QUARVEL_SYSLOG_PORT=" + std::to_string(port));
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = QUARVEL_PROGRAM;
    char* argv[] = {program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, root.path("/tmp/daemon.err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    EXPECT_EQ(::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Daemon() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The exit status once the program ended within `limit`; -1 when it did not.
  int wait_exit(std::chrono::milliseconds limit) {
    int status = 0;
    if (!eventually([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit)) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

TEST(Daemon, RelaysAndRunsItsThreadsThenEndsOnSigterm) {
  MonitorRoot m;
  fake_switch::FakeSwitch sw;
  m.root.write_file("/tmp/boot-applied", "");
  const std::uint16_t port = free_loopback_port(true);
  Daemon daemon(m.root, port);
  ASSERT_TRUE(
      eventually([&] { return m.log_count("QUARVEL-STATS Initializing Quarvel-Stats") == 1; }));
  ASSERT_TRUE(sw.wait_for([](const auto& s) {
    for (const auto& line : s.lines()) {
      if (line == "get device status") return true;
    }
    return false;
  }));

  const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const std::string datagram = "<13>x [SMBStaX] Interface 2.5GigabitEthernet 1/5 link up";
  ASSERT_TRUE(eventually([&] {
    ::sendto(sender, datagram.data(), datagram.size(), 0,
             reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return m.log_count("SWITCHCORE  Port 5 link up") > 0;
  }));
  ::close(sender);

  ASSERT_EQ(::kill(daemon.pid(), SIGTERM), 0);
  EXPECT_EQ(daemon.wait_exit(1000ms), 0);
  EXPECT_EQ(m.log_count("QUARVEL-STATS Stopping Stats Thread"), 1);
}

TEST(Daemon, EndsOnSigtermWhileWaitingForTheBootApply) {
  MonitorRoot m;
  Daemon daemon(m.root, free_loopback_port(true));
  ASSERT_TRUE(eventually([&] { return m.log_count("QUARVEL-PROCS Waiting for boot-apply") == 1; }));
  ASSERT_EQ(::kill(daemon.pid(), SIGTERM), 0);
  EXPECT_EQ(daemon.wait_exit(1000ms), 0);
}

TEST(Daemon, ATakenPortEndsItWithStatusOne) {
  MonitorRoot m;
  const int holder = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
  Daemon daemon(m.root, ntohs(address.sin_port));
  EXPECT_EQ(daemon.wait_exit(10s), 1);
  EXPECT_EQ(m.root.read_file("/tmp/daemon.err"), "Error: Address already in use\n");
  ::close(holder);
}

}  // namespace
}  // namespace quarvel::testing
