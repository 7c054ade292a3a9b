/*
 * Drives the command access to the switch application, over its local socket and over telnet,
 * against simulators and hand-made peers. The tests cover four ways in: run_commands hands a batch
 * over, deliver also waits until the switch has run it, run_and_collect and start_session read
 * replies, and capture logs in by telnet or uses the local socket. The socket lies under a
 * temporary root, so a simulator must be up before the call under test. Since a batch may be
 * handed over before it runs, tests wait on the simulator's state before they read its transcript.
 * Shortened limits keep the timeout cases quick.
 */
#include "switch_access/icli_access.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "access_peer.hpp"
#include "fake_switch/fake_switch.hpp"
#include "simulator_process.hpp"
#include "switch_access/icli_session.hpp"
#include "temp_root.hpp"
#include "test_ports.hpp"

namespace quarvel {
namespace {

using fake_switch::FakeSwitch;
using fake_switch::FakeTelnetServer;
using fake_switch::Fault;
using fake_switch::Match;
using fake_switch::Reply;
using fake_switch::SwitchState;
using fake_switch::TelnetOptions;
using AccessKind = IcliAccessError::Kind;
using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

// The count includes "." and ".." and, for /proc/self/fd, the descriptor opendir itself holds.
// That does not matter as long as two counts taken the same way are compared.
std::size_t entries(const char* dir) {
  std::size_t n = 0;
  if (DIR* d = ::opendir(dir)) {
    while (::readdir(d) != nullptr) ++n;
    ::closedir(d);
  }
  return n;
}

// Ends when the stream yields no more lines, which does not tell a finished reply from a failed
// one. Only wait() on the stream tells them apart.
Lines drain(icli_access::SessionStream& stream) {
  Lines out;
  while (auto line = stream.next_line()) out.push_back(*line);
  return out;
}

bool closed_all(const SwitchState& s) { return s.open_connections == 0; }

// The root is a member, so it exists before a simulator created in a test body and outlives it.
class IcliAccessTest : public ::testing::Test {
 protected:
  testing::TempRoot root;
};

TEST(IcliAccessErrorTest, DisplayAndDebugForms) {
  struct Case {
    IcliAccessError error;
    std::string display;
    std::string debug;
  };
  // The display form puts the failure text between quotes unchanged, while the debug form escapes
  // quotes and backslashes inside it. The last case has both characters to show the difference.
  const Case cases[] = {
      {IcliAccessError::not_ip("a.b"), "\"a.b\" is not an IP address", "NotIp { bad_ip: \"a.b\" }"},
      {IcliAccessError::couldnt_connect("10.1"), "Unable to connect to server at \"10.1\"",
       "CouldntConnect { bad_ip: \"10.1\" }"},
      {IcliAccessError(AccessKind::BrokenPipe), "Connection Broke", "BrokenPipe"},
      {IcliAccessError(AccessKind::GarbledResponse), "Data Corruption Detected on Telnet Response",
       "GarbledResponse"},
      {IcliAccessError(AccessKind::StdInFail), "User Input Thread Broke", "StdInFail"},
      {IcliAccessError::data_input_fail("say \"hi\"\\"), "icli input failure: \"say \"hi\"\\\"",
       "DataInputFail { failure_txt: \"say \\\"hi\\\"\\\\\" }"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.to_string(), c.display);
    EXPECT_EQ(c.error.debug_string(), c.debug);
  }
}

TEST_F(IcliAccessTest, RunCommandsHandsTheBatchOverAndLeavesNothingBehind) {
  FakeSwitch sw;
  ASSERT_TRUE(
      icli_access::run_commands({"conf t", "int 2.5GigabitEthernet 1/3", "shutdown", "end"}));
  // run_commands may return before the switch has run the lines, so the transcript is read only
  // after all four have arrived.
  ASSERT_TRUE(sw.wait_for([](const SwitchState& s) { return s.transcript.size() == 4; }));
  auto s = sw.snapshot();
  // Ports are counted from zero here, so interface 1/3 is ports[2].
  EXPECT_TRUE(s.ports[2].shutdown);
  EXPECT_EQ(s.transcript[2].mode, "config-if");
  EXPECT_EQ(s.transcript[0].user, "admin");
  EXPECT_TRUE(s.unrecognised.empty());

  ASSERT_TRUE(sw.wait_for(closed_all));
  // The simulator shares this process: count once its connections are gone.
  const std::size_t fds = entries("/proc/self/fd");
  // Threads are counted as well as descriptors, because a reader left behind per call would not
  // necessarily hold a descriptor.
  const std::size_t threads = entries("/proc/self/task");
  for (int i = 0; i < 1000; ++i) {
    ASSERT_TRUE(icli_access::run_commands({"set poe leds 48V 1", "set poe mosfets 48V 1"}));
  }
  // Compared before waiting for the simulator, so a helper thread that still lingers after the
  // last call would be seen.
  EXPECT_EQ(entries("/proc/self/task"), threads);
  // Four lines from the first batch and two from each of the 1000 calls make 2004. The connections
  // must be gone too, or the simulator's own descriptors would spoil the next count.
  ASSERT_TRUE(sw.wait_for(
      [](const SwitchState& s) { return s.transcript.size() == 2004 && s.open_connections == 0; }));
  EXPECT_EQ(entries("/proc/self/fd"), fds);
  EXPECT_EQ(sw.snapshot().ports[0].poe, "48V");
}

TEST_F(IcliAccessTest, RunCommandsKeepsWritingWhileTheSwitchAnswers) {
  FakeSwitch sw;
  // Replies far larger than the socket buffers: the batch must not stall.
  sw.script(Match::exact("big"), std::string(64 * 1024, 'x'));
  // Forty replies of 64 KiB are 2.5 MiB. If they were left unread, the switch would block on its
  // writes, stop reading, and the batch could no longer move.
  ASSERT_TRUE(icli_access::run_commands(Lines(40, "big")));
  EXPECT_TRUE(sw.wait_for_lines(40));
}

TEST_F(IcliAccessTest, ALargeBatchArrivesWholeAndInOrder) {
  FakeSwitch sw;
  Lines batch;
  // The numbers make each line distinct, so a lost, repeated or swapped line shows up in the
  // comparison.
  for (int i = 0; i < 5000; ++i) batch.push_back("probe line " + std::to_string(i));
  ASSERT_TRUE(icli_access::run_commands(batch));
  ASSERT_TRUE(sw.wait_for_lines(batch.size()));
  EXPECT_EQ(sw.lines(), batch);
}

TEST_F(IcliAccessTest, AMissingSocketIsAnAccessError) {
  std::string path = root.path("/var/run/icli.socket");
  // The error names the full socket path under the temporary root, the same for all three entry
  // points.
  auto expect_unreachable = [&](const auto& result) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().debug_string(), "CouldntConnect { bad_ip: \"" + path + "\" }");
  };
  expect_unreachable(icli_access::run_commands({"reload cold"}));
  expect_unreachable(icli_access::run_and_collect({"boot counter show"}));
  expect_unreachable(icli_access::start_session({"show spanning-tree", "exit"}));

