#include <gtest/gtest.h>

#include <date/date.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "areas/ping_watchdog.hpp"
#include "areas/port.hpp"
#include "areas/service_flags.hpp"
#include "fake_switch/fake_switch.hpp"
#include "monitor_fixture.hpp"
#include "platform/platform.hpp"
#include "threads/poe_thread.hpp"
#include "threads/watchdog_thread.hpp"
#include "watchdog/schedule.hpp"
#include "watchdog/watchdog_states.hpp"

namespace quarvel::testing {
namespace {

using namespace std::chrono_literals;
using namespace date::literals;
using monitor::PortActionMap;
using monitor::WatchdogAction;

std::chrono::system_clock::time_point at(date::year_month_day day, std::chrono::seconds time) {
  return date::sys_days(day) + time;
}

// Local wall-clock seconds of a date and time (the local time read as if it were UTC).
std::int64_t local(date::year_month_day day, std::chrono::seconds time) {
  return (date::sys_days(day) + time).time_since_epoch().count();
}

class FakeWall final : public platform::Clock {
 public:
  std::chrono::system_clock::time_point now() const override { return at_; }
  std::chrono::system_clock::time_point at_;
};

TEST(NextRun, Schedules) {
  using date::January, date::February, date::March;
  const auto* utc = monitor::zone_named("UTC");
  const auto* new_york = monitor::zone_named("America/New_York");
  ASSERT_NE(utc, nullptr);
  ASSERT_NE(new_york, nullptr);
  const auto saturday = 2026_y / January / 10;  // a Saturday
  struct Case {
    const char* name;
    int hour;
    std::string type, weekday;
    int day, second;
    std::chrono::system_clock::time_point now;
    const date::time_zone* zone;
    std::expected<std::int64_t, std::string> result;
  };
  const std::vector<Case> cases = {
      {"daily, later today", 3, "Daily", "", 0, 0, at(saturday, 2h), utc, local(saturday, 3h)},
      {"daily, passed today", 3, "Daily", "", 0, 20, at(saturday, 4h), utc,
       local(2026_y / January / 11, 3h + 20s)},
      {"weekly", 3, "Weekly", "monday", 0, 0, at(saturday, 4h), utc,
       local(2026_y / January / 12, 3h)},
      {"weekly, bad day", 3, "Weekly", "Funday", 0, 0, at(saturday, 4h), utc,
       std::unexpected("Invalid weekday: Funday")},
      {"monthly", 3, "Monthly", "", 15, 0, at(2026_y / January / 20, 1h), utc,
       local(2026_y / February / 15, 3h)},
      {"monthly on the 31st from 31 January", 3, "Monthly", "", 31, 0,
       at(2026_y / January / 31, 5h), utc,
       std::unexpected("Unable to find matching day_of_month within 31 days")},
      {"monthly on the 31st from 28 February", 3, "Monthly", "", 31, 0,
       at(2026_y / February / 28, 5h), utc, local(2026_y / March / 31, 3h)},
      {"day 0", 3, "Once", "", 0, 0, at(saturday, 1h), utc,
       std::unexpected("Invalid day_of_month: 0")},
      {"unknown type", 3, "Yearly", "", 1, 0, at(saturday, 1h), utc,
       std::unexpected("Unknown schedule type: Yearly")},
      {"hour 24", 24, "Daily", "", 0, 0, at(saturday, 1h), utc,
       std::unexpected("Invalid time setup for hour=24")},
      {"second 60", 3, "Daily", "", 0, 60, at(saturday, 1h), utc,
       std::unexpected("Invalid time setup for hour=3")},
      // 02:00 does not exist in New York on 8 March 2026; the local time there is 00:30.
      {"daylight-saving gap", 2, "Daily", "", 0, 0, at(2026_y / March / 8, 5h + 30min), new_york,
       std::unexpected("Invalid time setup for hour=2")},
      {"local zone", 3, "Daily", "", 0, 0, at(2026_y / March / 9, 5h), new_york,
       local(2026_y / March / 9, 3h)},
  };
  for (const auto& c : cases) {
    const monitor::LocalNow now{c.zone, c.now};
    EXPECT_EQ(monitor::portbounce_utils::next_run(c.hour, c.type, c.weekday, c.day, c.second, now),
              c.result)
        << c.name;
  }
}

TEST(OnDemandBounce, RequestFileNames) {
  using monitor::OnDemandBounce;
  EXPECT_EQ(OnDemandBounce::parse_file_name("ondemand_bounce_power_3"), std::pair(3u, false));
  EXPECT_EQ(OnDemandBounce::parse_file_name("ondemand_bounce_link_+12"), std::pair(12u, true));
  for (const char* name :
       {"ondemand_bounce_power_x1", "ondemand_bounce_reset_3", "ondemand_bounce_power_",
        "ondemand_bounce_power_-2", "ondemand_bounce_link_4294967296", "bounce_power_3"}) {
    EXPECT_FALSE(OnDemandBounce::parse_file_name(name).has_value()) << name;
  }
  EXPECT_EQ(monitor::loggable_host("https://user:pw@cam.example:8443/a@b?x"),
            "https://cam.example:8443/a@b?x");
  EXPECT_EQ(monitor::loggable_host("cam.example"), "cam.example");
}

// The ping-watchdog thread's body with fake clocks; the test takes the map of each pass
// off the channel.
class WatchdogThreadTest : public ::testing::Test {
 protected:
  WatchdogThreadTest() { wall.at_ = at(2026_y / date::January / 10, 2h); }

