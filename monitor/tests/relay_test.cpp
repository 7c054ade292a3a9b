/*
 * Checks the relay that turns the switch's syslog datagrams into log entries tagged SWITCHCORE.
 * Most tests hand datagrams straight to the relay and read the entries back from the temporary
 * root, with applied rows and the model file steering the rewriting and filtering. The
 * spanning-tree test moves a clock by hand instead of waiting. The last test runs the receive loop
 * in a thread on a real socket and ends it through an event descriptor.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "areas/port.hpp"
#include "daemon/repeat_limiter.hpp"
#include "monitor_fixture.hpp"
#include "relay/syslog_relay.hpp"

namespace quarvel::testing {
namespace {

using namespace std::chrono_literals;
using monitor::SyslogRelay;

// An applied spanning-tree row in which only the enable switch varies.
STPConfig stp(bool enable) {
  STPConfig row;
  row.enable = enable;
  row.version = "RSTP";
  return row;
}

// The relay with a hand-moved clock for the spanning-tree re-read.
class RelayTest : public ::testing::Test {
 protected:
  // The clock function reads the fixture's member on each call, so a test can advance the time
  // after the relay is built. The relay must not outlive the fixture for the same reason.
  SyslogRelay make_relay() {
    return SyslogRelay(repeats, {.stp_refresh = 5s, .now = [this] { return now; }});
  }
  // The entries the relay wrote under "SWITCHCORE", without the tag.
  std::vector<std::string> relayed() const {
    std::vector<std::string> out;
    for (const auto& e : m.root.switch_log_entries()) {
      // The tag and its space are 11 characters, so what is left is the relayed text, including
      // any leading space.
      if (e.starts_with("SWITCHCORE ")) out.push_back(e.substr(11));
    }
    return out;
  }

  MonitorRoot m{"ZP6-14-600-AC"};
  monitor::RepeatLimiter repeats;
  std::chrono::steady_clock::time_point now{};
};

TEST_F(RelayTest, CutsAtTheLastMarkerAndRewritesPortNames) {
  // Gives port 14 the SFP number 2, which is how "10GigabitEthernet 1/2" becomes "Port 14". No row
  // is applied with SFP number 1, so "1/1" stays as it came.
  PortConfig sfp = port::new_config(14);
  sfp.sfp_no = 2;
  m.add_applied(sfp);
  SyslogRelay relay = make_relay();
  struct Case {
    std::string_view model, datagram, line;
  };
  // The model decides which name is rewritten: plain GigabitEthernet on the ZP6 model,
  // 2.5GigabitEthernet on the ZP8 one. The number with eleven digits doesn't fit a 32-bit integer
  // and must pass through unchanged.
  const Case cases[] = {
      {"ZP6-14-600-AC",
       "<13>x [SMBStaX] Interface GigabitEthernet 1/3 link up, Interface GigabitEthernet 1/3",
       " Port 3 link up, Port 3"},
      {"ZP6-14-600-AC", "no marker at all", "no marker at all"},
      {"ZP6-14-600-AC", "a[SMBStaX]b[SMBStaX] second", " second"},
      {"ZP6-14-600-AC", "ends with marker [SMBStaX]", ""},
      // Only the first name's number is rewritten; a longer number is another port.
      {"ZP6-14-600-AC", "Interface GigabitEthernet 1/1 and Interface GigabitEthernet 1/12",
       "Port 1 and Interface GigabitEthernet 1/12"},
      {"ZP8-14-600-AC", " Interface GigabitEthernet 1/3 down",
       " Interface GigabitEthernet 1/3 down"},
      {"ZP8-14-600-AC", " Interface 2.5GigabitEthernet 1/3 down", " Port 3 down"},
      {"ZP6-14-600-AC", " Interface 2.5GigabitEthernet 1/3 down",
       " Interface 2.5GigabitEthernet 1/3 down"},
      {"ZP8-14-600-AC", "Interface 10GigabitEthernet 1/2 up", "Port 14 up"},
      {"ZP8-14-600-AC", "Interface 10GigabitEthernet 1/1 up", "Interface 10GigabitEthernet 1/1 up"},
      {"ZP8-14-600-AC", "Interface 10GigabitEthernet 1/99999999999 up",
       "Interface 10GigabitEthernet 1/99999999999 up"},
  };
  for (const auto& c : cases) {
    // One relay serves all cases, so it has to notice a model that changes between datagrams.
    m.root.write_file("/tmp/switch_model", c.model);
    relay.handle_datagram(c.datagram);
  }
  const auto lines = relayed();
  // The datagram that ends with the marker still gives an entry, an empty one, so the counts match
  // and the indexes below line up.
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], cases[i].line) << i;
}

TEST_F(RelayTest, ControlCharactersCannotForgeLogLinesAndLongDatagramsAreCut) {
  SyslogRelay relay = make_relay();
  // The line feed and the escape character must come out as visible text, otherwise the second
  // half would look like an entry of its own.
  relay.handle_datagram("[SMBStaX] up\nJAN 01 00:00:00 APPLY forged\x1b[2J");
  // 250 bytes go in and 200 are kept: the 195 letters a and the five b, with nothing from the
  // first X on.
  relay.handle_datagram(std::string(195, 'a') + "bbbbbXXXXX" + std::string(45, 'c'));
  // Cut inside a two-byte character at the limit: the valid part is kept.
  relay.handle_datagram(std::string(199, 'd') + "\xc3\xa9");
  const auto log = m.root.switch_log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(relayed()[0], " up\\nJAN 01 00:00:00 APPLY forged\\x1b[2J");
  EXPECT_EQ(relayed()[1], std::string(195, 'a') + "bbbbb");
  // Byte 200 is the first half of the two-byte character. Alone it is invalid, so it is written as
  // the three-byte replacement character.
  EXPECT_EQ(relayed()[2], std::string(199, 'd') + "\xef\xbf\xbd");
}

TEST_F(RelayTest, SpanningTreeLinesFollowTheSwitchReadEveryFiveSeconds) {
  // With spanning tree off, a line holding the phrase anywhere is dropped, and other lines still
  // pass.
  m.add_applied(stp(false));
  SyslogRelay relay = make_relay();
  relay.handle_datagram("port 3 new STP state forwarding");
  relay.handle_datagram("new STP state");
  relay.handle_datagram("other line");

  m.add_applied(stp(true));
  // At 4 s the relay still uses its earlier answer, off, and drops the line. At exactly 5 s the
  // re-read is due, so only the last of the two lines is logged.
  now += 4s;
  relay.handle_datagram("new STP state");  // not read again yet
  now += 1s;
  relay.handle_datagram("new STP state");  // read again: on
  EXPECT_EQ(relayed(), (std::vector<std::string>{"other line", "new STP state"}));
}

TEST_F(RelayTest, WithoutASpanningTreeRowItsLinesAreLogged) {
  SyslogRelay relay = make_relay();
  // Only a row that says off silences these lines; having no row at all does not.
  relay.handle_datagram("new STP state");
  EXPECT_EQ(relayed(), std::vector<std::string>{"new STP state"});
}

TEST_F(RelayTest, UnreadableModelIsLoggedOnceAndReadAsTheOlderModel) {
  m.root.remove("/tmp/switch_model");  // and no partition: the model cannot be read
  SyslogRelay relay = make_relay();
  for (int i = 0; i < 3; ++i) relay.handle_datagram(" Interface GigabitEthernet 1/4 up");
  // All three datagrams need the model, but the failure is reported once while each line is still
  // rewritten.
  EXPECT_EQ(m.log_count("PORT-UTILS unable to parse model type, defaulting to 1G"), 1);
  EXPECT_EQ(relayed(), std::vector<std::string>(3, " Port 4 up"));
}

// The relay on a real loopback socket: datagrams in, until the stop descriptor fires.
TEST_F(RelayTest, ReceivesOnItsPortUntilStopped) {
  // Port 0 lets the system choose a free port, which getsockname then reveals, so the test can't
  // collide with a running relay.
  auto bound = monitor::bind_relay_socket(0);
  ASSERT_TRUE(bound) << bound.error();
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(*bound, reinterpret_cast<sockaddr*>(&address), &length), 0);
  EXPECT_EQ(address.sin_addr.s_addr, htonl(INADDR_LOOPBACK));

  // A second bind of the same port fails with the system's description.
  const auto taken = monitor::bind_relay_socket(ntohs(address.sin_port));
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "Address already in use");

  const int stop = ::eventfd(0, EFD_CLOEXEC);
  // Starts as an error, so the final check passes only if the loop really returned success.
  std::expected<void, std::string> result = std::unexpected("not run");
  std::thread relay_thread([&] {
    SyslogRelay relay(repeats);
    result = relay.run(*bound, stop);
  });
  const int sender = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  for (const std::string_view datagram : {"<13>[SMBStaX] first\r\nline", "<13>[SMBStaX] second"}) {
    ASSERT_EQ(::sendto(sender, datagram.data(), datagram.size(), 0,
                       reinterpret_cast<const sockaddr*>(&address), sizeof address),
              static_cast<ssize_t>(datagram.size()));
  }
  // The thread receives in its own time, so the test waits for both entries before comparing them.
  ASSERT_TRUE(eventually([&] { return relayed().size() == 2; }));
  EXPECT_EQ(relayed(), (std::vector<std::string>{" first\\r\\nline", " second"}));

  // An eventfd takes an 8-byte count, and a nonzero one makes it readable, which ends the loop.
  // The result is read only after the join, when the thread can no longer write it.
  const std::uint64_t one = 1;
  ASSERT_EQ(::write(stop, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  relay_thread.join();
  EXPECT_TRUE(result.has_value());
  ::close(sender);
  ::close(stop);
  ::close(*bound);
}

}  // namespace
}  // namespace quarvel::testing