  FakeSwitch sw;
  sw.refuse_connections();  // a stale socket file without a listener
  expect_unreachable(icli_access::run_commands({"reload cold"}));
  // The refusal must leave no state behind: the next call connects afresh and succeeds.
  sw.accept_connections();
  EXPECT_TRUE(icli_access::run_commands({"reload cold"}));
}

TEST_F(IcliAccessTest, LinesWithControlCharactersFailTheWholeBatch) {
  FakeSwitch sw;
  const Lines batch = {"conf t", "username x privilege 15 password unencrypted a\nreload cold",
                       "end"};
  const std::string text = "command line 2 holds a control character; the batch was not sent";
  auto r1 = icli_access::run_commands(batch);
  ASSERT_FALSE(r1);
  EXPECT_EQ(r1.error().debug_string(), "DataInputFail { failure_txt: \"" + text + "\" }");
  auto r2 = icli_access::run_and_collect(batch);
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().kind, AccessKind::DataInputFail);
  auto r3 = icli_access::start_session(batch);
  ASSERT_FALSE(r3);
  EXPECT_EQ(r3.error().kind, AccessKind::DataInputFail);
  // No connection at all shows that the check runs before the connect, so even the good first line
  // cannot reach the switch.
  EXPECT_EQ(sw.snapshot().accepted_connections, 0);
}

