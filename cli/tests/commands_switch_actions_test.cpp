// Commands that act on the switch at once: firmware, reboot, factory reset, OCP reset,
// and the engineering commands that talk to a switch's command interface directly.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <expected>
#include <mutex>
#include <thread>

#include "commands/commands.hpp"
#include "commands/icli_console.hpp"
#include "commands_fixture.hpp"
#include "engine/session.hpp"
#include "fake_switch/fake_switch.hpp"
#include "platform/platform.hpp"
#include "store/boot.hpp"
#include "test_ports.hpp"

namespace quarvel::cli {
namespace {

using fake_switch::FakeSwitch;
using fake_switch::FakeTelnetServer;
using fake_switch::Match;
using fake_switch::SwitchState;
using fake_switch::TelnetOptions;
using Lines = std::vector<std::string>;

// Each test gets its own fake switch and checks two sides of a command: the text that run returns,
// and the lines or state the switch recorded. The switch side can lag behind the command's return,
// so tests wait for it before they compare.
class SwitchActionTest : public CommandTest {
 protected:
  // Waits until the switch has received `line` and every connection is closed.
  bool switch_received(std::string_view line) const {
    // Waiting for the connections to close as well as for the line means that no line of that
    // command is still on its way. A count of sw.lines() taken right afterwards is therefore
    // stable.
    return sw.wait_for([&](const SwitchState& s) {
      // Held in a local so that find and end() look at the same sequence.
      const auto lines = s.lines();
      return s.open_connections == 0 && std::ranges::find(lines, line) != lines.end();
    });
  }

