/*
 * Drives an icli_session through login, command exchanges, timeouts, reconnects and refusals, and
 * compares the exact reply and error texts. The fixture owns the temporary root and a log that the
 * session's logger appends to; its open() logs in as "admin". Most tests talk to a FakeSwitch,
 * which has to exist before open() because it serves the socket, while RawPeer stands in where the
 * bare bytes matter. A reply that begins with "# " marks the first exchange on a connection, and
 * several tests use that to recognise a reconnect.
 */
#include "switch_access/icli_session.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <optional>

#include <gtest/gtest.h>

#include "fake_switch/fake_switch.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

using fake_switch::FakeSwitch;
using fake_switch::Fault;
using fake_switch::Match;
using fake_switch::Reply;
using fake_switch::SwitchState;
using namespace std::chrono_literals;

// Listens on the ICLI socket and records every byte of the first connection until the
// client closes it.
class RawPeer {
 public:
  // The socket is bound and listening before the constructor returns, so a client may connect at
  // once; the accept and the reading run on another thread.
  explicit RawPeer(const std::string& path) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
    bytes_ = std::async(std::launch::async, [this] {
      int c = ::accept(fd_, nullptr, nullptr);
      // After 5 s of silence recv fails and the loop ends, so a client that never closes cannot
      // hang the test.
      timeval tv{5, 0};
      ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      std::string got;
      char buf[512];
      ssize_t n;
      while ((n = ::recv(c, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
      ::close(c);
      return got;
    });
  }
  ~RawPeer() { ::close(fd_); }
  // Blocks until the client has closed or gone silent. The future gives its value once, so this
  // can be called a single time.
  std::string bytes() { return bytes_.get(); }

 private:
  int fd_ = -1;
  std::future<std::string> bytes_;
};

class IcliSessionTest : public ::testing::Test {
 protected:
  // The tests call this after open(), and the session that is already open then starts to log.
  void debug_verbosity() { root.write_file("/switch/log_verbosity", "debug\n"); }

  IcliSession open() {
    // The callback holds a pointer to the fixture, so the session must not be used after the test
    // object is gone.
    auto s = icli_session::open("admin", [this](std::string_view l) { log.emplace_back(l); });
    EXPECT_TRUE(s.has_value()) << s.error().to_string();
    return std::move(*s);
  }

  testing::TempRoot root;
  std::vector<std::string> log;
};

TEST_F(IcliSessionTest, LoginBlockAndExitAreTheOnlyBytesOfAnUnusedSession) {
  RawPeer peer(root.path("/var/run/icli.socket"));
  {
    IcliSession s = open();
    icli_session::close(s);
    icli_session::close(s);  // holds no connection: writes nothing
  }
  EXPECT_EQ(peer.bytes(), "admin\nACCEPTED LEVEL=15 ID=0\n0.0.0.0 4242\nexit\n");
}

TEST_F(IcliSessionTest, ExchangesReturnTheTextBeforeThePrompt) {
  FakeSwitch sw;
  sw.script(Match::exact("get device status"), "{\"a\":1}");
  IcliSession s = open();
  // The first reply carries the prompt written after the login.
  EXPECT_EQ(icli_session::exec(s, {"get device status"}), "# get device status\n{\"a\":1}");
  EXPECT_EQ(icli_session::exec(s, {"get device status"}), "get device status\n{\"a\":1}");
  // The prompt between the two lines stays in the text; the last one is cut off together with the
  // line feed before it.
  EXPECT_EQ(icli_session::exec(s, {"fans init new", "fans set 255"}),
            "fans init new\n# fans set 255");
  EXPECT_EQ(icli_session::exec(s, {}), "");  // "\n" then "# "
  EXPECT_EQ(sw.snapshot().fan_duty, 255);
  // Four exchanges, one connection: the session is kept open between calls.
  EXPECT_EQ(sw.snapshot().accepted_connections, 1);
}

TEST_F(IcliSessionTest, ANamedPromptEndsOnlyAOneLineExchange) {
  FakeSwitch sw;
  sw.update([](SwitchState& st) { st.prompt = "switch# "; });
  IcliSession s = open();
  // The reply ends in "\nswitch# ". Its final "# " is taken as the prompt and removed, which
  // leaves "switch" as if it were output.
  EXPECT_EQ(icli_session::exec(s, {"boot counter clear"}), "switch# boot counter clear\nswitch");

  debug_verbosity();
  // With two lines the same prompt is not accepted as the end. The first attempt times out after 2
  // s, the session reconnects, and the second times out as well, so this call takes about 4 s.
  auto r = icli_session::exec(s, {"boot counter clear", "boot counter show"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().to_string(),
            "ICLI read timed out even after reconnect for command: "
            "[\"boot counter clear\", \"boot counter show\"]");
  EXPECT_EQ(log, (std::vector<std::string>{"ICLI read timed out after 2s",
                                           "Stream was None, attempting to reconnect...",
                                           "ICLI read timed out after 2s"}));
  EXPECT_FALSE(s.connected());
}

TEST_F(IcliSessionTest, ASlowReplyIsRetriedOnAFreshConnection) {
  FakeSwitch sw;
  // The delay of 2.5 s is longer than the 2 s read timeout, and it applies to the first match
  // only, so the retry is answered in time.
  sw.script(Match::exact("set poe mosfets off 3"), Reply().after(2500ms).only(1));
  IcliSession s = open();
  auto r = icli_session::exec(s, {"set poe mosfets off 3"});
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  EXPECT_EQ(*r, "# set poe mosfets off 3");
  // Executed twice; the abandoned connection was told "exit".
  ASSERT_TRUE(sw.wait_for_lines(3));
  auto t = sw.snapshot().transcript;
  // The transcript shows the command on connection 1, again on connection 2, and then the "exit"
  // of connection 1. A command may therefore run twice on the switch when its reply is slow.
  EXPECT_EQ(t[0].connection, 1);
  EXPECT_EQ(t[1].connection, 2);
  EXPECT_EQ(t[1].line, "set poe mosfets off 3");
  EXPECT_EQ(t[2].connection, 1);
  EXPECT_EQ(t[2].line, "exit");
}

TEST_F(IcliSessionTest, FailedAttemptsGiveTheirErrorTexts) {
  struct Case {
    Reply reply;
    std::string error;
  };
  // Neither reply is limited to one use, so the end of file also meets the retry. The byte 0xff
  // cannot occur in UTF-8.
  const Case cases[] = {
      {Reply("{\"a\":1,\"b\":2}").with(Fault::EofMidReply), "ICLI returned EOF after reconnect"},
      {Reply("ok\xff"), "Invalid UTF-8 in response: invalid UTF-8 byte sequence"},
  };
  for (const auto& c : cases) {
    FakeSwitch sw;
    sw.script(Match::prefix("get"), c.reply);
    IcliSession s = open();
    auto r = icli_session::exec(s, {"get device status"});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(), c.error);
  }
}

TEST_F(IcliSessionTest, AStaleConnectionIsReplacedAfterAFailedWrite) {
  // Held in an optional so that the test can destroy the switch and start another on the same
  // socket while the session lives on.
  auto sw = std::make_optional<FakeSwitch>();
  IcliSession s = open();
  ASSERT_TRUE(icli_session::exec(s, {"boot counter clear"}).has_value());
  sw.reset();  // the switch application restarts
  sw.emplace();
  debug_verbosity();
  // The session still holds the connection to the first switch. Its write fails, it drops that
  // connection, logs in again and sends the command to the new one.
  auto r = icli_session::exec(s, {"boot counter show"});
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  EXPECT_EQ(*r, "# boot counter show\nzp8_bootcounter=0");
  ASSERT_EQ(log.size(), 2u);
  // Only both ends of the message are compared; what stands between them is left open.
  EXPECT_TRUE(log[0].starts_with("Write failed: Broken pipe")) << log[0];
  EXPECT_TRUE(log[0].ends_with(". Dropping stream...")) << log[0];
  EXPECT_EQ(log[1], "Stream was None, attempting to reconnect...");
}

TEST_F(IcliSessionTest, ClosedSessionReconnectsOrReportsTheMissingSocket) {
  auto sw = std::make_optional<FakeSwitch>();
  IcliSession s = open();
  icli_session::close(s);
  // exec on a closed session connects by itself, which the leading "# " and the second accepted
  // connection confirm.
  EXPECT_EQ(icli_session::exec(s, {"boot counter show"}), "# boot counter show\nzp8_bootcounter=0");
  EXPECT_EQ(sw->snapshot().accepted_connections, 2);

  icli_session::close(s);
  // Destroying the switch takes its socket file away, so the next connect fails with "No such file
  // or directory" instead of a refusal.
  sw.reset();
  auto r = icli_session::exec(s, {"boot counter show"});
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().to_string().starts_with(
      "Could not connect to release socket: No such file or directory"))
      << r.error().to_string();
  // Normal verbosity: the logger hears nothing.
  EXPECT_TRUE(log.empty());

  auto o = icli_session::open("admin", {});
  ASSERT_FALSE(o.has_value());
  EXPECT_TRUE(o.error().to_string().starts_with("Could not connect to release socket: "));
}

TEST_F(IcliSessionTest, LinesWithControlCharactersAreRefusedBeforeAnythingIsSent) {
  FakeSwitch sw;
  IcliSession s = open();
  // Covers a line feed at the end, a carriage return, a tab and a NUL. The length 2 is needed for
  // the last, as a plain literal would stop at the NUL.
  for (std::string bad : std::vector<std::string>{"veriphy int GigabitEthernet 1/5\n", "a\rb",
                                                  "x\ty", std::string("n\0", 2)}) {
    // The bad line comes second, so this also shows that the good line before it is held back.
    auto r = icli_session::exec(s, {"boot counter clear", bad});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().to_string(),
              "command line 2 holds a control character; the batch was not sent");
  }
  // A line feed in the user name would put an extra line into the login block, so open() refuses
  // it too.
  auto o = icli_session::open("admin\nACCEPTED LEVEL=15 ID=0", {});
  ASSERT_FALSE(o.has_value());
  icli_session::close(s);
  // The "exit" written by close serves as a marker: when it is the first line the switch gets, no
  // earlier line was sent.
  ASSERT_TRUE(sw.wait_for([](const SwitchState& st) { return st.transcript.size() == 1; }));
  EXPECT_EQ(sw.lines(), std::vector<std::string>{"exit"});
  EXPECT_EQ(sw.snapshot().accepted_connections, 1);
}

}  // namespace
}  // namespace quarvel