TEST_F(IcliAccessTest, CollectReturnsTheFirstThreeReplyLines) {
  FakeSwitch sw;
  sw.update([](SwitchState& s) { s.boot_counter = 1; });
  // The third line is the prompt followed by the echo of a blank line. Without the blank lines
  // sent after the command, the last prompt would have no line end and a third line would not
  // come.
  EXPECT_EQ(icli_access::run_and_collect({"boot counter show"}),
            (Lines{"# boot counter show\n", "zp8_bootcounter=1\n", "# \n"}));
  ASSERT_TRUE(sw.wait_for(closed_all));
  EXPECT_EQ(sw.lines(), (Lines{"boot counter show", "", "", "", "", "", ""}));

  // Adjacent repeats are sent once; a line that is not UTF-8 reads as empty.
  sw.update([](SwitchState& s) { s.transcript.clear(); });
  sw.script(Match::exact("A"), "a\xff");
  sw.script(Match::exact("B"), "b");
  // The second "A" is dropped before sending, so the three lines are the echo of A, its
  // undecodable reply as an empty string, and the echo of B.
  EXPECT_EQ(icli_access::run_and_collect({"A", "A", "B"}), (Lines{"# A\n", "", "# B\n"}));
  ASSERT_TRUE(sw.wait_for(closed_all));
  EXPECT_EQ(sw.lines(), (Lines{"A", "B", "", "", "", ""}));
}

TEST_F(IcliAccessTest, CollectFailsWhenTheSwitchHangsUpBeforeItsNextLine) {
  FakeSwitch sw;
  sw.script(Match::exact("show user-privilege"),
            Reply("username admin privilege 15 password encrypted ab").with(Fault::EofMidReply));
  auto r = icli_access::run_and_collect({"show user-privilege"});
  ASSERT_FALSE(r.has_value());
  // Error 32 is EPIPE, the system's answer to a write after the peer has gone.
  EXPECT_EQ(r.error().to_string(), "icli input failure: \"Broken pipe (os error 32)\"");
}

// The reply limit passing is no reply: before the first whole line (a prompt without
// its line end is none) it fails; after one, the lines so far are the reply.
TEST_F(IcliAccessTest, CollectFailsWhenTheReplyLimitPassesBeforeTheFirstLine) {
  FakeSwitch sw;
  sw.script(Match::exact("show user-privilege"), Reply("x").with(Fault::NoReply));
  // The reply is due in an hour, far past the 200 ms limit, so the collecting ends with what the
  // prompt alone supplied.
  sw.script(Match::exact("late"), Reply("a\nb").after(1h));
  const testing::ShortIcliLimits limits({.reply = 200ms});
  auto silent = icli_access::run_and_collect({"show user-privilege"});
  ASSERT_FALSE(silent);
  EXPECT_EQ(silent.error().debug_string(),
            "DataInputFail { failure_txt: \"no reply from the switch application for 0.2 s\" }");

  // The changed prompt ends in a newline and so counts as a whole line. That one line turns the
  // same silence from a failure into a short reply.
  sw.update([](SwitchState& s) { s.prompt = "# \n"; });
  EXPECT_EQ(icli_access::run_and_collect({"late"}), (Lines{"# \n"}));
}