  FakeSwitch sw;
};

// Each command is followed by a wait before the state is read, so a snapshot cannot be taken
// before the switch has acted on the line.
TEST_F(SwitchActionTest, FirmwareRebootAndOcpLinesReachTheSwitch) {
  EXPECT_EQ(run(top_firmware_upgrade, arg::Text{"tftp://10.0.0.5/image.mfi"}), "");
  EXPECT_TRUE(switch_received("firmware upgrade tftp://10.0.0.5/image.mfi"));
  EXPECT_EQ(sw.snapshot().firmware_requests, Lines{"tftp://10.0.0.5/image.mfi"});

  EXPECT_EQ(run(top_firmware_swap, arg::NoArg{}), "");
  EXPECT_TRUE(switch_received("firmware swap"));
  EXPECT_EQ(sw.snapshot().active_image, 1);

  EXPECT_EQ(run(top_reload_cold, arg::NoArg{}), "");
  EXPECT_TRUE(switch_received("reload cold"));
  EXPECT_EQ(sw.snapshot().reloads, 1);

  EXPECT_EQ(run(top_ocp_reset, arg::Number{3}), "\nCompleted OCP reset on port 3\n");
  EXPECT_TRUE(switch_received("ocp port clear 3"));

  // Another argument kind does nothing.
  EXPECT_EQ(run(top_ocp_reset, arg::NoArg{}), "");
  EXPECT_EQ(run(top_reload_cold, arg::Text{"x"}), "");
  // Upgrade, swap, reload and OCP reset make four lines. The two calls with the wrong argument
  // kind added none, although the second one names a command that worked above.
  EXPECT_EQ(sw.lines().size(), 4u);
}

// The image source becomes one word of an ICLI line: nothing else gets through.
TEST_F(SwitchActionTest, FirmwareUpgradeTakesOnlyAnImageAddress) {
  const std::string refused =
      "\n Failed to upgrade firmware: the image source must be an http://, https:// or tftp:// "
      "address without blanks\n";
  // The cases cover no address, an unlisted scheme, a scheme with nothing behind it, an
  // option-like word, a bare file name, a blank, an escape character and a line break. The last
  // would otherwise start a second ICLI line, "reload cold".
  for (const char* url :
       {"", "ftp://10.0.0.5/image", "http://", "-f", "image.mfi", "http://10.0.0.5/a b",
        "http://10.0.0.5/a\x1b[2J", "tftp://10.0.0.5/a\nreload cold"}) {
    EXPECT_EQ(run(top_firmware_upgrade, arg::Text{url}), refused) << url;
  }
  // The scheme matches in any letter case, and the address is passed on as typed, not lowered.
  EXPECT_EQ(run(top_firmware_upgrade, arg::Text{"HTTPS://updates.example.com/image.mfi"}), "");
  EXPECT_TRUE(switch_received("firmware upgrade HTTPS://updates.example.com/image.mfi"));
  // One line in total shows that none of the refused addresses reached the switch.
  EXPECT_EQ(sw.lines().size(), 1u);
}

TEST_F(SwitchActionTest, UnreachableSwitchIsReported) {
  sw.remove_socket();
  const std::string unreachable =
      "Unable to connect to server at \"" + root.path("/var/run/icli.socket") + "\"\n";
  // The connection error is the same for the three commands. What differs is the lead-in, which
  // says what the command was trying to do.
  EXPECT_EQ(run(top_reload_cold, arg::NoArg{}), "\n Failed to reboot: " + unreachable);
  EXPECT_EQ(run(top_firmware_swap, arg::NoArg{}), "\n Failed to swap firmware: " + unreachable);
  EXPECT_EQ(run(top_ocp_reset, arg::Number{2}), "\n Failure during apply: " + unreachable);
}

// The database goes once the reboot was asked for, with its write-ahead files; a switch
// that cannot be told to reboot keeps it.
TEST_F(SwitchActionTest, FactoryResetRemovesTheDatabaseOnlyOnceTheRebootWasSent) {
  // Both companion files are created here, so that their absence after the reset proves that the
  // command removed them.
  root.write_file("/switch/config.db-wal", "");
  root.write_file("/switch/config.db-shm", "");
  sw.remove_socket();
  EXPECT_EQ(run(top_reload_defaults, arg::NoArg{}),
            "\n Failed to reboot: Unable to connect to server at \"" +
                root.path("/var/run/icli.socket") + "\"\n The configuration database was kept\n");
  EXPECT_TRUE(root.exists("/switch/config.db"));

  // Undoes remove_socket, so the same command can now deliver its line.
  sw.accept_connections();
  EXPECT_EQ(run(top_reload_defaults, arg::NoArg{}), "");
  EXPECT_TRUE(switch_received("reload cold"));
  for (const char* file : {"/switch/config.db", "/switch/config.db-wal", "/switch/config.db-shm"}) {
    EXPECT_FALSE(root.exists(file)) << file;
  }

  // Already gone: said so, and the reboot is still asked for.
  EXPECT_EQ(run(top_reload_defaults, arg::NoArg{}),
            "\nfailed to clear db No such file or directory\n");
  // The failed first attempt does not count: the second call made reload 1, and this third one
  // makes reload 2 without a database to remove.
  EXPECT_TRUE(sw.wait_for([](const SwitchState& s) { return s.reloads == 2; }));
}

TEST_F(SwitchActionTest, ApplyTargetIsKeptForTheSession) {
  Session session;
  // The argument is built anew on each call, so show reports the target the session holds at that
  // moment.
  auto show = [&] {
    return run(engineering_show_apply_ip, arg::ApplyTarget{session.apply_target});
  };
  EXPECT_EQ(show(), "\n Configuring on localhost\n");
  // The last part, 300, does not fit into an address byte. The refusal leaves the earlier target
  // in place.
  EXPECT_EQ(run(engineering_set_apply_ip, arg::WordAndState{"192.168.1.300", session}),
            "\n Must enter a valid ipv4 address\n");
  EXPECT_EQ(session.apply_target, "localhost");
  // An address with fewer than four parts is accepted and kept as typed, not expanded to the full
  // form.
  EXPECT_EQ(run(engineering_set_apply_ip, arg::WordAndState{"10.1", session}), "");
  EXPECT_EQ(show(), "\n Remote Switch at: 10.1\n");
  EXPECT_EQ(run(engineering_set_apply_ip, arg::WordAndState{"localhost", session}), "");
  EXPECT_EQ(show(), "\n Configuring on localhost\n");
}

TEST_F(SwitchActionTest, CaptureRunsTheCommandsLocallyOrOverTelnet) {
  // Without a comma there is no command to run. The next case has one, but its first value is a
  // name and neither localhost nor an address. Both end before anything is sent.
  EXPECT_EQ(run(engineering_capture_icli, arg::Text{"10.0.0.5"}),
            "\n\n Must provide at least the <switch_ip>,<icli command>\n");
  EXPECT_EQ(run(engineering_capture_icli, arg::Text{"switch1,show version"}),
            "\n\n first value in list must be either localhost or valid ipv4 address\n\n");
  EXPECT_TRUE(sw.lines().empty());

  sw.update([](SwitchState& s) { s.boot_counter = 7; });
  // The list is split at commas and the blanks around each item are dropped. "localhost , , boot
  // counter show" gives the target, an empty command and "boot counter show". The empty one is
  // sent as an empty line, and an exit follows the last.
  EXPECT_EQ(run(engineering_capture_icli, arg::Text{"localhost , , boot counter show"}),
            "\n\n Response:\n\n # \n # boot counter show\n zp8_bootcounter=7\n # exit\n");
  EXPECT_EQ(sw.lines(), (Lines{"", "boot counter show", "exit"}));

  FakeTelnetServer server(sw);
  // A reference to the settings the command itself reads, so changing the port here redirects the
  // capture to the fake server. The copy is put back at the end because the settings outlive this
  // test.
  auto& logins = remote_icli_logins().capture;
  const auto saved = logins;
  logins.port = server.port();
  EXPECT_EQ(run(engineering_capture_icli, arg::Text{"127.0.0.1,boot counter show"}),
            "\n\n Response:\n\n \r\nUsername: \n Password: \n \r\n# \n"
            " boot counter show\r\nzp8_bootcounter=7\r\n# \n");
  // The server records the user name and then the password, which is empty here.
  EXPECT_EQ(server.logins(), (Lines{"admin", ""}));

  const testing::ClosedPort closed;
  logins.port = closed.port();
  // The message names the address but not the port that refused the connection.
  EXPECT_EQ(run(engineering_capture_icli, arg::Text{"127.0.0.1,boot counter show"}),
            "Icli command capture failed, error: Unable to connect to server at \"127.0.0.1\"\n");
  // The checks above are EXPECTs, which carry on after a failure, so this line is still reached.
  // An ASSERT in between would return early and leave the changed port behind.
  logins = saved;
}

TEST_F(SwitchActionTest, CaptureOnTheLocalSocketEndsWithExit) {
  sw.update([](SwitchState& s) { s.boot_counter = 7; });
  EXPECT_EQ(run(engineering_capture_icli_uds, arg::Text{"boot counter show"}),
            "\n\n Response:\n\n# boot counter show\nzp8_bootcounter=7\n# exit\n\n");
  EXPECT_EQ(sw.lines(), (Lines{"boot counter show", "exit"}));
  // An exit of its own is not doubled.
  EXPECT_EQ(run(engineering_capture_icli_uds, arg::Text{"exit"}), "\n\n Response:\n\n# exit\n\n");
  // Two lines from the first capture plus a single exit from the second make three.
  EXPECT_EQ(sw.lines().size(), 3u);

  sw.remove_socket();
  const std::string failed = run(engineering_capture_icli_uds, arg::Text{"boot counter show"});
  EXPECT_TRUE(failed.starts_with("Icli session failed to start, error: Unable to connect"))
      << failed;
  // The response heading is printed only after the session has started, so a failed start shows
  // the error alone.
  EXPECT_EQ(failed.find("Response"), std::string::npos);
}

// The first manual apply of a boot is the boot apply; later ones send the stored
// configuration again without the start lines.
TEST_F(SwitchActionTest, ApplyBootConfigAppliesEveryTime) {
  CliMode mode = CliMode::top();
  auto apply = [&] {
    return run(engineering_apply_boot_config, arg::ApplyTargetAndMode{"localhost", mode});
  };
  // The first call finds no boot apply done yet, so it runs that and leaves the marker file
  // checked below.
  const std::string first = apply();
  EXPECT_EQ(first,
            "\n  Manually applying current config\n\n\n Ran the boot apply of the stored "
            "configuration\n");
  EXPECT_TRUE(root.exists("/tmp/boot-applied"));
  // An ASSERT, because the list taken next is the yardstick for the second apply and must be
  // complete.
  ASSERT_TRUE(sw.wait_for([](const SwitchState& s) { return s.open_connections == 0; }));
  const auto boot = sw.lines();
  ASSERT_FALSE(boot.empty());
  EXPECT_TRUE(boot.front().starts_with("set poe leds off"));

  const std::string again = apply();
  // The second apply leaves out the one start line. If the boot apply sent 10 lines, 9 more follow
  // and the total is 19, which is 2 * 10 - 1.
  ASSERT_TRUE(sw.wait_for([&](const SwitchState& s) {
    return s.open_connections == 0 && s.lines().size() == 2 * boot.size() - 1;
  }));
  // The expected number of steps comes from building the same apply from the same database, so the
  // test does not depend on how many services the stored configuration needs.
  const auto steps = storage::build_boot_apply(db, storage::BootLines::Reapply).steps.size();
  EXPECT_EQ(again, "\n  Manually applying current config\n\n\n Sent " +
                       std::to_string(boot.size() - 1) +
                       " ICLI lines of the stored configuration to the switch\n Ran " +
                       std::to_string(steps) + " service steps, 0 failed\n");
  const auto all = sw.lines();
  // Skips the start line of the first run and compares the rest with what follows it. The size
  // awaited above guarantees that the second range is long enough.
  EXPECT_TRUE(
      std::equal(boot.begin() + 1, boot.end(), all.begin() + static_cast<long>(boot.size())));
}

// ---- the console on the local socket ----

// What a session writes, watched from the test while the session runs.
class WatchedOutput : public Output {
 public:
  // Runs on the session's thread while the test reads from its own, so the text is changed under
  // the lock and waiting readers are woken.
  void write(std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    text_.append(bytes);
    changed_.notify_all();
  }
  // Searches everything written so far, so text that arrived before the call counts too. It
  // returns false after ten seconds instead of hanging the test.
  bool wait_for(std::string_view part) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10),
                             [&] { return text_.find(part) != std::string::npos; });
  }
  std::string text() {
    // The copy is made under the lock, so the caller can use it while the session goes on writing.
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string text_;
};

