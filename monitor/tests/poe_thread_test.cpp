#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "areas/port.hpp"
#include "areas/service_flags.hpp"
#include "fake_switch/fake_switch.hpp"
#include "monitor_fixture.hpp"
#include "threads/poe_thread.hpp"

namespace quarvel::testing {
namespace {

using monitor::PortActionMap;
using monitor::WatchdogAction;
using Lines = std::vector<std::string>;

// The PoE thread's body against the simulator; each pass's batch is read back from the
// simulator's transcript before the next pass runs.
class PoeThreadTest : public ::testing::Test {
 protected:
  void SetUp() override { set_modes({}); }

  void set_modes(const std::vector<std::pair<int, std::string>>& modes) {
    for (const auto& [port, mode] : modes) {
      PortConfig row = port::new_config(port);
      row.poe = mode;
      m.add_applied(row);
    }
  }

  void start() {
    h.start(monitor::poe_thread::spec(channel, std::make_shared<monitor::ShedPorts>()));
  }

  // Runs one pass with `actions` waiting and returns the lines it sent.
  Lines pass(const PortActionMap& actions, std::size_t expected) {
    if (!actions.empty()) channel->send(actions, {});
    const std::size_t before = sw.lines().size();
    h.body->pass();
    EXPECT_TRUE(sw.wait_for_lines(before + expected));
    const Lines all = sw.lines();
    return Lines(all.begin() + static_cast<long>(before), all.end());
  }

  Lines off_lines(int from, int to) {
    Lines lines;
    for (int p = from; p <= to; ++p) {
      lines.push_back("set poe leds off " + std::to_string(p));
      lines.push_back("set poe mosfets off " + std::to_string(p));
    }
    return lines;
  }

  static Lines link(int port, bool shut) {
    return {"conf t", "int 2.5GigabitEthernet 1/" + std::to_string(port),
            shut ? "shutdown" : "no shutdown", "end"};
  }

  static Lines join(std::initializer_list<Lines> parts) {
    Lines out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  }

