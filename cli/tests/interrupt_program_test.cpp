// The CLI on its terminal at the edges of a command: keys and signals that arrive while
// it works, a switch that stops answering or drops the connection, a telnet server that
// echoes, and a port the board does not have.

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "areas/vlan.hpp"
#include "cli_program.hpp"
#include "db/config_db.hpp"
#include "sql/executor.hpp"
#include "sql/transaction.hpp"
#include "store/apply.hpp"
#include "store/boot.hpp"
#include "tables/config_traits.hpp"
#include "tables/records.hpp"

namespace quarvel::cli {
namespace {

using fake_switch::FakeTelnetServer;
using fake_switch::Fault;
using fake_switch::Match;
using fake_switch::Reply;
using fake_switch::SwitchState;
using namespace std::chrono_literals;

constexpr std::string_view kEngineeringPrompt = "Quarvel Switch(engineering)# ";

class InterruptProgramTest : public CliProgramTest {
 protected:
  void SetUp() override { ASSERT_TRUE(storage::setup_config_db()); }

  void start_cli(std::vector<std::pair<std::string, std::string>> env = {}) {
    testing::PtyProcess::Options options;
    options.env = std::move(env);
    cli_ = start({"remote"}, std::move(options));
    ASSERT_TRUE(cli_->wait_for(kPrompt)) << cli_->output();
  }

  // Types a command line and returns what the program writes up to `prompt`.
  std::string command(std::string_view line, std::string_view prompt = kPrompt) {
    type(*cli_, std::string(line) + "\r");
    auto written = cli_->read_until(prompt);
    EXPECT_TRUE(written) << line << ": " << ::testing::PrintToString(cli_->unread());
    return written.value_or("");
  }

  // Waits, bounded, until `done` holds.
  static bool eventually(const std::function<bool()>& done,
                         std::chrono::milliseconds limit = testing::PtyProcess::kWait) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  // The switch has received a line that starts with `start`.
  bool received(std::string_view start) const {
    return eventually([&] {
      return std::ranges::any_of(sw_.lines(),
                                 [&](const std::string& line) { return line.starts_with(start); });
    });
  }

  std::unique_ptr<testing::PtyProcess> cli_;
};

// ---- apply ----

class ApplyInterruptTest : public InterruptProgramTest {
 protected:
  void SetUp() override {
    InterruptProgramTest::SetUp();
    // The apply's first service step waits until the test lets it go: the apply is
    // surely under way while the test interrupts it.
    root_.add_script_stub(
        "start-stop-daemon",
        "touch \"$QUARVEL_ROOT/tmp/step-started\"\n"
        "i=0\n"
        "while [ ! -e \"$QUARVEL_ROOT/tmp/step-release\" ] && [ $i -lt 3000 ]; do\n"
        "  sleep 0.01; i=$((i+1))\n"
        "done\n"
        "touch \"$QUARVEL_ROOT/tmp/step-done\"");
  }

  // 30 VLAN names, staged as the VLAN mode stages them, and the SNMP agent switched
  // off, whose service step is the one that waits.
  static void stage_vlans() {
    auto db = storage::open_config_db(false);
    for (int32_t id = 100; id < 130; ++id) {
      VlanConfig row = vlan::new_config(id, 14);
      row.description = "vlan-" + std::to_string(id);
      row.id.reset();
      row.applied_status = 0;
      ASSERT_TRUE(sql::insert(db, row));
    }
    auto snmp = *SingleRowConfig<SNMPConfig>::load_staged_or_applied(db, false);
    snmp.id.reset();
    snmp.applied_status = 0;
    snmp.enable = false;
    ASSERT_TRUE(sql::insert(db, snmp));
  }

  // Types apply in the apply mode and waits until the apply is running its steps.
  void begin_apply() {
    for (const char* name : {"/tmp/step-started", "/tmp/step-release", "/tmp/step-done"}) {
      if (root_.exists(name)) root_.remove(name);
    }
    command("configure", "(config)# ");
    command("end", "(apply?)# ");
    type(*cli_, "apply\r");
    ASSERT_TRUE(eventually([&] { return root_.exists("/tmp/step-started"); })) << cli_->output();
    ASSERT_TRUE(root_.exists("/tmp/applying-updates"));
  }