TEST_F(IcliAccessTest, StartSessionStreamsTheReplyUpToTheEchoedExit) {
  FakeSwitch sw;
  auto stream = icli_access::start_session({"get ports 3", "exit"});
  ASSERT_TRUE(stream.has_value());
  Lines lines = drain(*stream);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "# get ports 3\n");
  EXPECT_TRUE(lines[1].starts_with("{\"Number\":\"3\",\"Link\":\"Up\"")) << lines[1];
  EXPECT_EQ(lines[2], "# exit\n");

  // Lines under two bytes are skipped, "\r\n" is kept; reading stops at the first line
  // holding both "#" and "exit".
  sw.script(Match::exact("odd"), "\n\r\na\n# exit here\nafter");
  // The bare "\n" has one byte and is skipped, "\r\n" and "a\n" have two and are kept. "after"
  // follows the line that ends the reading and is not delivered.
  stream = icli_access::start_session({"odd"});
  ASSERT_TRUE(stream.has_value());
  EXPECT_EQ(drain(*stream), (Lines{"# odd\n", "\r\n", "a\n", "# exit here\n"}));
  // Stopping at the exit line is the regular end, so the outcome is a success although no "exit"
  // was sent here.
  EXPECT_TRUE(stream->wait());
  ASSERT_TRUE(sw.wait_for(closed_all));
}

TEST_F(IcliAccessTest, DroppingAStreamEndsItsReaderAtOnce) {
  FakeSwitch sw;
  // No "exit": the switch keeps the connection open and the reader would wait.
  auto start = std::chrono::steady_clock::now();
  const std::size_t threads = entries("/proc/self/task");
  {
    auto stream = icli_access::start_session({"show spanning-tree"});
    ASSERT_TRUE(stream.has_value());
    // Makes sure the session is live and its command has arrived before the stream is destroyed at
    // the end of the block.
    ASSERT_TRUE(sw.wait_for_lines(1));
  }
  // The reader has to be woken by the destructor. If it waited for input or for the reply limit
  // instead, leaving the block could take far longer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_EQ(entries("/proc/self/task"), threads);
  EXPECT_TRUE(sw.wait_for(closed_all));
}

// ---- telnet capture ----

using ShortLimits = testing::ShortIcliLimits;

using testing::listening_socket;

// A switch application that stopped accepting: its backlog is full, so a blocking connect
// would wait for ever (with the apply lock held).
TEST_F(IcliAccessTest, AConnectToAFullBacklogEndsAtTheConnectLimit) {
  const std::string path = root.path("/var/run/icli.socket");
  const int listener = listening_socket(path, 0);
  std::vector<int> queued;
  // Connections are queued until the kernel refuses one, since the number that fits a backlog of 0
  // is not assumed. On Linux a non-blocking connect to a full Unix socket fails at once with
  // EAGAIN.
  for (int i = 0; i < 16; ++i) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    const bool queued_one = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    // errno is saved first because close() may overwrite it.
    const int err = errno;
    if (!queued_one) ::close(fd);
    if (!queued_one) {
      ASSERT_EQ(err, EAGAIN);
      break;
    }
    queued.push_back(fd);
  }
  // At least one connect got through, so the later failures come from the full queue and not from
  // a wrong path.
  ASSERT_FALSE(queued.empty());

  ShortLimits limits({.connect = 200ms});
  // The connects run on another thread so that a hang can be noticed here and reported.
  auto attempts = std::async(std::launch::async, [] {
    auto session = icli_session::open("admin", {});
    auto batch = icli_access::run_commands({"reload cold"});
    return std::make_pair(session ? std::string() : session.error().to_string(),
                          batch ? std::string() : batch.error().debug_string());
  });
  // The future of std::async blocks until its task ends. After a failure the backlog is therefore
  // emptied by accepting connections, which lets the stuck connects finish instead of hanging the
  // test program.
  if (attempts.wait_for(30s) != std::future_status::ready) {
    ADD_FAILURE() << "the connects still wait on the full backlog";
    ::fcntl(listener, F_SETFL, O_NONBLOCK);
    while (attempts.wait_for(10ms) != std::future_status::ready) {
      int c = ::accept(listener, nullptr, nullptr);
      if (c >= 0) ::close(c);
    }
  }
  const auto [session_error, batch_error] = attempts.get();
  // The session passes on the system's text for EAGAIN, while the batch reports the general
  // connect error with the path.
  EXPECT_EQ(session_error,
            "Could not connect to release socket: Resource temporarily unavailable (os error "
            "11)");
  EXPECT_EQ(batch_error, "CouldntConnect { bad_ip: \"" + path + "\" }");
  for (int fd : queued) ::close(fd);
  ::close(listener);
}