  MonitorRoot m;
  fake_switch::FakeSwitch sw;
  std::shared_ptr<monitor::ActionChannel> channel = std::make_shared<monitor::ActionChannel>();
  BodyHarness h;
};

TEST_F(PoeThreadTest, ModeChangesAreStaggeredAndHighPowerPortsBlinkFirst) {
  set_modes({{1, "48V"}, {2, "48V"}, {3, "24vh"}, {5, "48VH"}});
  start();
  struct Pass {
    Lines lines;
  };
  const std::vector<Pass> passes = {
      {join({{"set poe leds 48V 1", "set poe mosfets 48V 1"}, off_lines(4, 4), off_lines(6, 12)})},
      {{"set poe leds 48V 2", "set poe mosfets 48V 2"}},
      {{"set poe leds 24V 3", "set poe mosfets 24V 3"}},  // "24VH" in any case is 24 V
      {{"set poe leds 48VH 5"}},
      {{"set poe leds off 5"}},
      {{"set poe leds 48VH 5"}},
      {{"set poe leds off 5"}},
      {{"set poe leds 48VH 5", "set poe mosfets 48VH 5"}},
      {{}},
  };
  for (std::size_t i = 0; i < passes.size(); ++i) {
    EXPECT_EQ(pass({}, passes[i].lines.size()), passes[i].lines) << "pass " << i + 1;
  }
  const auto state = sw.snapshot();
  EXPECT_EQ(state.ports[2].poe, "24V");
  EXPECT_EQ(state.ports[4].poe, "48VH");
  EXPECT_EQ(state.ports[4].led, "48VH");
}

TEST_F(PoeThreadTest, ActionsPassByPass) {
  set_modes({{1, "48V"}, {2, "OFF"}});
  start();
  pass({}, 24);  // every port gets its mode lines once
  struct Pass {
    PortActionMap actions;
    Lines lines;
  };
  const std::vector<Pass> passes = {
      // On-demand power bounce on a powered port and on a port that is off.
      {{{1, kNone}, {2, kNone}}, {}},
      {{{1, kDisablePower}, {2, kDisablePower}}, {"set poe mosfets off 1"}},
      {{{1, kDisablePower}, {2, kDisablePower}}, {}},
      {{{1, kNone}, {2, kNone}}, {"set poe mosfets 48V 1", "set poe mosfets off 2"}},
      // Bounce Power named twice: off, then back; a third time: nothing.
      {{{1, kBouncePower}}, {"set poe mosfets off 1"}},
      {{{1, kBouncePower}}, {"set poe mosfets 48V 1"}},
      {{{1, kBouncePower}}, {}},
      {{{1, kNone}}, {}},
      // A watchdog bounce given back by Enable Power (the cut is ended whatever made it).
      {{{1, kBouncePower}}, {"set poe mosfets off 1"}},
      {{}, {}},
      {{{1, kEnablePower}}, {"set poe mosfets 48V 1"}},
      // Scheduled bounce: Disable Power, later Enable Power, and again.
      {{{1, kDisablePower}}, {"set poe mosfets off 1"}},
      {{{1, kEnablePower}}, {"set poe mosfets 48V 1"}},
      {{{1, kDisablePower}}, {"set poe mosfets off 1"}},
      {{{1, kEnablePower}}, {"set poe mosfets 48V 1"}},
      // Link disable and its end.
      {{{2, kDisableLink}}, link(2, true)},
      {{{2, kEnablePower}}, link(2, false)},
  };
  for (std::size_t i = 0; i < passes.size(); ++i) {
    EXPECT_EQ(pass(passes[i].actions, passes[i].lines.size()), passes[i].lines) << "pass " << i + 1;
  }
  EXPECT_FALSE(sw.snapshot().ports[1].shutdown);
}

TEST_F(PoeThreadTest, LinkActionComesBeforeThePendingModeLinesOfThePass) {
  set_modes({{1, "48V"}, {2, "48V"}});
  start();
  pass({}, 22);
  EXPECT_EQ(pass({{2, kDisableLink}}, 6),
            join({link(2, true), {"set poe leds 48V 2", "set poe mosfets 48V 2"}}));
  EXPECT_TRUE(sw.snapshot().ports[1].shutdown);
}

TEST_F(PoeThreadTest, AFailedBatchIsSentAgainOnTheNextPass) {
  set_modes({{1, "48V"}, {2, "48V"}});
  start();
  sw.remove_socket();
  h.body->pass();  // the first batch cannot be delivered
  EXPECT_TRUE(sw.lines().empty());
  sw.accept_connections();
  const Lines second = pass({}, 24);
  EXPECT_EQ(second, join({{"set poe leds 48V 1", "set poe mosfets 48V 1"},
                          off_lines(3, 12),
                          {"set poe leds 48V 2", "set poe mosfets 48V 2"}}));
  EXPECT_EQ(pass({}, 0), Lines{});
}

TEST_F(PoeThreadTest, AStopOrTheServiceGoingOffGivesBackWhatActionsCut) {
  set_modes({{1, "48V"}, {3, "24V"}});
  start();
  pass({}, 22);
  pass({}, 2);
  pass({{1, kBouncePower}, {3, kDisableLink}}, 5);
  EXPECT_EQ(sw.snapshot().ports[0].poe, "OFF");

  // Switching the service off ends the cuts once; its passes send nothing and drain maps.
  ASSERT_TRUE(service_flags::set_service(*m.db, "poe", false).has_value());
  EXPECT_EQ(pass({{1, kBouncePower}}, 5), join({{"set poe mosfets 48V 1"}, link(3, false)}));
  EXPECT_EQ(pass({{1, kDisablePower}}, 0), Lines{});
  EXPECT_FALSE(channel->try_receive().has_value());

  // Back on: nothing is re-driven; a stop gives back a cut still in effect.
  ASSERT_TRUE(service_flags::set_service(*m.db, "poe", true).has_value());
  EXPECT_EQ(pass({}, 0), Lines{});
  EXPECT_EQ(pass({{1, kDisablePower}}, 1), Lines{"set poe mosfets off 1"});
  const std::size_t before = sw.lines().size();
  h.stop_body();
  ASSERT_TRUE(sw.wait_for_lines(before + 1));
  EXPECT_EQ(sw.lines().back(), "set poe mosfets 48V 1");
  EXPECT_EQ(sw.snapshot().ports[0].poe, "48V");
}

TEST(PortActions, TextsAndTheChannelBound) {
  EXPECT_EQ(monitor::parse_action("BOUNCE LINK"), WatchdogAction::BounceLink);
  EXPECT_EQ(monitor::parse_action("bounce link"), WatchdogAction::None);
  EXPECT_EQ(monitor::display_name(WatchdogAction::DisablePower), "Disable Power");
  for (auto [mode, word] : std::vector<std::pair<std::string, std::string>>{
           {"48VH", "48VH"}, {"24vH", "24V"}, {"48v", "off"}, {"48V 1\nreload cold", "off"}}) {
    EXPECT_EQ(monitor::poe_output_word(mode), word) << mode;
  }

  monitor::ActionChannel channel;
  std::stop_source stop;
  EXPECT_EQ(channel.send({{1, kNone}}, stop.get_token()), monitor::ActionChannel::Sent::Delivered);
  EXPECT_EQ(channel.send({{2, kNone}}, stop.get_token()), monitor::ActionChannel::Sent::Delivered);
  stop.request_stop();  // a third send would wait: the stop ends the wait
  EXPECT_EQ(channel.send({{3, kNone}}, stop.get_token()), monitor::ActionChannel::Sent::Stopped);
  EXPECT_EQ(channel.try_receive(), (PortActionMap{{1, kNone}}));
  channel.close_receiver();
  EXPECT_EQ(channel.send({}, std::stop_source().get_token()),
            monitor::ActionChannel::Sent::ReceiverGone);
}

}  // namespace
}  // namespace quarvel::testing