// A terminal for the console: the test types on the master side.
struct Pty {
  Pty() {
    // If this fails the constructor throws, and the destructor does not run on descriptors that
    // were never opened.
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty");
  }
  // The console works on the slave side, so its thread has to be joined before this object goes.
  ~Pty() {
    ::close(master);
    ::close(slave);
  }
  // Waits until the console has made the terminal raw.
  bool wait_raw() const {
    // Ten thousand polls one millisecond apart give the console at least ten seconds. Cleared
    // ICANON is the sign that line editing is off and typed keys arrive as they are.
    for (int polls = 0; polls < 10000; ++polls) {
      if ((local_flags() & ICANON) == 0) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  tcflag_t local_flags() const {
    termios t{};
    ::tcgetattr(slave, &t);
    return t.c_lflag;
  }
  void type(std::string_view keys) const {
    // In a helper, an ASSERT leaves only the helper. The calling test carries on, though it is
    // marked as failed.
    ASSERT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  int master = -1;
  int slave = -1;
};

TEST_F(SwitchActionTest, ConsoleEndsOnCtrlBracketWithoutSendingIt) {
  sw.update([](SwitchState& s) { s.boot_counter = 7; });
  // A reply that mixes a bare "\n" with a "\r\n" pair. On the raw terminal the first has to become
  // "\r\n" and the second must stay single.
  sw.script(Match::exact("show ends"), "a\nb\r\nc");
  Pty pty;
  const tcflag_t before = pty.local_flags();
  WatchedOutput shown;
  std::expected<void, std::string> result;
  // The console blocks until its session ends, so it runs on its own thread. That thread writes
  // result, and the test reads it only after join.
  std::thread console([&] { result = run_icli_console(shown, pty.slave); });
  ASSERT_TRUE(pty.wait_raw());
  pty.type("boot counter show\nshow ends\n");
  // The prompt after the last reply shows that both commands are finished. Pressing the key
  // earlier could cut off output that is compared below.
  ASSERT_TRUE(shown.wait_for("c\r\n# "));
  pty.type("\x1d");
  console.join();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(shown.text(),
            "Connected to ICLI. Press Ctrl+] to disconnect.\r\n# boot counter show\r\n"
            "zp8_bootcounter=7\r\n# show ends\r\na\r\nb\r\nc\r\n# \r\nDisconnected from ICLI.\r\n");
  EXPECT_EQ(sw.lines(), (Lines{"boot counter show", "show ends"}));
  // The flags read before the start are back, so leaving the console also undoes raw mode.
  EXPECT_EQ(pty.local_flags(), before);
  EXPECT_TRUE(sw.wait_for([](const SwitchState& s) { return s.open_connections == 0; }));
}

TEST_F(SwitchActionTest, ConsoleEndsWhenTheSwitchClosesWithoutAKey) {
  Pty pty;
  // The text is read only after join here, so an output without a lock is enough.
  StringOutput shown;
  std::expected<void, std::string> result;
  std::thread console([&] { result = run_icli_console(shown, pty.slave); });
  ASSERT_TRUE(pty.wait_raw());
  pty.type("exit\n");  // the switch application closes the connection
  console.join();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(shown.text().ends_with("# exit\r\n\r\nDisconnected from ICLI.\r\n")) << shown.text();
}

// A "\r\n" pair split between two reads is not doubled.
TEST_F(SwitchActionTest, ConsoleKeepsALineEndPairAcrossReads) {
  // Frees the socket path for a listener of the test's own. With that the test decides which bytes
  // arrive in which read.
  sw.remove_socket();
  const std::string path = root.path("/var/run/icli.socket");
  platform::UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Strictly less, so that a zero byte from the cleared structure remains behind the path.
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, path.data(), path.size());
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener.get(), 1), 0);

