// Two applies and an administrator staging changes all the time, against the
// simulator: whatever a commit makes applied was in the batch of its own apply, and no
// staged change is lost.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "boot_fixture.hpp"
#include "db/config_db.hpp"
#include "fake_switch/fake_switch.hpp"
#include "sql/executor.hpp"
#include "store/apply.hpp"
#include "store/boot.hpp"
#include "tables/config_traits.hpp"
#include "tables/records.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

using storage::ApplyHandlerSet;
using storage::ConfigDb;

// The real entries of the two watched tables, and what the checks found.
ApplyHandlerSet real_ports;
ApplyHandlerSet real_switch;
std::mutex findings_mutex;
long checked_commits = 0;
std::vector<std::string> unsent_commits;

// The lines of the apply running on this thread.
thread_local std::vector<std::string> batch;

IcliLines recorded(IcliLines lines) {
  batch.insert(batch.end(), lines.begin(), lines.end());
  return lines;
}

IcliLines record_ports(ConfigDb& db, bool boot) {
  return recorded(real_ports.apply_icli(db, boot));
}
IcliLines record_switch(ConfigDb& db, bool boot) {
  return recorded(real_switch.apply_icli(db, boot));
}

// The applied row of every key (0 for a one-record table).
template <class R>
std::map<int32_t, R> applied_rows(ConfigDb& db) {
  std::map<int32_t, R> rows;
  auto all = sql::fetch<R>(
      db, sql::select<R>().filter(sql::eq(sql::column<R>("applied_status"), int32_t{1})));
  for (auto& row : all.value_or(std::vector<R>{})) {
    int32_t key = 0;
    if constexpr (ListRecord<R>) key = row.conf_mark_no;
    rows[key] = std::move(row);
  }
  return rows;
}

// Runs the real commit and checks each row it made applied against this apply's batch;
// the apply lock keeps every other commit out meanwhile.
template <class R>
std::expected<config_traits::CommitOutcome, std::string> checked_commit(
    const ApplyHandlerSet& real, ConfigDb& db, std::optional<int64_t> sent_newest,
    std::string (*line_of)(const R&)) {
  const auto before = applied_rows<R>(db);
  auto result = real.commit_staged(db, sent_newest);
  const auto after = applied_rows<R>(db);
  std::lock_guard lock(findings_mutex);
  for (const auto& [key, row] : after) {
    const auto old = before.find(key);
    if (old != before.end() && old->second.id == row.id) continue;
    ++checked_commits;
    if (std::ranges::find(batch, line_of(row)) == batch.end()) {
      unsent_commits.push_back(line_of(row));
    }
  }
  return result;
}

std::string mtu_line(const PortConfig& row) { return "mtu " + std::to_string(row.mtu); }
std::string aging_line(const SwitchConfig& row) {
  return "mac address-table aging-time " + std::to_string(row.mac_aging_time);
}

std::expected<config_traits::CommitOutcome, std::string> commit_ports(
    ConfigDb& db, std::optional<int64_t> sent_newest) {
  return checked_commit<PortConfig>(real_ports, db, sent_newest, &mtu_line);
}
std::expected<config_traits::CommitOutcome, std::string> commit_switch(
    ConfigDb& db, std::optional<int64_t> sent_newest) {
  return checked_commit<SwitchConfig>(real_switch, db, sent_newest, &aging_line);
}

std::vector<ApplyHandlerSet> watched_handlers() {
  auto handlers = storage::apply_handlers();
  for (auto& h : handlers) {
    const std::string_view table = h.table;
    if (table == "portconfigs") {
      real_ports = h;
      h.apply_icli = &record_ports;
      h.commit_staged = &commit_ports;
    } else if (table == "switchconfigs") {
      real_switch = h;
      h.apply_icli = &record_switch;
      h.commit_staged = &commit_switch;
    }
  }
  return handlers;
}

TEST(ApplyConcurrency, TwoAppliesAndAStagerNeverCommitAnUnsentValueNorLoseOne) {
  testing::TempRoot root;
  fake_switch::FakeSwitch sw;
  (void)testing::set_up(root, "ZP8-14-600-AC");
  const auto handlers = watched_handlers();

  // Every staged value is new: an MTU or an aging time names the change it came from.
  constexpr int kChanges = 200;
  std::map<int32_t, int32_t> last_mtu;
  int32_t last_aging = 0;
  std::atomic<bool> staging{true};
  std::thread stager([&] {
    auto db = storage::open_config_db(false);
    for (int n = 1; n <= kChanges; ++n) {
      if (n % 2 == 0) {
        auto row = *SingleRowConfig<SwitchConfig>::load_staged_or_applied(db, false);
        row.id.reset();
        row.applied_status = 0;
        row.mac_aging_time = last_aging = 1000 + n;
        EXPECT_TRUE(sql::insert(db, row));
      } else {
        const int32_t port = 1 + (n / 2) % 12;
        auto row = *MultiRowConfig<PortConfig>::load_staged_or_applied(db, false, port);
        row.id.reset();
        row.applied_status = 0;
        row.mtu = last_mtu[port] = 1600 + n;
        EXPECT_TRUE(sql::insert(db, row));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    staging = false;
  });
  std::atomic<int> applies{0};
  auto applier = [&] {
    auto db = storage::open_config_db(false);
    // At least two applies each, so that both run beside the stager.
    for (int own = 0; staging || own < 2; ++own) {
      batch.clear();
      auto report =
          storage::apply_staged_changes(db, storage::ShellStepsAt::BeforeCommit, handlers);
      EXPECT_FALSE(report.icli_error);
      EXPECT_TRUE(report.commit_failures.empty());
      ++applies;
    }
  };
  std::thread first(applier);
  std::thread second(applier);
  stager.join();
  first.join();
  second.join();

  // One more apply alone commits what the last ones had to leave staged.
  auto db = storage::open_config_db(false);
  batch.clear();
  EXPECT_TRUE(
      storage::apply_staged_changes(db, storage::ShellStepsAt::BeforeCommit, handlers).ok());
  EXPECT_FALSE(storage::has_pending_changes(db));
  EXPECT_EQ(SingleRowConfig<SwitchConfig>::load_staged_or_applied(db, false)->mac_aging_time,
            last_aging);
  for (const auto& [port, mtu] : last_mtu) {
    EXPECT_EQ(MultiRowConfig<PortConfig>::load_staged_or_applied(db, false, port)->mtu, mtu)
        << "port " << port;
  }
  EXPECT_GE(applies.load(), 4);
  EXPECT_GT(checked_commits, 0);
  EXPECT_EQ(unsent_commits, std::vector<std::string>{});
}

}  // namespace
}  // namespace quarvel