// A switch that reads nothing but keeps talking: every byte it sends must not give the
// write more time.
TEST_F(IcliAccessTest, AChattySwitchThatReadsNothingEndsTheBatchAtTheWriteLimit) {
  const int listener = listening_socket(root.path("/var/run/icli.socket"), 4);
  std::atomic<bool> stop = false;
  std::atomic<bool> gave_up = false;  // the peer stopped talking on its own
  std::thread peer([&] {
    const int c = ::accept(listener, nullptr, nullptr);
    // The cap ends the chatter after 30 s. If incoming bytes did prolong the write, the test would
    // then fail instead of running for ever.
    const auto cap = std::chrono::steady_clock::now() + 30s;
    while (!stop) {
      if (std::chrono::steady_clock::now() > cap) {
        gave_up = true;
        break;
      }
      (void)::send(c, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      std::this_thread::sleep_for(20ms);
    }
    ::close(c);
  });

  ShortLimits limits({.write = 300ms});
  // 4096 lines of 1 KiB are about 4 MiB, more than the socket buffers take, so the write must
  // stall on a peer that never reads.
  auto sent = icli_access::run_commands(Lines(4096, std::string(1024, 'y')));
  // Sampled before the peer is told to stop: it records whether the peer was still sending when
  // the call returned.
  const bool talking = !gave_up;
  stop = true;
  peer.join();
  ::close(listener);
  EXPECT_TRUE(talking) << "the write ended only once the switch went quiet";
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().debug_string(),
            "DataInputFail { failure_txt: \"Connection timed out (os error 110)\" }");
}

// ---- confirmed delivery ----

TEST_F(IcliAccessTest, DeliverReturnsOnlyOnceTheSwitchHasRunEveryLine) {
  FakeSwitch sw;
  // The lines run late: only the switch's close after the last one may end the delivery.
  sw.update([](SwitchState& s) { s.execute_delay = 300ms; });
  Lines batch;
  // A batch of 2000 lines is long enough that many are still unread or unrun when the last byte
  // has been written.
  for (int i = 0; i < 2000; ++i) batch.push_back("probe line " + std::to_string(i));
  ASSERT_TRUE(icli_access::deliver(IcliLines(batch.begin(), batch.end())));
  // There is no wait here on purpose: once deliver returns, the transcript must already be
  // complete.
  EXPECT_EQ(sw.lines(), batch);
}

using testing::AccessPeer;

// Reads to the end, then neither a word nor a close: a stopped application.
bool read_to_the_end(int fd) {
  char buf[4096];
  // The loop ends when recv returns 0, after the sender has shut its write side, or on an error.
  while (::recv(fd, buf, sizeof buf, 0) > 0) {
  }
  return true;
}

// Waits for the whole batch (the write side shut), then closes with the lines unread: an
// application that died.
bool close_unread_after_the_batch(int fd) {
  // POLLRDHUP reports that the sender has shut its write side, so the batch is complete but still
  // unread. Closing a Unix socket with unread data makes the other end see a connection reset.
  pollfd p{fd, POLLRDHUP, 0};
  (void)::poll(&p, 1, 30000);
  ::close(fd);
  // The descriptor is already closed at this point, unlike in read_to_the_end, which returns true
  // and leaves it open.
  return false;
}