  // The apply went through to its end: the step finished, all is committed, no flag.
  void expect_whole_apply() {
    EXPECT_TRUE(root_.exists("/tmp/step-done"));
    EXPECT_FALSE(root_.exists("/tmp/applying-updates"));
    auto db = storage::open_config_db(false);
    EXPECT_FALSE(storage::has_pending_changes(db));
    const auto row = MultiRowConfig<VlanConfig>::load_staged_or_applied(db, false, 129);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->description, "vlan-129");
    EXPECT_TRUE(received("vlan 129")) << ::testing::PrintToString(sw_.lines());
  }
};

TEST_F(ApplyInterruptTest, KeysThatStopAProgramDoNotStopTheApply) {
  stage_vlans();
  start_cli();
  begin_apply();
  // Ctrl-C, Ctrl-\ and Ctrl-Z while the batch is out and a service step runs.
  cli_->write("\x03\x1c\x1a");
  root_.write_file("/tmp/step-release", "");
  const auto written = cli_->read_until(kPrompt);
  ASSERT_TRUE(written) << cli_->output();
  EXPECT_EQ(written->find("Failure"), std::string::npos) << *written;
  expect_whole_apply();
  // The CLI goes on: Ctrl-D on the empty line ends it as usual.
  type(*cli_, "\x04");
  EXPECT_EQ(cli_->wait_exit(), 0);
}

// A dropped SSH session or a stop: the apply finishes, then the CLI ends.
TEST_F(ApplyInterruptTest, HangUpOrStopEndsTheCliOnlyAfterTheApply) {
  for (int signal : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(signal);
    stage_vlans();
    start_cli();
    begin_apply();
    ASSERT_EQ(::kill(cli_->pid(), signal), 0);
    root_.write_file("/tmp/step-release", "");
    EXPECT_EQ(cli_->wait_exit(), 128 + signal);
    expect_whole_apply();
  }
}

// ---- Ctrl-C during commands that wait on a switch ----

TEST_F(InterruptProgramTest, CtrlCEndsACommandThatWaitsOnTheSwitchAndNotTheCli) {
  for (const char* line : {"show version", "get ports 3", "show spanning-tree"}) {
    sw_.script(Match::exact(line), Reply("x").with(Fault::NoReply));
  }
  sw_.script(Match::prefix("veriphy"), Reply("x").with(Fault::NoReply));
  FakeTelnetServer telnet(sw_, {.silent = true});
  start_cli({{"QUARVEL_TELNET_PORT", std::to_string(telnet.port())}});
  command("go-to-engineering-mode", kEngineeringPrompt);

  struct Case {
    const char* typed;
    std::function<bool()> waiting;  // the command has reached the switch
  };
  const auto got = [&](const char* line) { return [this, line] { return received(line); }; };
  const Case cases[] = {
      {"capture_icli localhost,show version", got("show version")},
      {"capture_icli_uds show version", got("show version")},
      {"get_port_status 3", got("get ports 3")},
      {"get_stp_status", got("show spanning-tree")},
      {"selftest", got("veriphy ")},
      {"icli-telnet 127.0.0.1",
       [this] { return eventually([&] { return sw_.snapshot().accepted_connections > 0; }); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    sw_.update([](SwitchState& s) {
      s.transcript.clear();
      s.accepted_connections = 0;
    });
    type(*cli_, std::string(c.typed) + "\r");
    ASSERT_TRUE(c.waiting()) << cli_->output();
    const auto sent = std::chrono::steady_clock::now();
    cli_->write("\x03");
    // Well before the 30 s a silent switch is given.
    ASSERT_TRUE(cli_->wait_for(kEngineeringPrompt)) << cli_->output();
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 10s);
  }
  // Still the same CLI, with a working terminal.
  EXPECT_NE(command("show_apply_ip", kEngineeringPrompt).find("Configuring on localhost"),
            std::string::npos);
}

// ---- Ctrl-C during a long show ----

// A switch log of 10 MB and a full VLAN table: each show writes more than the terminal
// takes at once, so the CLI is still writing when Ctrl-C comes.
TEST_F(InterruptProgramTest, CtrlCEndsALongShowAndTheNextCommandRuns) {
  std::string log;
  log.reserve(10'500'000);
  int entries = 0;
  for (; log.size() < 10'000'000; ++entries) {
    log += "DEC 18 12:00:00 TEST entry " + std::to_string(1'000'000 + entries) + "\n";
  }
  root_.write_file("/var/log/messages", log);
  {
    auto db = storage::open_config_db(false);
    ASSERT_TRUE(sql::in_transaction(db, [&]() -> std::expected<void, sql::DbError> {
      for (int32_t id = 2; id <= 4094; ++id) {
        VlanConfig row = vlan::new_config(id, 14);
        row.description = "vlan-" + std::to_string(id);
        row.id.reset();
        row.applied_status = 1;
        if (auto inserted = sql::insert(db, row); !inserted) {
          return std::unexpected(inserted.error());
        }
      }
      return {};
    }));
  }
  start_cli();
  struct Case {
    const char* typed;
    const char* first;  // written once the command has begun its output
    std::string last;   // the end of the whole output, which the Ctrl-C cuts off
  };
  const Case cases[] = {
      {"show log", "entry 1000000", "entry " + std::to_string(1'000'000 + entries - 1)},
      {"show vlans", "vlan-2 ", "vlan-4094 "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    type(*cli_, std::string(c.typed) + "\r");
    ASSERT_TRUE(cli_->wait_for(c.first)) << cli_->output().substr(0, 2000);
    const auto sent = std::chrono::steady_clock::now();
    cli_->write("\x03");
    const auto rest = cli_->read_until(kPrompt);
    ASSERT_TRUE(rest) << ::testing::PrintToString(cli_->unread().substr(0, 2000));
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 5s);
    EXPECT_EQ(rest->find(c.last), std::string::npos);
  }
  const std::string found = command("show log entry 1000001");
  EXPECT_NE(found.find("\r\nDEC 18 12:00:00 TEST entry 1000001\r\n"), std::string::npos) << found;
  type(*cli_, "\x04");
  EXPECT_EQ(cli_->wait_exit(), 0);
}

// ---- a telnet capture that gets no reply ----

// A telnet server that logs in, echoes the command and then says nothing: the reply
// limit passing is a failure, not the end of a capture.
TEST_F(InterruptProgramTest, ATelnetCaptureThatGetsNoReplyFails) {
  FakeTelnetServer telnet(sw_, {.mute_after_echo = true});
  start_cli({{"QUARVEL_TELNET_PORT", std::to_string(telnet.port())}});
  command("go-to-engineering-mode", kEngineeringPrompt);
  type(*cli_, "capture_icli 127.0.0.1,show version\r");
  // The reply limit is 30 s.
  const auto written = cli_->read_until(kEngineeringPrompt, 60s);
  ASSERT_TRUE(written) << cli_->output();
  EXPECT_NE(written->find("Icli command capture failed, error: icli input failure: \"no reply "
                          "from the switch application for 30 s\"\r\n"),
            std::string::npos)
      << *written;
  EXPECT_EQ(written->find("Response"), std::string::npos) << *written;
}

// ---- a reply cut short ----

// An ICLI socket that takes a session's lines and drops the connection without reading
// them: the reader's next read fails (connection reset).
class ResettingSocket {
 public:
  explicit ResettingSocket(const std::string& path) {
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    path.copy(addr.sun_path, sizeof addr.sun_path - 1);
    ::unlink(path.c_str());
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 4) != 0) {
      throw std::runtime_error("cannot listen on " + path);
    }
    thread_ = std::thread([this] { serve(); });
  }
  ~ResettingSocket() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd ready{listener_, POLLIN, 0};
      if (::poll(&ready, 1, 20) <= 0) continue;
      const int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      // Peeked, never read: the lines stay unread until the close, up to the final
      // "exit" (bounded: a client that never sends it is dropped after 10 s).
      char buffer[4096];
      for (int i = 0; i < 2000 && !stop_; ++i) {
        const ssize_t n = ::recv(c, buffer, sizeof buffer, MSG_PEEK | MSG_DONTWAIT);
        if (n > 0 && std::string_view(buffer, static_cast<std::size_t>(n)).ends_with("exit\n")) {
          break;
        }
        std::this_thread::sleep_for(5ms);
      }
      ::close(c);
    }
  }

  int listener_ = -1;
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

