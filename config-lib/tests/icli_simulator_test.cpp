// The switch-application simulator: the behaviour that the clients' tests rely on.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "fake_switch/fake_switch.hpp"
#include "simulator_process.hpp"
#include "switch_access/icli_session.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

using fake_switch::FakeSwitch;
using fake_switch::Match;
using fake_switch::SwitchState;
using fake_switch::WriteMode;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;
namespace detail = icli_session::detail;

// The lines a client sends before its first command. They do not count as commands, so they are
// absent from the transcripts below.
const std::string kLogin = detail::login_block("admin");

// A client that writes raw bytes and reads what comes back.
class RawClient {
 public:
  // Connects during construction, so the temporary root and a listening FakeSwitch must be there
  // before the client.
  RawClient() : fd_(detail::connect_unix(detail::socket_path())) {
    EXPECT_GE(fd_, 0);
    // A read gives up after 200 ms, which lets read_chunks look at its 2 s deadline again instead
    // of blocking on a silent peer.
    timeval tv{0, 200'000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~RawClient() { ::close(fd_); }
  void write(std::string_view bytes) { EXPECT_TRUE(detail::write_all(fd_, bytes)); }
  // Reads until `want` bytes arrived, the peer closed, or 2 s passed; each read is one
  // element.
  Lines read_chunks(std::size_t want) {
    Lines chunks;
    std::size_t got = 0;
    auto end = std::chrono::steady_clock::now() + 2s;
    char buf[4096];
    // Whole reads are kept, so the last one may carry the total past `want`.
    while (got < want && std::chrono::steady_clock::now() < end) {
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      // Zero bytes mean that the peer closed. A negative result, such as the timeout, is neither
      // data nor a close and leads to another try until the deadline.
      if (n == 0) {
        closed_ = true;
        break;
      }
      if (n > 0) {
        chunks.emplace_back(buf, static_cast<std::size_t>(n));
        got += static_cast<std::size_t>(n);
      }
    }
    return chunks;
  }
  std::string read(std::size_t want) {
    std::string all;
    for (auto& c : read_chunks(want)) all += c;
    return all;
  }
  bool closed() {
    // SIZE_MAX bytes never arrive, so the read ends with a close or at the deadline. What it reads
    // is thrown away, so take the wanted bytes first. A close seen earlier is remembered and costs
    // no second wait.
    if (!closed_) read_chunks(SIZE_MAX);
    return closed_;
  }

 private:
  int fd_;
  bool closed_ = false;
};

// Runs the lines on one connection that they end with a top-level "exit".
void run_to_exit(const Lines& lines) {
  // Waiting for the close means the simulator has worked through the lines, so callers can take a
  // snapshot right after. Lines without a top-level "exit" leave the connection open, and the
  // check fails after 2 s.
  RawClient c;
  std::string text = kLogin;
  for (const auto& l : lines) text += l + "\n";
  c.write(text);
  EXPECT_TRUE(c.closed());
}

class SimulatorTest : public ::testing::Test {
 protected:
  testing::TempRoot root;
};

TEST_F(SimulatorTest, AnswersLinesOfOneReadInOneWrite) {
  FakeSwitch sw;
  RawClient c;
  // The cable test's shape: a command and an empty line in one write.
  c.write(kLogin + "veriphy int 2.5GigabitEthernet 1/5\n\n");
  // In order: the prompt after the login, the echo with its table, a prompt, the empty line echoed
  // as "\n", and the last prompt.
  const std::string want =
      "# veriphy int 2.5GigabitEthernet 1/5\n"
      "Interface  Pair A  Length  Pair B  Length  Pair C  Length  Pair D  Length\n"
      "2.5GigabitEthernet 1/5  OK  12  OK  12  OK  12  OK  12\n# \n# ";
  // One element, so everything came in a single write; a reply split over several writes could
  // show up as more.
  EXPECT_EQ(c.read_chunks(want.size()), Lines{want});

  // "\r\n" and a lone "\r" end lines too; a top-level exit is echoed and closes.
  c.write("boot counter show\r\nexit\rreload cold\n");
  // More than the reply holds is asked for, so the read goes on until the close. There is no "# "
  // in front because the previous read already took that prompt.
  EXPECT_EQ(c.read(100), "boot counter show\nzp8_bootcounter=0\n# exit\n");
  EXPECT_TRUE(c.closed());
  auto s = sw.snapshot();
  // The empty line counts as a line, while "reload cold", which follows the exit in the same
  // write, is neither recorded nor run.
  EXPECT_EQ(s.lines(),
            (Lines{"veriphy int 2.5GigabitEthernet 1/5", "", "boot counter show", "exit"}));
  EXPECT_EQ(s.reloads, 0);
}

TEST_F(SimulatorTest, WriteModesSplitTheReply) {
  FakeSwitch sw;
  sw.script(Match::exact("two"), "a\nb");
  // The pause of 50 ms keeps the pieces apart on the socket; without it one read could pick up
  // several of them.
  sw.update([](SwitchState& s) {
    s.write_mode = WriteMode::Piecewise;
    s.write_pause = 50ms;
  });
  RawClient c;
  c.write(kLogin + "two\n");
  // The pieces are 2 + 4 + 2 + 2 + 2 = 12 bytes: a prompt, the echo, two reply lines and the next
  // prompt.
  EXPECT_EQ(c.read_chunks(12), (Lines{"# ", "two\n", "a\n", "b\n", "# "}));

  // The open connection takes up the new mode. The echo and the prompt after it now travel
  // together, one write for each command.
  sw.update([](SwitchState& s) { s.write_mode = WriteMode::PerLine; });
  c.write("fans init new\nfans set 255\n");
  EXPECT_EQ(c.read_chunks(29), (Lines{"fans init new\n# ", "fans set 255\n# "}));
}

TEST_F(SimulatorTest, ConfigurationModesAndTheRunningConfiguration) {
  FakeSwitch sw;
  // Leaves the modes in both ways: "exit" goes up one level, from an interface to "config", while
  // "end" goes from the interface straight to "exec". The "mtu 1500" after it is therefore a
  // command of the top level, where it is unknown.
  run_to_exit({"conf t", "int 10GigabitEthernet 1/2", "mtu 9000", "shutdown", "exit",
               "spanning-tree aggregation", "spanning-tree", "exit", "int vlan 10",
               "ip address 10.0.0.1 255.255.255.0", "end", "mtu 1500", "exit"});
  auto s = sw.snapshot();
  EXPECT_TRUE(s.ports[13].shutdown);  // SFP cage 2 is port 14
  // The key is the interface name without the word "int", and the lines below it do not include
  // the "exit".
  EXPECT_EQ(s.running_config["10GigabitEthernet 1/2"], (Lines{"mtu 9000", "shutdown"}));
  EXPECT_EQ(s.running_config["vlan 10"], (Lines{"ip address 10.0.0.1 255.255.255.0"}));
  // "spanning-tree aggregation" opens a mode of its own, yet it and the line inside are both filed
  // under "global".
  EXPECT_EQ(s.running_config["global"], (Lines{"spanning-tree aggregation", "spanning-tree"}));
  Lines modes;
  // The mode is the one in which a line arrived, before it took effect: "conf t" itself is
  // recorded as "exec", and the "exit" of the interface as "config-if".
  for (const auto& e : s.transcript) modes.push_back(e.mode);
  EXPECT_EQ(modes, (Lines{"exec", "config", "config-if", "config-if", "config-if", "config",
                          "config-stp-aggr", "config-stp-aggr", "config", "config-if", "config-if",
                          "exec", "exec"}));
  // Configuration lines are not commands of the top level.
  EXPECT_EQ(s.unrecognised, Lines{"mtu 1500"});
}

TEST_F(SimulatorTest, UsersBootCounterAndPoeFollowTheCommands) {
  FakeSwitch sw({.provisioning_password = "factory"});
  sw.update([](SwitchState& s) { s.boot_counter = 3; });
  // "nobody" does not exist; removing that user must change nothing and must not count as an
  // unknown command.
  run_to_exit({"conf t", "username op privilege 15 password unencrypted two words",
               "username admin privilege 15 password encrypted abc", "no username nobody", "end",
               "set poe mosfets 48vh 2", "set poe leds 24V 1-3", "ocp port clear 2",
               "boot counter clear", "exit"});
  auto s = sw.snapshot();
  EXPECT_EQ(fake_switch::encrypt("factory").size(), 128u);
  EXPECT_EQ(s.users.size(), 2u);
  EXPECT_EQ(s.users[0].name, "admin");
  // A password given as encrypted is stored as it stands and replaces the one made from "factory".
  EXPECT_EQ(s.users[0].encrypted, "abc");
  // The password runs to the end of the line, so the blank belongs to it.
  EXPECT_EQ(s.users[1].encrypted, fake_switch::encrypt("two words"));
  // Index 1 is port 2. The voltage was typed as "48vh" and is stored in upper case.
  EXPECT_EQ(s.ports[1].poe, "48VH");
  // Port 3 is the last of the range 1-3, so the upper end is included.
  EXPECT_EQ(s.ports[2].led, "24V");
  EXPECT_EQ(s.boot_counter, 0u);
  EXPECT_TRUE(s.unrecognised.empty());

  auto session = icli_session::open("admin", {});
  ASSERT_TRUE(session);
  // A second client sees the same users, each with the encrypted password, including the one that
  // was set in plain text.
  EXPECT_EQ(icli_session::exec(*session, {"show user-privilege"}),
            "# show user-privilege\n"
            "username admin privilege 15 password encrypted abc\n"
            "username op privilege 15 password encrypted " +
                fake_switch::encrypt("two words"));
}

TEST_F(SimulatorTest, MacTableDumpWritesTheFile) {
  FakeSwitch sw;
  sw.update([](SwitchState& s) {
    s.mac_entries = {{"00:11:22:33:44:55", "3", 1, "Acme", "192.168.1.50"}};
  });
  run_to_exit({"mac table dump", "exit"});
  EXPECT_EQ(root.read_file("/tmp/mactable.json"),
            "{\"MACTable\":[{\"MAC\":\"00:11:22:33:44:55\",\"Port\":\"3\",\"VLAN_ID\":1,"
            "\"Manufacturer\":\"Acme\",\"Last_IP\":\"192.168.1.50\"}]}");
}

TEST_F(SimulatorTest, ConnectionFaults) {
  FakeSwitch sw;
  const std::string path = root.path("/var/run/icli.socket");
  sw.refuse_connections();
  EXPECT_TRUE(root.exists("/var/run/icli.socket"));
  // The socket file is still there but nobody listens on it, which gives ECONNREFUSED; once the
  // file is removed the error is ENOENT. errno is read right after the failed call, before another
  // call can overwrite it.
  EXPECT_LT(detail::connect_unix(path), 0);
  EXPECT_EQ(errno, ECONNREFUSED);
  sw.remove_socket();
  EXPECT_LT(detail::connect_unix(path), 0);
  EXPECT_EQ(errno, ENOENT);
  sw.accept_connections();

  // Set before the client connects. The command is in the same write as the login, and the empty
  // line list shows that it is not taken up.
  sw.update([](SwitchState& s) { s.close_after_login = true; });
  RawClient c;
  c.write(kLogin + "reload cold\n");
  EXPECT_TRUE(c.closed());
  EXPECT_TRUE(sw.lines().empty());
}

TEST_F(SimulatorTest, ScriptFileAndTranscriptFile) {
  const std::string transcript = root.path("/tmp/transcript");
  FakeSwitch sw({.transcript_file = transcript});
  // A line with "#" is a remark, "=" starts an exact match and "^" a prefix. The reply follows
  // until a line with a single "." ends it. The blank after "get ports" belongs to the prefix, so
  // "get ports 99" matches.
  root.write_file("/tmp/script",
                  "# replies\n= get device status\n{\"x\":1}\n.\n^ get ports \n{}\n.\n");
  ASSERT_EQ(fake_switch::load_script(sw, root.path("/tmp/script")), std::nullopt);
  auto session = icli_session::open("admin", {});
  ASSERT_TRUE(session);
  EXPECT_EQ(icli_session::exec(*session, {"get device status"}), "# get device status\n{\"x\":1}");
  EXPECT_EQ(icli_session::exec(*session, {"get ports 99"}), "get ports 99\n{}");
  icli_session::close(*session);
  // close() writes "exit" and does not wait for the switch, so the third line has to arrive before
  // the file is compared.
  ASSERT_TRUE(sw.wait_for_lines(3));
  // Each record holds the connection number, the user, the mode and the line.
  EXPECT_EQ(root.read_file("/tmp/transcript"),
            "1 admin exec get device status\n1 admin exec get ports 99\n1 admin exec exit\n");

  root.write_file("/tmp/bad", "get device status\n");
  EXPECT_EQ(fake_switch::load_script(sw, root.path("/tmp/bad")),
            root.path("/tmp/bad") + ":1: expected \"= <command>\" or \"^ <prefix>\"");
}

// The program's way: nothing of the lines is kept in memory, yet they run and reach the
// transcript file.
TEST_F(SimulatorTest, WithoutHistoryLinesStillRunAndReachTheTranscriptFile) {
  FakeSwitch sw({.transcript_file = root.path("/tmp/transcript")});
  // Must be set before the first line arrives, or that line would be kept.
  sw.update([](SwitchState& s) { s.keep_history = false; });
  run_to_exit({"conf t", "int 10GigabitEthernet 1/2", "shutdown", "end", "exit"});
  const auto s = sw.snapshot();
  // The port state still changes; what is dropped is the record of lines and the configuration
  // built from them.
  EXPECT_TRUE(s.ports[13].shutdown);
  EXPECT_TRUE(s.transcript.empty());
  EXPECT_TRUE(s.running_config.empty());
  EXPECT_EQ(root.read_file("/tmp/transcript"),
            "1 admin exec conf t\n1 admin config int 10GigabitEthernet 1/2\n"
            "1 admin config-if shutdown\n1 admin config-if end\n1 admin exec exit\n");
}

// Answers one HTTP request on a loopback port with `response`.
class OneShotHttp {
 public:
  explicit OneShotHttp(std::string response) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is zero, so the system picks a free one; getsockname reads it back
    // for url(). Tests running side by side thus do not compete for a port.
    socklen_t len = sizeof addr;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len);
    ::listen(fd_, 1);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The thread has its own copy of the response but uses fd_ through `this`, so the object has
    // to stay where it is until the request is served.
    request_ = std::async(std::launch::async, [this, response] {
      int c = ::accept(fd_, nullptr, nullptr);
      std::string got;
      char buf[1024];
      ssize_t n;
      // The blank line ends the header of a request, and a GET has no body after it, so the answer
      // can go out then.
      while (got.find("\r\n\r\n") == std::string::npos && (n = ::recv(c, buf, sizeof buf, 0)) > 0) {
        got.append(buf, static_cast<std::size_t>(n));
      }
      detail::write_all(c, response);
      ::close(c);
      return got;
    });
  }
  ~OneShotHttp() { ::close(fd_); }
  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/api/v2/icli_firmware";
  }
  // Waits until a client has been served, and may be called once, as it empties the future.
  std::string request() { return request_.get(); }

 private:
  int fd_;
  int port_ = 0;
  std::future<std::string> request_;
};

