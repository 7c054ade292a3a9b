/*
 * Runs the switch queries and the streaming session over the ICLI Unix socket below a temporary
 * root. Most tests script replies in a FakeSwitch, send commands and compare both the result and
 * the lines the switch received; two use a bare listener instead, where the exact bytes or a
 * connection reset matter. The fake or the listener must exist before a session is opened, since
 * opening connects to its socket. Streaming tests read a session to its end and compare the items
 * in order, including those that report dropped lines or a failure.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "area_test_db.hpp"
#include "fake_switch/fake_switch.hpp"
#include "status_readers/status_files.hpp"
#include "status_readers/switch_status.hpp"
#include "switch_access/icli_access.hpp"
#include "switch_access/icli_session.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

using fake_switch::FakeSwitch;
using fake_switch::Fault;
using fake_switch::Match;
using fake_switch::Reply;
using icli_access::StreamItem;
using ItemKind = StreamItem::Kind;
using namespace std::chrono_literals;

// The last member is the number of lost lines, which a Dropped item uses; for a line it is 0.
StreamItem line(std::string text) { return {ItemKind::Line, std::move(text), 0}; }

// Returns only when next() gives nothing, so the session has to come to an end: through "exit", a
// closed connection or the short line limit.
std::vector<StreamItem> drain(icli_access::StreamingSession& s) {
  std::vector<StreamItem> out;
  while (auto item = s.next()) out.push_back(*item);
  return out;
}

class WebSwitchQueriesTest : public ::testing::Test {
 protected:
  IcliSession open_session() {
    // An EXPECT is used because the ASSERT macros return without a value, which a function
    // returning a session does not allow.
    auto s = icli_session::open("admin", nullptr);
    EXPECT_TRUE(s.has_value());
    return std::move(*s);
  }
  // A bare listener in place of the switch application; -1 on failure.
  int listen_on_icli_socket() {
    const std::string path = root.path("/var/run/icli.socket");
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // At most one byte less than the array is copied into the zeroed address, so the path keeps
    // its terminating null.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    // A failed socket() also ends up here, because bind refuses the descriptor -1.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
      ::close(fd);
      return -1;
    }
    // The caller owns the descriptor and closes it.
    return fd;
  }

  // As a member of the fixture, the root is there before a test creates its FakeSwitch and
  // outlives it, so the socket path stays valid throughout.
  testing::TempRoot root;
};

TEST_F(WebSwitchQueriesTest, PortDetail) {
  FakeSwitch sw;
  IcliSession session = open_session();
  sw.script(Match::exact("get port detail 3"), "{\"Port\": 3, \"Speed\": \"1G\"}\n");
  // A heading before the JSON is skipped, an array is taken as well as an object, and the negative
  // port number is sent unchanged.
  sw.script(Match::exact("get port detail -1"), "heading\n[1, 2]");
  sw.script(Match::exact("get port detail 4"), "no json here");
  sw.script(Match::exact("get port detail 5"), "{\"a\": 1} trailing");

  auto detail = switch_access::get_port_detail(session, 3);
  ASSERT_TRUE(detail) << detail.error().to_string();
  // The value is parsed and written again, so the spaces of the reply are gone.
  EXPECT_EQ(json::to_text(*detail), R"({"Port":3,"Speed":"1G"})");
  detail = switch_access::get_port_detail(session, -1);
  ASSERT_TRUE(detail) << detail.error().to_string();
  EXPECT_EQ(json::to_text(*detail), "[1,2]");

  detail = switch_access::get_port_detail(session, 4);
  ASSERT_FALSE(detail);
  // The message quotes both the command and the reply, so a log entry is enough to see what the
  // switch said.
  EXPECT_EQ(detail.error().to_string(),
            "ICLI command failed: Could not find JSON start in response:\nget port detail 4\n"
            "no json here");
  // Text before the JSON is skipped, but text after it is an error.
  detail = switch_access::get_port_detail(session, 5);
  ASSERT_FALSE(detail);
  const std::string text = detail.error().to_string();
  EXPECT_TRUE(text.starts_with("Failed to parse port detail JSON: trailing characters")) << text;
  EXPECT_TRUE(text.ends_with("\nResponse: {\"a\": 1} trailing")) << text;
  // The session stays usable.
  EXPECT_TRUE(switch_access::get_port_detail(session, 3));
  // Five calls made five lines: a reply that cannot be used is not asked for again.
  EXPECT_EQ(sw.lines(), (std::vector<std::string>{"get port detail 3", "get port detail -1",
                                                  "get port detail 4", "get port detail 5",
                                                  "get port detail 3"}));
}

TEST_F(WebSwitchQueriesTest, ExecJsonStartsAtTheFirstBracket) {
  FakeSwitch sw;
  IcliSession session = open_session();
  sw.script(Match::exact("both"), "x [1, {\"a\": 2}]");
  auto reply = icli_session::exec_json(session, {"both"});
  ASSERT_TRUE(reply);
  // The cut is at whichever bracket comes first. A search for the brace alone would return {"a":
  // 2}] here.
  EXPECT_EQ(*reply, "[1, {\"a\": 2}]");
}

TEST_F(WebSwitchQueriesTest, ClearPortCounters) {
  FakeSwitch sw;
  // Port 2 is at index 1 of the state's ports.
  sw.update([](fake_switch::SwitchState& s) { s.ports[1].counters = {5, 6, 7, 8}; });
  IcliSession session = open_session();
  ASSERT_TRUE(switch_access::clear_port_counters(session, 2));
  EXPECT_EQ(sw.snapshot().ports[1].counters, (std::vector<std::uint32_t>{0, 0, 0, 0}));
  // Port 0 is not held back on this side; it reaches the switch as written.
  ASSERT_TRUE(switch_access::clear_port_counters(session, 0));
  EXPECT_EQ(sw.lines(),
            (std::vector<std::string>{"clear port counters 2", "clear port counters 0"}));

  // Both steps are needed: closing the session makes the next command connect again, and without
  // the socket that connection fails.
  sw.remove_socket();
  icli_session::close(session);
  auto failed = switch_access::clear_port_counters(session, 2);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().to_string().starts_with("ICLI command failed: "))
      << failed.error().to_string();
}

TEST_F(WebSwitchQueriesTest, ModelInformationAndPortRanges) {
  // No model file has been written yet, so there is no model to report.
  auto missing = switch_access::current_model_info();
  EXPECT_FALSE(missing);

  root.write_file("/tmp/switch_model", testing::kModel8);
  auto info = switch_access::current_model_info();
  ASSERT_TRUE(info);
  EXPECT_EQ(*info, switch_access::info(switch_access::SwitchModel::Port8Dc));
  EXPECT_EQ(bidir_data::port_range_text(info->poe_24v_ports), "1-6");
  EXPECT_EQ(bidir_data::port_range_text(info->poe_48vh_ports), "1-2");
  // The two numbers are the ends of the range, not a list of ports.
  EXPECT_EQ(bidir_data::port_range_text({1, 12}), "1-12");
  EXPECT_EQ(CableDiagnostics{}, (CableDiagnostics{3, 3, 3, 3, "OK", "OK", "OK", "OK", ""}));
}

TEST_F(WebSwitchQueriesTest, StreamingSessionForwardsLinesUntilTheEnd) {
  FakeSwitch sw;
  sw.script(Match::prefix("firmware upgrade"), "Downloading image\n\r\nWriting flash");
  auto session = icli_access::start_streaming_session(
      {"firmware upgrade http://127.0.0.1:1/api/v2/icli_firmware", "exit"}, 10);
  ASSERT_TRUE(session) << session.error().to_string();
  const std::vector<StreamItem> items = drain(*session);
  // Commands come back as "# " lines among the output. A line of "\r\n" is passed on unchanged,
  // and the last scripted line arrives with a line feed although the script has none.
  EXPECT_EQ(items, (std::vector<StreamItem>{
                       line("# firmware upgrade http://127.0.0.1:1/api/v2/icli_firmware\n"),
                       line("Downloading image\n"), line("\r\n"), line("Writing flash\n"),
                       line("# exit\n")}));
  EXPECT_TRUE(session->finished());
  session->join();
}

TEST_F(WebSwitchQueriesTest, StreamingSessionShortLineLimit) {
  FakeSwitch sw;
  // Ten short lines pass, also with longer ones between; the eleventh ends the session.
  sw.script(Match::exact("flood"),
            std::string(5, '\n') + "mid\n" + std::string(5, '\n') + "still\n" + "\nafter\n");
  // There is no "exit" here, so the limit is what ends the session.
  auto session = icli_access::start_streaming_session({"flood"}, 10);
  ASSERT_TRUE(session);
  // Bare line feeds are counted but not passed on. Five before "mid" and five before "still" make
  // ten, as longer lines do not reset the count; the next one is the eleventh, so "after" is not
  // delivered.
  EXPECT_EQ(drain(*session),
            (std::vector<StreamItem>{line("# flood\n"), line("mid\n"), line("still\n")}));
}

TEST_F(WebSwitchQueriesTest, StreamingSessionWritesTheLinesInOneGo) {
  // An empty command list writes a single line feed after the login.
  const int listener = listen_on_icli_socket();
  ASSERT_GE(listener, 0);
  auto peer = std::async(std::launch::async, [listener] {
    const int c = ::accept(listener, nullptr, nullptr);
    std::string got;
    char buf[256];
    // The expected text is 43 bytes: 6 for the user line, 23 for the ACCEPTED line, 13 for the
    // address line and 1 for the single line feed. A stream socket may hand them over in parts,
    // hence the loop.
    while (got.size() < 43) {
      const ssize_t n = ::recv(c, buf, sizeof buf, 0);
      // A closed or failed connection ends the loop with what has arrived, so the comparison below
      // fails instead of the test hanging.
      if (n <= 0) break;
      got.append(buf, static_cast<size_t>(n));
    }
    (void)::send(c, "hello\n", 6, MSG_NOSIGNAL);
    ::close(c);
    return got;
  });
  auto session = icli_access::start_streaming_session({}, 10);
  ASSERT_TRUE(session);
  EXPECT_EQ(drain(*session), std::vector<StreamItem>{line("hello\n")});
  EXPECT_EQ(peer.get(), "admin\nACCEPTED LEVEL=15 ID=0\n0.0.0.0 4242\n\n");
  ::close(listener);
}

// A session that ends on a failure says so, after the lines read before it.
TEST_F(WebSwitchQueriesTest, StreamingSessionReportsAReadFailure) {
  const int listener = listen_on_icli_socket();
  ASSERT_GE(listener, 0);
  // Holds the peer's connection open until the test has received the first line; a reset sent
  // earlier could discard that line before it was read.
  std::promise<void> written;
  auto peer = std::async(std::launch::async, [listener, &written] {
    const int c = ::accept(listener, nullptr, nullptr);
    (void)::send(c, "progress 10%\n", 13, MSG_NOSIGNAL);
    written.get_future().wait();
    // Closing with unread input resets the connection.
    ::close(c);
  });
  auto session = icli_access::start_streaming_session({"firmware upgrade x", "exit"}, 10);
  ASSERT_TRUE(session);
  auto first = session->next();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, line("progress 10%\n"));
  // The failure is the receiver's to report: the reader thread prints nothing.
  ::testing::internal::CaptureStdout();
  // Released only after the capture has begun, so output from the reader thread at the moment of
  // failure would be caught.
  written.set_value();
  const std::vector<StreamItem> rest = drain(*session);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  // The failure is the last item; nothing follows it.
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].kind, ItemKind::Failed);
  // On Linux 104 is ECONNRESET.
  EXPECT_EQ(rest[0].text, "Failed to read from socket: Connection reset by peer (os error 104)");
  peer.get();
  ::close(listener);
}

TEST_F(WebSwitchQueriesTest, StreamingSessionDropsTheOldestLinesWhenFull) {
  FakeSwitch sw;
  std::string many;
  for (int i = 1; i <= 9; ++i) many += "line " + std::to_string(i) + "\n";
  sw.script(Match::exact("chatty"), many);
  auto session = icli_access::start_streaming_session({"chatty", "exit"}, 10, {.max_lines = 3});
  ASSERT_TRUE(session);
  session->join();  // nobody reads meanwhile: the reader never waits
  // The session has 11 lines: two echoed commands and nine of output. Three are kept, so 8 are
  // counted in one Dropped item, which stands where the lost lines were.
  EXPECT_EQ(drain(*session),
            (std::vector<StreamItem>{
                {ItemKind::Dropped, "", 8}, line("line 8\n"), line("line 9\n"), line("# exit\n")}));

  // A byte limit drops as well; a line over it alone still goes through.
  session = icli_access::start_streaming_session({"chatty", "exit"}, 10, {.max_bytes = 8});
  ASSERT_TRUE(session);
  session->join();
  EXPECT_EQ(drain(*session),
            (std::vector<StreamItem>{{ItemKind::Dropped, "", 10}, line("# exit\n")}));
}

TEST_F(WebSwitchQueriesTest, StreamingSessionFailures) {
  // Runs before the FakeSwitch exists, so nothing listens on the socket.
  auto none = icli_access::start_streaming_session({"exit"}, 10);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, IcliAccessError::Kind::CouldntConnect);

  FakeSwitch sw;
  // A line feed inside a command would reach the switch as two commands, so it is refused as bad
  // input.
  auto control = icli_access::start_streaming_session({"a\nb"}, 10);
  ASSERT_FALSE(control);
  EXPECT_EQ(control.error().kind, IcliAccessError::Kind::DataInputFail);

  // Dropping the receiver ends a session the switch keeps open.
  const auto start = std::chrono::steady_clock::now();
  {
    auto open = icli_access::start_streaming_session({"show spanning-tree"}, 10);
    ASSERT_TRUE(open);
    // Makes sure the command has arrived, so that the session is dropped while the switch is
    // holding it open.
    ASSERT_TRUE(sw.wait_for_lines(1));
  }
  // The destructor has to stop a reader that waits for more output; it may not sit there until the
  // switch says something.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_TRUE(
      sw.wait_for([](const fake_switch::SwitchState& s) { return s.open_connections == 0; }));
}

}  // namespace
}  // namespace quarvel