// Covers three ways to miss the confirmation: silence after the batch was read, a reset, and a
// batch that stops moving halfway. The socket file is unlinked in between so that the next peer
// can bind the same path.
TEST_F(IcliAccessTest, ABatchTheSwitchDoesNotConfirmIsNotConfirmed) {
  ShortLimits limits({.write = 300ms});
  const std::string path = root.path("/var/run/icli.socket");
  const std::string prefix = "not confirmed by the switch application: ";
  {
    AccessPeer peer(path, read_to_the_end);
    auto sent = icli_access::deliver({"conf t", "end"});
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().to_string(),
              prefix + "it neither answered nor closed the connection for 300 ms");
  }
  ::unlink(path.c_str());
  {
    AccessPeer peer(path, close_unread_after_the_batch);
    auto sent = icli_access::deliver({"conf t", "end"});
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().debug_string(),
              "NotConfirmed { reason: \"Connection reset by peer (os error 104)\" }");
  }
  ::unlink(path.c_str());
  {
    // Never accepted, never read: the batch stops moving once the buffers are full.
    const int listener = listening_socket(path, 4);
    IcliLines batch;
    // About 4 MiB with no reader, so delivery stalls while still writing. Its message differs from
    // the first case, where the batch was taken and only the close was missing.
    for (int i = 0; i < 4096; ++i) batch.push_back(std::string(1024, 'y'));
    auto sent = icli_access::deliver(batch);
    ::close(listener);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().to_string(), prefix + "it took no byte of the batch for 300 ms");
  }
}

// A switch application slower than the write limit for the whole batch, but always
// taking bytes: the limit is one of progress.
TEST_F(IcliAccessTest, ASlowSwitchThatKeepsReadingTakesABatchLongerThanTheWriteLimit) {
  FakeSwitch sw;
  sw.update([](SwitchState& s) { s.read_rate = 100 * 1024; });
  ShortLimits limits({.write = 1s});
  Lines batch;
  // Each line is 39 characters and a newline, so 10000 lines are 400000 bytes. At 102400 bytes per
  // second that takes about 3.9 s, well past the write limit of 1 s.
  for (int i = 0; i < 10000; ++i) batch.push_back(fmt::format("{:<39}", i));  // 400 KB
  const IcliLines lines(batch.begin(), batch.end());
  const auto start = std::chrono::steady_clock::now();
  auto written = icli_access::run_commands(lines);
  ASSERT_TRUE(written) << written.error().to_string();
  ASSERT_TRUE(sw.wait_for_lines(batch.size(), 30s));
  // Guards the test itself: at full speed the batch would fit within the limit and prove nothing.
  EXPECT_GT(std::chrono::steady_clock::now() - start, 2s) << "the simulator was not throttled";
  // Clears the first run's lines, since the same batch is sent again and compared as a whole.
  sw.update([](SwitchState& s) { s.transcript.clear(); });
  auto delivered = icli_access::deliver(lines);
  ASSERT_TRUE(delivered) << delivered.error().to_string();
  EXPECT_EQ(sw.lines(), batch);
}

TEST(IcliCaptureTargetTest, AddressCheck) {
  for (std::string ok : {"localhost", "10.1", "1", "192.168.1.254", "255.255.255.255"}) {
    EXPECT_TRUE(icli_access::is_capture_target(ok)) << ok;
  }
  // The empty string is refused by this check although capture() takes an empty target as the
  // local socket, so a caller has to treat that case separately. "localhost" must match exactly,
  // in lower case.
  for (std::string bad : {"10.1.1.256", "a.b.c.d", "1.2.3.4.5", "1..2", "1.", ".1", "0001", "",
                          "LOCALHOST", "10.1 "}) {
    EXPECT_FALSE(icli_access::is_capture_target(bad)) << bad;
  }
  auto r = icli_access::capture("10.1.1.256", {"show x"});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "\"10.1.1.256\" is not an IP address");
}