TEST_F(SimulatorTest, FirmwareUpgradeFetchesOverHttpAndClosesOnExit) {
  FakeSwitch sw;
  OneShotHttp http("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
  RawClient c;
  // The exit is already waiting while the upgrade runs. It must take effect after the upgrade has
  // finished, not cut it short.
  c.write(kLogin + "firmware upgrade " + http.url() + "\nexit\n");
  // Reads until the simulator closes, so nothing may follow the echo of "exit".
  EXPECT_EQ(c.read(SIZE_MAX), "# firmware upgrade " + http.url() +
                                  "\nDownloading image (5 bytes)\nVerifying image\nWriting flash\n"
                                  "Upgrade complete\n# exit\n");
  EXPECT_TRUE(http.request().starts_with("GET /api/v2/icli_firmware HTTP/1.1\r\n"));
  auto fetches = sw.snapshot().fetches;
  ASSERT_EQ(fetches.size(), 1u);
  EXPECT_EQ(fetches[0].status, 200);
  // The size counts the five bytes of the body, without the header.
  EXPECT_EQ(fetches[0].size, 5u);
  EXPECT_EQ(fetches[0].sha256, "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824");

  OneShotHttp missing("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
  run_to_exit(
      {"firmware upgrade tftp://10.0.0.1/image", "firmware upgrade " + missing.url(), "exit"});
  // The last fetch is the one over HTTP, as the tftp line came before it. A failed fetch is
  // recorded too, with its status.
  EXPECT_EQ(sw.snapshot().fetches.back().status, 404);
  (void)missing.request();
}

// The program: a model kind that is not a whole number from 0 to 5 is a bad option.
TEST(SimulatorProgramTest, RefusesAModelThatIsNotANumberInRange) {
  const testing::TempRoot root;  // where one that starts all the same listens
  // Covers letters, a digit with a letter behind it, nothing at all, a leading blank, and the
  // values just outside both ends of the range.
  for (const char* model : {"abc", "3x", "", " 3", "-1", "6"}) {
    const auto run = testing::run_simulator({"--model", model});
    EXPECT_EQ(run.status, 2) << '"' << model << '"';
    EXPECT_NE(run.output.find("usage: quarvel-fake-switch"), std::string::npos) << run.output;
  }
  // The upper end itself is accepted: the program starts and the constructor does not throw.
  EXPECT_NO_THROW(testing::SimulatorProcess(root, {"--model", "5"}));
}

}  // namespace
}  // namespace quarvel
