#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "build_paths.h"
#include "relay.hpp"
#include "temp_root.hpp"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using quarvel::cli_relay::Peer;
using quarvel::cli_relay::peer_allowed;

// Echoes what it is given, ends on "exit" or at end of input, and leaves a mark.
constexpr const char* kStubCli = R"(#!/bin/sh
echo "cli $1"
while IFS= read -r line; do
  [ "$line" = exit ] && break
  echo "got:$line"
done
echo "$1" > "$QUARVEL_ROOT/tmp/cli-ended.$$"
)";

class Client {
 public:
  explicit Client(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~Client() { close(); }
  bool connected() const { return connected_; }
  void send(const std::string& text) {
    ASSERT_EQ(::write(fd_, text.data(), text.size()), ssize_t(text.size()));
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Reads until `want` has arrived, the peer closed, or `limit` passed.
  std::string read_until(const std::string& want, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (received_.find(want) == std::string::npos || want.empty()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buf[512];
      ssize_t r = ::read(fd_, buf, sizeof buf);
      if (r <= 0) {
        eof_ = true;
        break;
      }
      received_.append(buf, static_cast<size_t>(r));
    }
    return received_;
  }
  bool eof() const { return eof_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool eof_ = false;
  std::string received_;
};

class RelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.write_file("/usr/bin/quarvel_cli", kStubCli, 0755);
    socket_ = root_.path("/var/run/quarvel.socket");
  }
  void TearDown() override { stop(); }

  void start() {
    char program[] = QUARVEL_PROGRAM;
    char* argv[] = {program, nullptr};
    ASSERT_EQ(posix_spawn(&pid_, program, nullptr, nullptr, argv, environ), 0);
    struct stat st {};
    auto is_socket = [&] { return ::lstat(socket_.c_str(), &st) == 0 && S_ISSOCK(st.st_mode); };
    for (int i = 0; i < 500 && !is_socket(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(is_socket());
  }
  void stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }
  int ended_sessions() const {
    int n = 0;
    std::string dir = root_.path("/tmp");
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      if (e.path().filename().string().starts_with("cli-ended.")) ++n;
    }
    return n;
  }

  quarvel::testing::TempRoot root_;
  std::string socket_;
  pid_t pid_ = -1;
};

TEST_F(RelayTest, GreetsThenDropsEarlyInputAndRelaysBothWays) {
  // A stale socket file from an earlier run is replaced.
  root_.write_file("/var/run/quarvel.socket", "stale");
  start();
  EXPECT_EQ(root_.file_mode("/var/run/quarvel.socket") & 0777, 0660u);

  Client first(socket_), second(socket_);
  ASSERT_TRUE(first.connected());
  ASSERT_TRUE(second.connected());
  EXPECT_EQ(first.read_until("connection...", 2s), "Setting up connection...");
  first.send("early\n");
  // Nothing from the program during the window, though it wrote at once.
  EXPECT_EQ(first.read_until("cli", 3500ms), "Setting up connection...");
  EXPECT_EQ(first.read_until("cli remote\n", 3s), "Setting up connection...cli remote\n");
  std::this_thread::sleep_for(200ms);
  first.send("late\n");
  EXPECT_EQ(first.read_until("got:late\n", 3s), "Setting up connection...cli remote\ngot:late\n");

  // The second client has its own program.
  second.read_until("cli remote\n", 1s);
  second.send("other\n");
  EXPECT_EQ(second.read_until("got:other\n", 3s),
            "Setting up connection...cli remote\ngot:other\n");

  // The program's exit ends the connection; a vanished client ends its program.
  first.send("exit\n");
  first.read_until("", 10s);
  EXPECT_TRUE(first.eof());
  second.close();
  for (int i = 0; i < 300 && ended_sessions() < 2; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(ended_sessions(), 2);
}

TEST_F(RelayTest, TheCliGetsNoDescriptorAboveTwo) {
  // The program lists its own descriptors while another client is connected; the relay
  // holds one more that it inherited without close-on-exec.
  root_.write_file("/usr/bin/quarvel_cli", "#!/bin/sh\nexec sh -c 'ls /proc/$$/fd; read x'\n",
                   0755);
  const int inherited = ::socket(AF_INET, SOCK_STREAM, 0);
  start();
  ::close(inherited);
  Client other(socket_), c(socket_);
  ASSERT_TRUE(other.connected());
  ASSERT_TRUE(c.connected());
  EXPECT_EQ(c.read_until("2\n", 10s), "Setting up connection...0\n1\n2\n");
}

TEST_F(RelayTest, MissingCliClosesTheConnection) {
  // Waits for the close, however long a loaded machine takes to refuse the spawn.
  root_.remove("/usr/bin/quarvel_cli");
  start();
  Client c(socket_);
  ASSERT_TRUE(c.connected());
  EXPECT_EQ(c.read_until("", 10s), "");
  EXPECT_TRUE(c.eof());
}

TEST_F(RelayTest, OtherUsersCannotConnect) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  start();
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    Client c(socket_);
    ::_exit(c.connected() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(RelayPeerTest, WhoMayUseTheRelay) {
  const uid_t self = 1234;
  const gid_t group = 4321;
  struct Case {
    Peer peer;
    bool allowed;
  } cases[] = {
      {{0, 99}, true},          // root
      {{self, 99}, true},       // the relay's own user
      {{5000, group}, true},    // primary group is the relay group
      {{65534, 65534}, false},  // nobody
      {{5000, 5000}, false},    // unknown user in another group
  };
  for (const Case& c : cases) {
    EXPECT_EQ(peer_allowed(c.peer, self, group), c.allowed) << c.peer.uid << ":" << c.peer.gid;
  }
  // Supplementary membership counts: root is in its own group's list.
  EXPECT_TRUE(peer_allowed({0, 0}, self, 0));
}

}  // namespace