  Pty pty;
  WatchedOutput shown;
  std::expected<void, std::string> result;
  std::thread console([&] { result = run_icli_console(shown, pty.slave); });
  pollfd waiting{listener.get(), POLLIN, 0};
  // Waits at most ten seconds for the console to connect, since accept alone would block without
  // limit.
  ASSERT_EQ(::poll(&waiting, 1, 10000), 1);
  platform::UniqueFd peer(::accept(listener.get(), nullptr, nullptr));
  ASSERT_GE(peer.get(), 0);
  ASSERT_TRUE(platform::write_all(peer.get(), "a\nb\r"));
  // Seeing "b\r" proves that the first part was read and shown before the second is sent. The
  // console must then remember the "\r" to leave the following "\n" alone.
  ASSERT_TRUE(shown.wait_for("b\r"));
  ASSERT_TRUE(platform::write_all(peer.get(), "\nc"));
  // Closing the peer is what ends the console, as no key is typed in this test.
  peer.reset();
  console.join();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(shown.text(),
            "Connected to ICLI. Press Ctrl+] to disconnect.\r\na\r\nb\r\nc"
            "\r\nDisconnected from ICLI.\r\n");
}

TEST_F(SwitchActionTest, ConsoleFailuresLeaveTheTerminalAlone) {
  // A pipe has no terminal attributes, so reading them fails while the switch's socket is still
  // there.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  StringOutput shown;
  auto not_a_terminal = run_icli_console(shown, pipe_fds[0]);
  ASSERT_FALSE(not_a_terminal);
  EXPECT_EQ(not_a_terminal.error(),
            "Failed to get terminal attributes: Inappropriate ioctl for device");
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);

  sw.remove_socket();
  Pty pty;
  const tcflag_t before = pty.local_flags();
  auto missing = run_icli_console(shown, pty.slave);
  ASSERT_FALSE(missing);
  // This message gives the plain path, whereas the commands' connection errors show it under the
  // test root.
  EXPECT_EQ(missing.error(),
            "Could not connect to /var/run/icli.socket: No such file or directory");
  EXPECT_EQ(pty.local_flags(), before);
}