// Adds a telnet server in front of the simulated switch. The simulator is a member of the derived
// class, so it is created after the temporary root and destroyed before it.
class IcliCaptureTest : public IcliAccessTest {
 protected:
  std::expected<Lines, IcliAccessError> run(const TelnetOptions& options, Lines commands,
                                            icli_access::CaptureSettings settings = {}) {
    FakeTelnetServer server(sw, options);
    // Overwrites whatever port the caller set, because the server's port is known only once it is
    // running.
    settings.port = server.port();
    auto r = icli_access::capture("127.0.0.1", std::move(commands), settings);
    // Copied while the server still exists, since it is destroyed on return. Each run replaces the
    // logins of the previous one.
    logins = server.logins();
    return r;
  }

  FakeSwitch sw;
  Lines logins;
};

TEST_F(IcliCaptureTest, LogsInRunsTheCommandsAndReturnsTheChunks) {
  sw.update([](SwitchState& s) { s.boot_counter = 7; });
  auto r = run({}, {"  boot counter show  ", "ocp port clear 2"});
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  // The entries are chunks of telnet output, split at the prompts and not at line ends. The spaces
  // around the first command are gone in both the echo and the transcript.
  EXPECT_EQ(*r, (Lines{"\r\nUsername: ", "Password: ", "\r\n# ",
                       "boot counter show\r\nzp8_bootcounter=7\r\n# ", "ocp port clear 2\r\n# "}));
  EXPECT_EQ(logins, (Lines{"admin", ""}));
  // The closing "exit" is added by capture itself.
  EXPECT_EQ(sw.lines(), (Lines{"boot counter show", "ocp port clear 2", "exit"}));

  r = run({}, {}, {.login = "engineer", .password = "secret", .port = 0});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(logins, (Lines{"engineer", "secret"}));
}

// "localhost" (or no target) means the local ICLI socket, not a telnet login.
TEST_F(IcliCaptureTest, LocalhostRunsOnTheLocalSocket) {
  sw.update([](SwitchState& s) { s.boot_counter = 7; });
  for (std::string target : {"localhost", ""}) {
    auto r = icli_access::capture(target, {"boot counter show"});
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
    // The local path returns single lines without their line ends, whereas telnet returns raw
    // chunks.
    EXPECT_EQ(*r, (Lines{"# boot counter show", "zp8_bootcounter=7", "# exit"}));
  }
  EXPECT_EQ(sw.lines(), (Lines{"boot counter show", "exit", "boot counter show", "exit"}));

  sw.remove_socket();
  auto missing = icli_access::capture("localhost", {"boot counter show"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, AccessKind::CouldntConnect);
}

// A switch that stops answering: the reader gives up at the reply limit and the caller,
// not the terminal, learns of it.
TEST_F(IcliCaptureTest, ASilentSwitchFailsTheCallerAndNothingIsPrinted) {
  sw.script(Match::exact("show version"), Reply("x").with(Fault::NoReply));
  ShortLimits limits({.reply = 200ms});
  const std::string timed_out =
      "DataInputFail { failure_txt: \"no reply from the switch application for 0.2 s\" }";
  ::testing::internal::CaptureStdout();
  auto captured = icli_access::capture("localhost", {"show version"});
  // The same silence is met through both interfaces: capture returns the failure, while the stream
  // starts well and reports it later through wait().
  auto stream = icli_access::start_session({"show version", "exit"});
  ASSERT_TRUE(stream);
  // The lone prompt has no line end but is still handed out, so receiving text is no proof of a
  // complete reply.
  const Lines before_silence = drain(*stream);
  auto waited = stream->wait();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // What came before the silence (the prompt) still arrives; the outcome says it is not
  // the whole reply.
  EXPECT_EQ(before_silence, (Lines{"# "}));
  ASSERT_FALSE(captured);
  EXPECT_EQ(captured.error().debug_string(), timed_out);
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().debug_string(), timed_out);

  // A stream its receiver stops early has not failed.
  stream = icli_access::start_session({"show version", "exit"});
  ASSERT_TRUE(stream);
  // Three sessions of two lines each make six, so the third batch has arrived before the stream is
  // ended early.
  ASSERT_TRUE(sw.wait_for_lines(6));
  EXPECT_TRUE(stream->wait());
}

