#pragma once

// A temp root with a migrated configuration database and a board model, and a poll for
// what the daemon's threads write.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "daemon/clocks.hpp"
#include "daemon/repeat_limiter.hpp"
#include "db/config_db.hpp"
#include "poe/port_actions.hpp"
#include "sql/executor.hpp"
#include "supervisor/worker.hpp"
#include "tables/records.hpp"
#include "temp_root.hpp"

namespace quarvel::testing {

inline constexpr auto kBouncePower = monitor::WatchdogAction::BouncePower;
inline constexpr auto kDisablePower = monitor::WatchdogAction::DisablePower;
inline constexpr auto kEnablePower = monitor::WatchdogAction::EnablePower;
inline constexpr auto kDisableLink = monitor::WatchdogAction::DisableLink;
inline constexpr auto kNone = monitor::WatchdogAction::None;

// Polls `done` until it holds; false after `limit` (a generous bound, not a timing test).
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class MonitorRoot {
 public:
  explicit MonitorRoot(std::string_view model = "ZP8-14-600-AC") {
    root.write_file("/tmp/switch_model", model);
    db.emplace(storage::open_config_db(true));
  }

  // Inserts `record` as an applied row.
  template <class R>
  void add_applied(R record) {
    record.id.reset();
    record.applied_status = 1;
    ASSERT_TRUE(sql::insert(*db, record).has_value()) << R::kTable;
  }

  // How many switch-log entries ("TAG message") equal `entry`.
  long log_count(std::string_view entry) const {
    const auto entries = root.switch_log_entries();
    return std::count(entries.begin(), entries.end(), std::string(entry));
  }

  TempRoot root;
  std::optional<storage::ConfigDb> db;
};

// A worker thread's body on the test's thread: its passes run when the test says.
class BodyHarness {
 public:
  void start(const monitor::WorkerSpec& worker, std::string_view thread_name = "test thread") {
    spec = worker;
    context.emplace(monitor::WorkerContext{
        monitor::ThreadLog(std::string(worker.tag), std::string(thread_name), &repeats),
        storage::open_config_db(false), env, stop.get_token()});
    body = spec.make(*context);
    ASSERT_TRUE(body->start());
  }
  void stop_body() {
    body->finish();
    body.reset();
  }

  monitor::RepeatLimiter repeats;
  monitor::WorkerEnv env{repeats, std::chrono::milliseconds(1000)};
  std::stop_source stop;
  monitor::WorkerSpec spec;
  std::optional<monitor::WorkerContext> context;
  std::unique_ptr<monitor::WorkerBody> body;
};

// A monotonic clock that moves only when told.
class ManualClock final : public monitor::MonotonicClock {
 public:
  std::chrono::steady_clock::time_point now() const override { return at_; }
  void advance(std::chrono::nanoseconds by) { at_ += by; }

 private:
  std::chrono::steady_clock::time_point at_{std::chrono::hours(1)};
};

}  // namespace quarvel::testing