// ---- the telnet session ----

class TelnetSessionTest : public SwitchActionTest {
 protected:
  TelnetSessionTest() {
    // The pipe takes the place of a keyboard: the session reads from keys_[0] and the test types
    // into keys_[1].
    if (::pipe(keys_) != 0) throw std::runtime_error("pipe");
  }
  ~TelnetSessionTest() override {
    // A session left running by a failed check ends with its input.
    if (keys_[1] >= 0) ::close(keys_[1]);
    // False if no session was started or the test has joined it already. Destroying a thread that
    // is still joinable would end the whole program.
    if (session.joinable()) session.join();
    ::close(keys_[0]);
  }
  void start(FakeTelnetServer& server) {
    // Set before the thread starts, because the session takes its port from login.
    login.port = server.port();
    session = std::thread([&] { result = run_icli_telnet("127.0.0.1", shown, keys_[0], login); });
  }
  void type(std::string_view line) {
    ASSERT_EQ(::write(keys_[1], line.data(), line.size()), static_cast<ssize_t>(line.size()));
  }
  void end_input() {
    ::close(keys_[1]);
    // Marks the write end as closed, so the destructor does not close the same number again.
    keys_[1] = -1;
  }

  int keys_[2] = {-1, -1};
  icli_access::CaptureSettings login{.login = "admin", .password = "", .port = 0};
  WatchedOutput shown;
  // Written by the session's thread, so it may be read only after join.
  std::expected<void, IcliAccessError> result;
  std::thread session;
};

