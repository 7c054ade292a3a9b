#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "areas/port.hpp"
#include "build_paths.h"
#include "daemon_process.hpp"
#include "fake_switch/fake_switch.hpp"
#include "monitor_fixture.hpp"

namespace quarvel::testing {
namespace {

using namespace std::chrono_literals;

// The daemon program in the test's root; stderr to "/tmp/daemon.err" of the root.
// After a stop signal its threads get 800 ms; a sanitizer build on a busy machine then
// takes a while more to exit, hence the bound of the waits for its end.
constexpr auto kExitBound = std::chrono::seconds(5);

class Daemon : public DaemonProcess {
 public:
  explicit Daemon(const TempRoot& root) : DaemonProcess(root, QUARVEL_PROGRAM) {}
  Daemon(const TempRoot& root, std::uint16_t port) : DaemonProcess(root, QUARVEL_PROGRAM, port) {}
};

TEST(Daemon, RelaysAndRunsItsThreadsThenEndsOnSigterm) {
  MonitorRoot m;
  fake_switch::FakeSwitch sw;
  m.root.write_file("/tmp/boot-applied", "");
  Daemon daemon(m.root);
  const std::uint16_t port = daemon.port();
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
  EXPECT_EQ(daemon.wait_exit(kExitBound), 0);
  EXPECT_EQ(m.log_count("QUARVEL-STATS Stopping Stats Thread"), 1);
}

bool received(const fake_switch::SwitchState& s, std::string_view line) {
  for (const auto& l : s.lines()) {
    if (l == line) return true;
  }
  return false;
}

long count_of(const fake_switch::SwitchState& s, std::string_view line) {
  const auto lines = s.lines();
  return std::count(lines.begin(), lines.end(), line);
}

// Port 3 shed for a low input voltage stays off across a restart of the daemon, until the
// voltage is back.
TEST(Daemon, ARestartPowersNoPortShedBeforeIt) {
  MonitorRoot m("ZP8-14-600-DC");
  fake_switch::FakeSwitch sw([] {
    fake_switch::Options options;
    options.model_kind = 2;
    return options;
  }());
  const auto input = [&](const char* volts) {
    sw.update([&](fake_switch::SwitchState& s) {
      s.device.dcdc = {{"DCDC_Input_Voltage", volts},
                       {"DCDC_Output_Voltage", "52.0"},
                       {"DCDC_Output_Current", "0.77"}};
    });
  };
  input("40.0");
  PortConfig port = port::new_config(3);
  port.poe = "48VH";
  port.shutdown_voltage = 44;
  port.restart_voltage = 48;
  m.add_applied(port);
  m.root.write_file("/tmp/boot-applied", "");
  {
    Daemon daemon(m.root);
    ASSERT_TRUE(
        sw.wait_for([](const auto& s) { return received(s, "set poe mosfets off 3"); }, 60s));
    ASSERT_EQ(::kill(daemon.pid(), SIGTERM), 0);
    EXPECT_EQ(daemon.wait_exit(kExitBound), 0);
  }
  sw.update([](fake_switch::SwitchState& s) { s.transcript.clear(); });

  Daemon daemon(m.root);
  // The PoE thread brings port 3 to its mode: after two blinks the LED line goes out, the
  // output line not; two statistics passes later it has had its chance.
  ASSERT_TRUE(
      sw.wait_for([](const auto& s) { return count_of(s, "set poe leds 48VH 3") >= 3; }, 60s));
  const long polls = count_of(sw.snapshot(), "get device status");
  ASSERT_TRUE(sw.wait_for(
      [&](const auto& s) { return count_of(s, "get device status") >= polls + 2; }, 20s));
  EXPECT_FALSE(received(sw.snapshot(), "set poe mosfets 48VH 3"));

  // The voltage back: the power thread of the new run gives the port back.
  input("48.5");
  EXPECT_TRUE(
      sw.wait_for([](const auto& s) { return received(s, "set poe mosfets 48VH 3"); }, 60s));
}

TEST(Daemon, EndsOnSigtermWhileWaitingForTheBootApply) {
  MonitorRoot m;
  Daemon daemon(m.root);
  ASSERT_TRUE(eventually([&] { return m.log_count("QUARVEL-PROCS Waiting for boot-apply") == 1; }));
  ASSERT_EQ(::kill(daemon.pid(), SIGTERM), 0);
  EXPECT_EQ(daemon.wait_exit(kExitBound), 0);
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
  EXPECT_EQ(daemon.errors(), "Error: Address already in use\n");
  ::close(holder);
}

}  // namespace
}  // namespace quarvel::testing