TEST_F(IcliCaptureTest, OptionOffersShiftThePacing) {
  // Each offer is an event of its own and releases one queued line early.
  auto r = run({.iac_offers = 2}, {"boot counter show"});
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  // The queued lines move forward, but the name and password must still reach their prompts in the
  // right order.
  EXPECT_EQ(logins, (Lines{"admin", ""}));
  EXPECT_EQ(sw.lines(), (Lines{"boot counter show", "exit"}));
}

TEST_F(IcliCaptureTest, ACharacterSplitBetweenTwoReadsIsNoCorruption) {
  std::string accents;
  // Each accented letter takes two bytes in UTF-8, so the 400 bytes can be cut in the middle of a
  // letter. The reader must hold the odd byte back until the next read before it judges the text.
  for (int i = 0; i < 200; ++i) accents += "\u00e9";
  sw.script(Match::exact("x"), accents);
  auto r = run({}, {"x"});
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  std::string all;
  // Where the chunks break depends on the reads, so they are joined before the search.
  for (const auto& t : *r) all += t;
  EXPECT_NE(all.find("x\r\n" + accents + "\r\n# "), std::string::npos);
}

TEST_F(IcliCaptureTest, AnExitAmongTheCommandsEndsTheCapture) {
  auto r = run({}, {"boot counter show", "exit", "reload cold"});
  ASSERT_TRUE(r.has_value()) << r.error().to_string();
  // "reload cold" must not arrive, and no second "exit" is added after the caller's own.
  EXPECT_EQ(sw.lines(), (Lines{"boot counter show", "exit"}));
}

// The login, the password and every command go out as lines of their own.
TEST_F(IcliCaptureTest, ControlCharactersFailTheCaptureBeforeAnythingIsSent) {
  const struct {
    Lines commands;
    icli_access::CaptureSettings settings;
    std::string error;
  } cases[] = {
      {{"show x", "boot counter show\rreload cold"},
       {},
       "command line 2 holds a control character; the batch was not sent"},
      {{"show x"},
       {.login = "admin\r\nreload cold"},
       "the login name holds a control character; nothing was sent"},
      {{"show x"},
       {.password = "pw\nreload cold"},
       "the password holds a control character; nothing was sent"},
  };
  for (const auto& c : cases) {
    auto r = run({}, c.commands, c.settings);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().debug_string(), "DataInputFail { failure_txt: \"" + c.error + "\" }");
    // No login was recorded, so the check comes before the name is sent, even when a later command
    // is the bad part.
    EXPECT_TRUE(logins.empty());
  }
  EXPECT_TRUE(sw.lines().empty());
}

TEST_F(IcliCaptureTest, FailuresOfTheTelnetConnection) {
  auto broke = run({.close_before_exit = true}, {"boot counter show", "reload cold"});
  ASSERT_FALSE(broke);
  EXPECT_EQ(broke.error().to_string(), "Connection Broke");

  // Bytes that are invalid wherever the reads break are corruption, unlike a valid character split
  // in two.
  auto garbled = run({.invalid_utf8 = true}, {"boot counter show"});
  ASSERT_FALSE(garbled);
  EXPECT_EQ(garbled.error().to_string(), "Data Corruption Detected on Telnet Response");

  // A server that echoes the command and then says nothing: the reply limit passing
  // is no end of the connection.
  {
    const testing::ShortIcliLimits limits({.reply = 200ms});
    auto silent = run({.mute_after_echo = true}, {"show version"});
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.error().to_string(),
              "icli input failure: \"no reply from the switch application for 0.2 s\"");
  }

  const testing::ClosedPort closed;
  icli_access::CaptureSettings settings;
  settings.port = closed.port();
  // Calls capture directly because run() would replace the closed port with that of a live server.
  auto refused = icli_access::capture("127.0.0.1", {"x"}, settings);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "Unable to connect to server at \"127.0.0.1\"");
}

}  // namespace
}  // namespace quarvel