TEST_F(TelnetSessionTest, TypedLinesGoOutAtOnceAndAreNotShownAgain) {
  sw.update([](SwitchState& s) { s.boot_counter = 7; });
  FakeTelnetServer server(sw);
  login.password = "pw";
  // Typed before the login is through: it waits for it.
  type("boot counter show\n");
  start(server);
  ASSERT_TRUE(shown.wait_for("zp8_bootcounter=7\r\n# "));
  // Only the lower-case word ends the session. "EXIT" goes to the switch like another command,
  // while "  exit  " is recognised despite its blanks and is not sent.
  type("EXIT\n");
  // Makes sure that "EXIT" has arrived before the session is ended, as the list checked below must
  // hold it.
  ASSERT_TRUE(sw.wait_for_lines(2));
  ASSERT_TRUE(shown.wait_for("EXIT"));
  type("  exit  \n");
  session.join();
  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_EQ(server.logins(), (Lines{"admin", "pw"}));
  EXPECT_EQ(sw.lines(), (Lines{"boot counter show", "EXIT"}));
  const std::string text = shown.text();
  EXPECT_TRUE(
      text.starts_with("\r\nUsername: Password: \r\n# boot counter show\r\nzp8_bootcounter=7"))
      << text;
  EXPECT_TRUE(text.ends_with("closing stdin thread\nexiting from icli telnet\n")) << text;
  EXPECT_EQ(text.find("send to switch"), std::string::npos);
  EXPECT_EQ(text.find("pw"), std::string::npos);
}

TEST_F(TelnetSessionTest, EndsWhenTheInputOrTheConnectionEnds) {
  {
    // The inner scope ends the first server before the second one is started.
    FakeTelnetServer server(sw);
    start(server);
    ASSERT_TRUE(shown.wait_for("\r\n# "));
    // The prompt was seen, so the login is through and the connection still open. The end of the
    // input is then the sole reason for the session to stop.
    end_input();
    session.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), "User Input Thread Broke");
  }
  ::close(keys_[0]);
  // The write end went with end_input, so the second session needs a new pipe. Its write end stays
  // open, which leaves the connection as the reason for the end.
  ASSERT_EQ(::pipe(keys_), 0);
  FakeTelnetServer server(sw, TelnetOptions{.close_before_exit = true});
  start(server);
  type("boot counter show\n");
  session.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().to_string(), "Connection Broke");
}

TEST_F(SwitchActionTest, TelnetTargetMustBeAnAddress) {
  EXPECT_EQ(run(engineering_icli_telnet, arg::Word{"switch1"}),
            "\n\n\"switch1\" is not an IP address\n");
  // Four parts are not enough: 256 is one more than a part can hold.
  EXPECT_EQ(run(engineering_icli_telnet, arg::Word{"10.0.0.256"}),
            "\n\n\"10.0.0.256\" is not an IP address\n");
  const testing::ClosedPort closed;
  icli_access::CaptureSettings login{.login = "admin", .password = "", .port = closed.port()};
  StringOutput shown;
  // The address is valid here, so the call gets as far as connecting and reports the closed port
  // through its result.
  auto refused = run_icli_telnet("127.0.0.1", shown, STDIN_FILENO, login);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "Unable to connect to server at \"127.0.0.1\"");
}

}  // namespace
}  // namespace quarvel::cli
