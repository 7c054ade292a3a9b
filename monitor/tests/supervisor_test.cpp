/*
 * Checks how worker threads are paused, started, stopped and restarted, first with the pause rule
 * and the log limiter alone, then with a supervisor on its own thread. The supervisor tests follow
 * the workers mainly through the log: they change a flag file or a service switch and poll with
 * eventually() until a line's count reaches the expected total. Two tests leave the supervisor out
 * and run a single worker through start_thread and stop_thread. Counts add up over a whole test,
 * so a restart shows as one more start line.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "areas/service_flags.hpp"
#include "daemon/repeat_limiter.hpp"
#include "fake_switch/fake_switch.hpp"
#include "monitor_fixture.hpp"
#include "supervisor/pause_rule.hpp"
#include "supervisor/supervisor.hpp"
#include "threads/poe_thread.hpp"
#include "threads/stats_thread.hpp"

namespace quarvel::testing {
namespace {

using namespace std::chrono_literals;
using monitor::Launch;
using monitor::RepeatLimiter;
using monitor::SupervisorOptions;
using monitor::WorkerSpec;

// The start line is logged at every run, the stop line only when a stop was asked for, so the two
// counts tell a stopped thread from one that ended by itself.
constexpr std::string_view kStatsStart = "QUARVEL-STATS Initializing Quarvel-Stats";
constexpr std::string_view kStatsStop = "QUARVEL-STATS Stopping Stats Thread";

// The counters belong to the caller and carry the rule from one pass to the next. The apply
// counter grows with each skipped pass, stays at 60 while the flag remains, and returns to 0 when
// a pass finds the flag gone.
TEST(PauseRule, SkipsBoundedRunsOfPassesWhileAFlagIsPresent) {
  TempRoot root;
  std::uint32_t apply = 0, upgrade = 0;
  EXPECT_FALSE(switch_access::pause_pass(apply, upgrade));

  root.write_file("/tmp/applying-updates", "flag");
  for (int i = 0; i < 60; ++i) ASSERT_TRUE(switch_access::pause_pass(apply, upgrade)) << i;
  EXPECT_FALSE(switch_access::pause_pass(apply, upgrade));  // 61st pass works
  EXPECT_FALSE(switch_access::pause_pass(apply, upgrade));
  EXPECT_EQ(apply, 60u);

  // Gone for one pass, then back: another 60.
  root.remove("/tmp/applying-updates");
  EXPECT_FALSE(switch_access::pause_pass(apply, upgrade));
  EXPECT_EQ(apply, 0u);
  root.write_file("/tmp/applying-updates", "flag");
  EXPECT_TRUE(switch_access::pause_pass(apply, upgrade));

  // An upgrade keeps pausing after the apply limit, up to its own 300.
  root.write_file("/tmp/upgrade-in-progress", "flag");
  // With the apply counter at its limit, only the upgrade flag can still pause, so its 300 passes
  // are measured alone.
  apply = 60;
  upgrade = 0;
  for (int i = 0; i < 300; ++i) ASSERT_TRUE(switch_access::pause_pass(apply, upgrade)) << i;
  EXPECT_FALSE(switch_access::pause_pass(apply, upgrade));
  EXPECT_EQ(upgrade, 300u);
}

TEST(PauseRule, OnlyRegularFilesCount) {
  TempRoot root;
  std::uint32_t apply = 0, upgrade = 0;
  root.write_file("/switch/elsewhere", "x");
  // The link leads to a regular file, so a check that followed links would take it for a flag. The
  // directory shows that a matching name is not enough either.
  std::filesystem::create_symlink(root.path("/switch/elsewhere"),
                                  root.path("/tmp/applying-updates"));
  std::filesystem::create_directory(root.path("/tmp/upgrade-in-progress"));
  EXPECT_FALSE(switch_access::pause_pass(apply, upgrade));
  EXPECT_EQ(apply, 0u);
  EXPECT_EQ(upgrade, 0u);
}

TEST(RepeatLimiter, FirstLineThenOnePerIntervalWithTheCount) {
  auto now = std::chrono::steady_clock::time_point{};
  // The lambda holds now by reference, so adding to now moves the limiter's clock.
  RepeatLimiter limiter(60s, [&] { return now; });
  EXPECT_EQ(limiter.admit("socket missing"), "socket missing");
  now += 1s;
  EXPECT_EQ(limiter.admit("socket missing"), std::nullopt);
  EXPECT_EQ(limiter.admit("model unreadable"), "model unreadable");  // counted apart
  now += 59s;
  // 60 s after the first line the interval is over. The 2 counts the line held back at 1 s and
  // this one. The next interval runs from here, so the call at 61 s is silent again.
  EXPECT_EQ(limiter.admit("socket missing"), "socket missing (repeated 2 times)");
  now += 1s;
  EXPECT_EQ(limiter.admit("socket missing"), std::nullopt);
}

// A supervisor on its own thread, with a short pass so that tests do not wait seconds.
class SupervisorTest : public ::testing::Test {
 protected:
  // The options move into the thread's lambda and live as long as it does, while the repeat
  // limiter is shared with the fixture by reference.
  void start(SupervisorOptions options) {
    supervisor_ = std::jthread([this, options = std::move(options)](std::stop_token stop) {
      monitor::run_supervisor(stop, repeats_, options);
    });
  }
  // Without an argument the daemon's default workers run; a test can pass its own list instead.
  static SupervisorOptions fast(std::vector<WorkerSpec> workers = monitor::default_workers()) {
    SupervisorOptions options;
    options.period = 10ms;
    options.workers = std::move(workers);
    return options;
  }
  void set_stats(bool on) {
    ASSERT_TRUE(service_flags::set_service(*m.db, "stats", on).has_value());
  }

  MonitorRoot m;
  fake_switch::FakeSwitch sw;
  RepeatLimiter repeats_;
  // Declared last and so destroyed first: the jthread asks for a stop and joins while the files,
  // the switch and the limiter still exist.
  std::jthread supervisor_;
};

TEST_F(SupervisorTest, StatisticsThreadFollowsItsServiceSwitch) {
  m.root.write_file("/tmp/boot-applied", "");
  start(fast());
  // No row: the thread runs.
  ASSERT_TRUE(eventually([&] { return m.log_count(kStatsStart) == 1; }));

  set_stats(false);
  ASSERT_TRUE(eventually([&] { return m.log_count(kStatsStop) == 1; }));

  set_stats(true);
  ASSERT_TRUE(eventually([&] { return m.log_count(kStatsStart) == 2; }));
  EXPECT_EQ(m.log_count(kStatsStop), 1);

  supervisor_.request_stop();
  // Once joined, the supervisor has finished, so the count below is read at once, without polling.
  supervisor_.join();
  EXPECT_EQ(m.log_count(kStatsStop), 2);  // the daemon's stop ends it too
}

TEST_F(SupervisorTest, AStatisticsThreadThatEndsIsStartedAgainAndItsErrorIsNotRepeated) {
  m.root.write_file("/tmp/boot-applied", "");
  m.root.remove("/tmp/switch_model");  // and no partition: every run ends at once
  start(fast());
  // Three starts mean that the ended thread was started again at least twice. The runs share one
  // limiter, so their common error is logged once, and no stop line appears because each run ended
  // by itself.
  ASSERT_TRUE(eventually([&] { return m.log_count(kStatsStart) >= 3; }));
  EXPECT_EQ(m.log_count("QUARVEL-STATS Failed to get model"), 1);
  EXPECT_EQ(m.log_count(kStatsStop), 0);
}

TEST_F(SupervisorTest, WaitsForTheBootApplyBeforeAnyWorker) {
  start(fast());
  ASSERT_TRUE(eventually([&] { return m.log_count("QUARVEL-PROCS Waiting for boot-apply") == 1; }));
  // Nothing is expected to happen, so there is no event to poll for; the test waits about five
  // periods of 10 ms and then looks.
  std::this_thread::sleep_for(50ms);  // several supervisor passes
  EXPECT_EQ(m.log_count(kStatsStart), 0);
  EXPECT_EQ(m.log_count("QUARVEL-PROCS Waiting for boot-apply"), 1);

  m.root.write_file("/tmp/boot-applied", "");
  ASSERT_TRUE(eventually([&] { return m.log_count(kStatsStart) == 1; }));
}

TEST_F(SupervisorTest, StopDoesNotWaitForAPausedOrConnectingThread) {
  // Passes of an hour: a stop that waited for the end of a sleep would never return.
  m.root.write_file("/tmp/boot-applied", "");
  for (bool paused : {true, false}) {
    SCOPED_TRACE(paused ? "paused" : "retrying the ICLI open");
    if (paused) {
      m.root.write_file("/tmp/applying-updates", "flag");
    } else {
      m.root.remove("/tmp/applying-updates");
      sw.remove_socket();
    }
    // Lines from the first round stay in the log, so each round waits for one start more than it
    // found.
    const long started = m.log_count(kStatsStart);
    monitor::ThreadControl control;
    monitor::WorkerEnv env{repeats_, 1h};
    const WorkerSpec spec = monitor::stats_thread::spec();
    // The lambda refers to spec and env by reference, so the stop below has to come before they go
    // out of scope at the end of the round.
    monitor::start_thread(control,
                          [&](std::stop_token stop) { monitor::run_worker(spec, env, stop); });
    ASSERT_TRUE(eventually([&] { return m.log_count(kStatsStart) == started + 1; }));
    if (!paused) {
      // The error line proves that the thread has already failed to connect. Without this wait,
      // the stop could arrive before the first attempt and the retry would go untested.
      ASSERT_TRUE(eventually([&] {
        for (const auto& e : m.root.switch_log_entries()) {
          if (e.starts_with("QUARVEL-STATS error opening the icli session: ")) return true;
        }
        return false;
      }));
    }
    monitor::stop_thread(control);
    EXPECT_FALSE(monitor::is_running(control));
  }
  EXPECT_EQ(m.log_count(kStatsStop), 2);
}

// A worker whose passes (and its finish after a stop) are counted.
struct CountingBody : monitor::WorkerBody {
  // The finish counter is optional; with null, finish() does nothing.
  explicit CountingBody(std::atomic<int>& passes, std::atomic<int>* finished = nullptr)
      : passes(passes), finished(finished) {}
  void pass() override { ++passes; }
  void finish() override {
    if (finished != nullptr) ++*finished;
  }
  // Atomic, because the worker's thread adds to it while the test's thread reads it.
  std::atomic<int>& passes;
  std::atomic<int>* finished;
};

TEST_F(SupervisorTest, AStopLetsTheWorkerFinishBeforeItsStopLine) {
  std::atomic<int> passes{0};
  std::atomic<int> finished{0};
  // The daemon's own PoE worker, with a body that counts its passes.
  WorkerSpec poe = monitor::poe_thread::spec(nullptr, nullptr);
  // Only the factory is replaced. The tag and log lines of the real spec stay in use, which is why
  // the PoE stop line is expected below.
  poe.make = [&](monitor::WorkerContext&) -> std::unique_ptr<monitor::WorkerBody> {
    return std::make_unique<CountingBody>(passes, &finished);
  };
  monitor::ThreadControl control;
  monitor::WorkerEnv env{repeats_, 10ms};
  monitor::start_thread(control,
                        [&](std::stop_token stop) { monitor::run_worker(poe, env, stop); });
  ASSERT_TRUE(eventually([&] { return passes.load() >= 2; }));
  monitor::stop_thread(control);
  // Read right after stop_thread, without polling: by the time it returns, finish() must have run
  // once and the stop line must be in the log.
  EXPECT_EQ(finished.load(), 1);
  EXPECT_EQ(m.log_count("QUARVEL-POE Stopping PoE Thread"), 1);
}

TEST_F(SupervisorTest, AGatedWorkerSkipsItsWorkWhileItsSwitchIsOff) {
  m.root.write_file("/tmp/boot-applied", "");
  ASSERT_TRUE(service_flags::set_service(*m.db, "power", false).has_value());
  std::atomic<int> passes{0};
  // With gated set, a switch that is off leaves the thread started but keeps pass() from being
  // called. The statistics worker, in contrast, is stopped by its switch.
  WorkerSpec power{.service = "power",
                   .tag = "QUARVEL-POWER",
                   .thread_name = "Power Thread",
                   .first_line = "Initializing Quarvel-Power",
                   .stop_line = "Stopping Power Thread",
                   .gated = true,
                   .launch = Launch::OnceWithFans,
                   .make = [&](monitor::WorkerContext&) -> std::unique_ptr<monitor::WorkerBody> {
                     return std::make_unique<CountingBody>(passes);
                   }};
  start(fast({power}));
  ASSERT_TRUE(
      eventually([&] { return m.log_count("QUARVEL-POWER Initializing Quarvel-Power") == 1; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(passes.load(), 0);
  EXPECT_EQ(m.log_count("QUARVEL-POWER Stopping Power Thread"), 0);  // still running

  // The start line is already logged and no stop line followed, so the passes now begin in a
  // worker that was waiting.
  ASSERT_TRUE(service_flags::set_service(*m.db, "power", true).has_value());
  ASSERT_TRUE(eventually([&] { return passes.load() >= 2; }));
}

}  // namespace
}  // namespace quarvel::testing