TEST_F(InterruptProgramTest, AReplyCutShortIsAFailureAndNeverAnEmptyResponse) {
  start_cli();
  command("go-to-engineering-mode", kEngineeringPrompt);
  sw_.remove_socket();
  const ResettingSocket resetting(root_.path("/var/run/icli.socket"));
  const std::string reset =
      "icli input failure: \"Failed to read from socket: Connection reset by peer (os error "
      "104)\"\r\n";
  struct Case {
    const char* typed;
    std::string shown;
  };
  const Case cases[] = {
      {"capture_icli localhost,show version", "Icli command capture failed, error: " + reset},
      {"capture_icli_uds show version", "Icli command capture failed, error: " + reset},
      {"get_stp_status", "failed to get stp status, error: failed to read stream " + reset},
  };
  for (const auto& c : cases) {
    const std::string written = command(c.typed, kEngineeringPrompt);
    EXPECT_NE(written.find(c.shown), std::string::npos) << written;
    EXPECT_EQ(written.find("Response"), std::string::npos) << written;
    // Said once, by the command: nothing from a reader thread of its own.
    EXPECT_EQ(written.find("Failed to read from socket"),
              written.rfind("Failed to read from socket"))
        << written;
  }
}

// ---- telnet echo ----

TEST_F(InterruptProgramTest, TelnetSessionLeavesTheEchoToAServerThatEchoes) {
  FakeTelnetServer telnet(sw_, {.echo_from_password = true});
  start_cli({{"QUARVEL_TELNET_PORT", std::to_string(telnet.port())}});
  command("go-to-engineering-mode", kEngineeringPrompt);
  type(*cli_, "icli-telnet 127.0.0.1\r");
  ASSERT_TRUE(cli_->wait_for("Password: ")) << cli_->output();
  // The server echoes from its password prompt on: the terminal does not.
  ASSERT_TRUE(cli_->wait_until_echo_off()) << cli_->output();
  ASSERT_TRUE(cli_->wait_for("\n# ")) << cli_->output();
  cli_->write("show version\r");
  // The server stops echoing with its first reply: the terminal echoes again.
  ASSERT_TRUE(cli_->wait_until_line_echo()) << cli_->output();
  ASSERT_TRUE(eventually([&] { return telnet.negotiations().size() >= 2; }));
  EXPECT_EQ(telnet.negotiations(), (std::vector<std::string>{"DO 1", "DONT 1"}));
  cli_->write("exit\r");
  ASSERT_TRUE(cli_->wait_for("exiting from icli telnet")) << cli_->output();
  ASSERT_TRUE(cli_->wait_for(kEngineeringPrompt)) << cli_->output();
}

// ---- OCP reset ----

TEST_F(InterruptProgramTest, OcpResetRefusesAPortTheBoardDoesNotHave) {
  start_cli();
  for (const char* line : {"ocp reset -1", "ocp reset 0", "ocp reset 15"}) {
    const std::string written = command(line);
    EXPECT_NE(written.find("\r\n\r\n  Port number must be a value between 1-14\r\n\r\n"),
              std::string::npos)
        << line << ": " << written;
    EXPECT_EQ(written.find("Completed"), std::string::npos) << written;
  }
  EXPECT_NE(command("ocp reset 14").find("\r\nCompleted OCP reset on port 14\r\n"),
            std::string::npos);
  EXPECT_TRUE(switch_received("ocp port clear 14"));
  std::vector<std::string> cleared;
  for (const auto& line : sw_.lines()) {
    if (line.starts_with("ocp")) cleared.push_back(line);
  }
  EXPECT_EQ(cleared, (std::vector<std::string>{"ocp port clear 14"}));
}

}  // namespace
}  // namespace quarvel::cli