  void start() {
    h.start(monitor::watchdog_thread::spec(channel, {&mono, &wall, monitor::zone_named("UTC")}));
    ASSERT_EQ(channel->try_receive(), PortActionMap{});  // the two start-up maps
    ASSERT_EQ(channel->try_receive(), PortActionMap{});
  }

  std::optional<PortActionMap> pass() {
    h.body->pass();
    return channel->try_receive();
  }

  PingWatchdogConfig watchdog(int key, int port, std::string host) {
    PingWatchdogConfig row = ping_watchdog::new_config(key);
    row.description = "wd" + std::to_string(key);
    row.port = port;
    row.hostname = std::move(host);
    return row;
  }

  PortBounceConfig bounce(int key, int port, std::string type, int hour, int cut) {
    PortBounceConfig row;
    row.conf_mark_no = key;
    row.port = port;
    row.enable = true;
    row.description = "b" + std::to_string(key);
    row.schedule_type = std::move(type);
    row.hour = hour;
    row.cut_power_for = cut;
    row.weekday = "Monday";
    row.day_of_the_month = 10;
    return row;
  }

  MonitorRoot m;
  std::shared_ptr<monitor::ActionChannel> channel = std::make_shared<monitor::ActionChannel>();
  ManualClock mono;
  FakeWall wall;
  BodyHarness h;
};

TEST_F(WatchdogThreadTest, FailuresFireTheActionAndTheBounceIsGivenBackAfterItsCut) {
  m.root.add_stub("ping", "", 1);
  PingWatchdogConfig row = watchdog(1, 4, "10.0.0.9");  // 300 s delay and interval, 3, 60 s
  m.add_applied(row);
  start();
  struct Pass {
    std::chrono::seconds advance;
    PortActionMap map;
    std::size_t probes;
  };
  const std::vector<Pass> passes = {
      {0s, {}, 0},
      {600s, {}, 0},
      {1s, {}, 1},
      {300s, {}, 1},
      {1s, {}, 2},
      {301s, {}, 3},
      {301s, {{4, kBouncePower}}, 4},
      {59s, {}, 4},
      {1s, {{4, kEnablePower}}, 4},  // the cut ends 60 s later
      {1s, {}, 4},
  };
  for (std::size_t i = 0; i < passes.size(); ++i) {
    mono.advance(passes[i].advance);
    EXPECT_EQ(pass(), passes[i].map) << "pass " << i + 1;
    EXPECT_EQ(m.root.stub_calls("ping").size(), passes[i].probes) << "pass " << i + 1;
  }
  EXPECT_EQ(m.root.stub_calls("ping")[0].args,
            (std::vector<std::string>{"-c", "3", "-W", "1", "--", "10.0.0.9"}));
  EXPECT_EQ(m.log_count("PINGWATCHDOG Watchdog 'wd1' failure checking 10.0.0.9, watchdog "
                        "triggered on port 4, action is Bounce Power"),
            1);
}

TEST_F(WatchdogThreadTest, HostsReachTheirProbeOnlyAfterTheirCheck) {
  m.root.add_stub("ping", "", 1);
  m.root.add_stub("wget", "", 1);
  const std::vector<PingWatchdogConfig> rows = {
      watchdog(1, 1, "10.0.0.9"), watchdog(2, 2, "cam.local"),
      watchdog(3, 0, "http://admin:secret@cam.local/ok"), watchdog(4, 4, "-O/tmp/owned")};
  for (PingWatchdogConfig row : rows) {
    row.startup_delay = 0;
    row.ping_interval = 1;
    row.failure_threshold = 0;
    row.action = "BOUNCE LINK";
    m.add_applied(row);
  }
  start();
  pass();
  mono.advance(2s);
  EXPECT_EQ(pass(),
            (PortActionMap{{1, WatchdogAction::BounceLink}, {2, WatchdogAction::BounceLink}}));
  mono.advance(2s);
  pass();
  const auto wget = m.root.stub_calls("wget");
  ASSERT_EQ(wget.size(), 4u);
  EXPECT_EQ(wget[0].args, (std::vector<std::string>{"-T", "1", "-t", "1", "-O",
                                                    m.root.path("/dev/null"), "--", "cam.local"}));
  EXPECT_EQ(wget[1].args.back(), "http://admin:secret@cam.local/ok");
  EXPECT_EQ(m.root.stub_calls("ping").size(), 2u);
  EXPECT_EQ(m.log_count("PINGWATCHDOG Watchdog 'wd3' failure checking http://cam.local/ok"), 2);
  EXPECT_EQ(m.log_count("PINGWATCHDOG Watchdog 'wd4': the host is not a host name, an address or "
                        "an http(s) URL; not checked"),
            1);
  for (const auto& line : m.root.switch_log()) EXPECT_EQ(line.find("secret"), std::string::npos);
}

// Addresses are pinged (IPv6 ones with "-6"); names and URLs are fetched. Here every host
// answers ping and none answers wget, so only the fetched ones fire.
TEST_F(WatchdogThreadTest, EachKindOfHostReachesItsProbe) {
  m.root.add_stub("ping");
  m.root.add_stub("wget", "", 4);
  using Args = std::vector<std::string>;
  const auto ping4 = [](std::string host) { return Args{"-c", "3", "-W", "1", "--", host}; };
  const auto ping6 = [](std::string host) { return Args{"-6", "-c", "3", "-W", "1", "--", host}; };
  const auto fetch = [this](std::string host) {
    return Args{"-T", "1", "-t", "1", "-O", m.root.path("/dev/null"), "--", host};
  };
  struct Case {
    std::string host;
    const char* program;
    Args args;
  };
  const std::vector<Case> cases = {
      {"10.0.0.9", "ping", ping4("10.0.0.9")},
      {"::1", "ping", ping6("::1")},
      {"fd00:0:0:5::7", "ping", ping6("fd00:0:0:5::7")},
      {"::ffff:192.0.2.1", "ping", ping6("::ffff:192.0.2.1")},
      {"cam.local", "wget", fetch("cam.local")},
      {"http://[fd00::7]:8080/ok", "wget", fetch("http://[fd00::7]:8080/ok")},
      {"10.1", "wget", fetch("10.1")},  // not a dotted address
      {"1:2", "wget", fetch("1:2")},    // not an IPv6 address either
  };
  std::map<std::string, std::vector<Args>> expected;
  PortActionMap fired;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const int port = static_cast<int>(i) + 1;
    PingWatchdogConfig row = watchdog(port, port, cases[i].host);
    row.startup_delay = 0;
    row.ping_interval = 1;
    row.failure_threshold = 0;
    m.add_applied(row);
    expected[cases[i].program].push_back(cases[i].args);
    if (std::string(cases[i].program) == "wget") fired[port] = kBouncePower;
  }
  start();
  pass();
  mono.advance(2s);
  EXPECT_EQ(pass(), fired);
  for (const auto& [program, calls] : expected) {
    std::vector<Args> got;
    for (const auto& call : m.root.stub_calls(program)) got.push_back(call.args);
    EXPECT_EQ(got, calls) << program;
  }
}

TEST_F(WatchdogThreadTest, ACutEndsWhenItsWatchdogIsEditedOrTheServiceGoesOff) {
  m.root.add_stub("ping", "", 1);
  PingWatchdogConfig row = watchdog(1, 3, "10.0.0.9");
  row.startup_delay = 0;
  row.ping_interval = 1;
  row.failure_threshold = 0;
  m.add_applied(row);
  start();
  pass();
  mono.advance(2s);
  EXPECT_EQ(pass(), (PortActionMap{{3, kBouncePower}}));
  row.enable = false;  // a committed edit: a new row
  m.add_applied(row);
  EXPECT_EQ(pass(), (PortActionMap{{3, kEnablePower}}));
  EXPECT_EQ(pass(), PortActionMap{});

  row.enable = true;
  m.add_applied(row);
  pass();
  mono.advance(2s);
  EXPECT_EQ(pass(), (PortActionMap{{3, kBouncePower}}));
  ASSERT_TRUE(service_flags::set_service(*m.db, "watchdog", false).has_value());
  EXPECT_EQ(pass(), (PortActionMap{{3, kEnablePower}}));
  EXPECT_EQ(pass(), std::nullopt);  // off, nothing pending: no map at all
}

TEST_F(WatchdogThreadTest, SchedulesPassByPass) {
  using date::January;
  m.add_applied(bounce(1, 5, "Daily", 3, 20));
  m.add_applied(bounce(2, 6, "Weekly", 3, 20));  // Mondays
  m.add_applied(bounce(3, 8, "Daily", 3, 90));   // cut for 59 s instead
  start();
  const auto saturday = 2026_y / January / 10;
  struct Pass {
    std::chrono::system_clock::time_point when;
    PortActionMap map;
  };
  const std::vector<Pass> passes = {
      {at(saturday, 2h + 59min + 50s), {}},
      {at(saturday, 3h), {}},
      {at(saturday, 3h + 1s), {{5, kDisablePower}, {8, kDisablePower}}},
      {at(saturday, 3h + 20s), {}},
      {at(saturday, 3h + 21s), {{5, kEnablePower}}},
      {at(saturday, 3h + 22s), {}},
      {at(saturday, 3h + 59s), {}},
      {at(saturday, 3h + 1min), {{8, kEnablePower}}},
      {at(saturday, 3h + 1min + 1s), {}},  // the next run is computed a pass after the end
      {at(2026_y / January / 11, 3h + 1s), {{5, kDisablePower}, {8, kDisablePower}}},
      {at(2026_y / January / 11, 3h + 21s), {{5, kEnablePower}}},
      {at(2026_y / January / 11, 3h + 1min), {{8, kEnablePower}}},
      {at(2026_y / January / 12, 2h), {}},
      {at(2026_y / January / 12, 3h + 1s),
       {{5, kDisablePower}, {6, kDisablePower}, {8, kDisablePower}}},
  };
  for (std::size_t i = 0; i < passes.size(); ++i) {
    wall.at_ = passes[i].when;
    EXPECT_EQ(pass(), passes[i].map) << "pass " << i + 1;
  }
  EXPECT_EQ(m.log_count("PINGWATCHDOG 'b1' bounce triggered"), 3);
  EXPECT_EQ(m.log_count("PINGWATCHDOG 'b1' bounce completed"), 2);
  EXPECT_EQ(m.log_count("PINGWATCHDOG 'b3' asks to cut power for 90s; a scheduled bounce cuts for "
                        "0 to 59s, so it cuts for 59s"),
            1);
}

TEST_F(WatchdogThreadTest, AMonthWithoutTheDayIsLoggedOnceAndARunningCutEndsWithItsRow) {
  using date::January, date::February, date::March;
  PortBounceConfig row = bounce(1, 7, "Monthly", 3, 10);
  row.day_of_the_month = 31;
  m.add_applied(row);
  m.add_applied(bounce(2, 9, "Daily", 3, 30));
  wall.at_ = at(2026_y / January / 31, 5h);
  start();
  for (auto day : {2026_y / January / 31, 2026_y / February / 1, 2026_y / February / 27}) {
    wall.at_ = at(day, 5h);
    pass();
  }
  EXPECT_EQ(m.log_count("PINGWATCHDOG when testing portbounce b1, got error: Unable to find "
                        "matching day_of_month within 31 days"),
            1);
  wall.at_ = at(2026_y / February / 28, 5h);
  EXPECT_EQ(pass(), PortActionMap{});
  wall.at_ = at(2026_y / March / 1, 3h + 1s);
  EXPECT_EQ(pass(), (PortActionMap{{9, kDisablePower}}));
  // The daily bounce's row changes during its cut: the port is given back at once.
  PortBounceConfig edited = bounce(2, 9, "Daily", 4, 30);
  m.add_applied(edited);
  EXPECT_EQ(pass(), (PortActionMap{{9, kEnablePower}}));
  wall.at_ = at(2026_y / March / 31, 3h + 1s);
  EXPECT_EQ(pass(), (PortActionMap{{7, kDisablePower}, {9, kDisablePower}}));
}

TEST_F(WatchdogThreadTest, AOnceBounceDoesNotRunAgainAfterARestart) {
  using date::January, date::February;
  m.add_applied(bounce(1, 2, "Once", 3, 5));  // day 10
  start();
  pass();
  wall.at_ = at(2026_y / January / 10, 3h + 1s);
  EXPECT_EQ(pass(), (PortActionMap{{2, kDisablePower}}));
  EXPECT_TRUE(m.root.exists("/switch/portbounce_once_done"));

  // The daemon stops during the cut (the PoE thread gives the port back) and starts again.
  h.body.reset();
  channel = std::make_shared<monitor::ActionChannel>();
  start();
  for (auto when : {at(2026_y / January / 10, 3h + 10s), at(2026_y / February / 9, 23h),
                    at(2026_y / February / 10, 3h + 1s), at(2026_y / February / 10, 3h + 10s)}) {
    wall.at_ = when;
    EXPECT_EQ(pass(), PortActionMap{});
  }
}

TEST_F(WatchdogThreadTest, OnDemandRequestFiles) {
  std::filesystem::create_directories(m.root.path("/switch"));
  m.root.write_file("/tmp/ondemand_bounce_link_7", "");
  m.root.write_file("/tmp/ondemand_bounce_power_x1", "");
  m.root.write_file("/tmp/ondemand_bounce_reset_3", "");
  m.root.write_file("/switch/target", "");
  std::filesystem::create_symlink(m.root.path("/switch/target"),
                                  m.root.path("/tmp/ondemand_bounce_power_2"));
  start();
  const std::vector<PortActionMap> maps = {
      {{7, kNone}}, {{7, kDisableLink}}, {{7, kDisableLink}}, {{7, kNone}}, {}};
  for (std::size_t i = 0; i < maps.size(); ++i) {
    EXPECT_EQ(pass(), maps[i]) << "pass " << i + 1;
    if (i == 0) {
      EXPECT_FALSE(m.root.exists("/tmp/ondemand_bounce_link_7"));
    }
  }
  EXPECT_EQ(m.log_count("PINGWATCHDOG On-demand link bounce requested for port 7"), 1);
  for (const char* left : {"/tmp/ondemand_bounce_power_x1", "/tmp/ondemand_bounce_reset_3",
                           "/tmp/ondemand_bounce_power_2"}) {
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(m.root.path(left))))
        << left;
  }

  // With the service off a request is still carried out; a second one for the port waits
  // for nothing and is dropped.
  ASSERT_TRUE(service_flags::set_service(*m.db, "watchdog", false).has_value());
  m.root.write_file("/tmp/ondemand_bounce_power_9", "");
  EXPECT_EQ(pass(), (PortActionMap{{9, kNone}}));
  m.root.write_file("/tmp/ondemand_bounce_power_9", "");
  for (const PortActionMap& map :
       std::vector<PortActionMap>{{{9, kDisablePower}}, {{9, kDisablePower}}, {{9, kNone}}}) {
    EXPECT_EQ(pass(), map);
  }
  EXPECT_EQ(pass(), std::nullopt);
  EXPECT_EQ(m.log_count("PINGWATCHDOG On-demand power bounce requested for port 9"), 1);
}

// Both threads pass by pass over one channel; the switch's transcript shows the result.
TEST_F(WatchdogThreadTest, TheBouncesReachTheSwitchAndTheCutEnds) {
  fake_switch::FakeSwitch sw;
  m.root.add_stub("ping", "", 1);
  PortConfig port1 = port::new_config(1);
  port1.poe = "48V";
  m.add_applied(port1);
  PingWatchdogConfig row = watchdog(1, 1, "10.0.0.9");
  row.startup_delay = 0;
  row.ping_interval = 1;
  row.failure_threshold = 0;
  row.cut_power_for = 5;
  m.add_applied(row);
  start();
  BodyHarness poe;
  poe.start(monitor::poe_thread::spec(channel, std::make_shared<monitor::ShedPorts>()));
  auto both = [&](std::size_t expected) {
    const std::size_t before = sw.lines().size();
    h.body->pass();
    poe.body->pass();
    EXPECT_TRUE(sw.wait_for_lines(before + expected));
    const auto all = sw.lines();
    return std::vector<std::string>(all.begin() + static_cast<long>(before), all.end());
  };
  using Lines = std::vector<std::string>;
  both(24);  // every port's mode lines; the watchdog starts its clock
  m.root.write_file("/tmp/ondemand_bounce_power_1", "");
  EXPECT_EQ(both(0), Lines{});
  EXPECT_EQ(both(1), Lines{"set poe mosfets off 1"});
  EXPECT_EQ(both(0), Lines{});
  EXPECT_EQ(both(1), Lines{"set poe mosfets 48V 1"});
  // The watchdog's bounce: cut at its failure, given back 5 s later; failures during the
  // cut (the device is down) neither give the port back early nor cut it again.
  mono.advance(2s);
  EXPECT_EQ(both(1), Lines{"set poe mosfets off 1"});
  mono.advance(4s);
  EXPECT_EQ(both(0), Lines{});
  mono.advance(1s);
  EXPECT_EQ(both(1), Lines{"set poe mosfets 48V 1"});
  EXPECT_EQ(sw.snapshot().ports[0].poe, "48V");
}

}  // namespace
}  // namespace quarvel::testing
