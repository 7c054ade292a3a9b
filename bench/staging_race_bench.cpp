// Two appliers and two writers on one board at once, through the real paths: the CLI's
// "mac-aging-time" and "apply" commands, the web page's post of the configuration
// document (its name and port 3's TX limit) and the web server's apply, against the
// in-process simulator. Counts what a lost update or a wrong commit would show:
//   values committed but unsent: an applied value the switch application never received;
//   values that went back: an applied value older than one applied before it;
//   acknowledged changes lost: a writer's acknowledged value no longer the newest state.
// Each writer's values only grow, so any of these is a fault. Exit status 1 when any is
// not 0.
//   staging_race_bench [stagings per writer, default 1000]

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "boot_fixture.hpp"
#include "commands/commands.hpp"
#include "document/document_build.hpp"
#include "engine/output.hpp"
#include "fake_switch/fake_switch.hpp"
#include "staging/staging.hpp"
#include "store/apply.hpp"
#include "tables/config_traits.hpp"
#include "tables/records.hpp"
#include "temp_root.hpp"

namespace quarvel::bench {
namespace {

constexpr int32_t kPort = 3;
constexpr int32_t kBase = 1000;
// The writers stage in bursts: between them an apply can commit the switch row, which
// every staging of either writer changes.
constexpr int kBurst = 10;
constexpr auto kQuiet = std::chrono::milliseconds(40);

struct Counts {
  std::atomic<int> unsent{0}, went_back{0}, lost{0};
  std::atomic<int> cli_applies{0}, web_applies{0}, deferred{0}, apply_failures{0};
  std::atomic<int> stale_posts{0}, refused{0};
};

// The values as the board stands: the switch row's MAC aging time, its name and port
// 3's TX limit.
struct Values {
  int32_t aging = 0;
  std::string name;
  int64_t tx_limit = 0;
};

Values read_values(storage::ConfigDb& db, bool newest) {
  Values v;
  auto sw = newest ? SingleRowConfig<SwitchConfig>::load_staged_or_applied(db, true) : std::nullopt;
  if (!sw) sw = SingleRowConfig<SwitchConfig>::load_staged_or_applied(db, false);
  auto port =
      newest ? MultiRowConfig<PortConfig>::load_staged_or_applied(db, true, kPort) : std::nullopt;
  if (!port) port = MultiRowConfig<PortConfig>::load_staged_or_applied(db, false, kPort);
  if (sw) {
    v.aging = sw->mac_aging_time;
    v.name = sw->name;
  }
  if (port) v.tx_limit = port->tx_limit;
  return v;
}

int page_round(const std::string& name) {
  return name.starts_with("Page ") ? std::atoi(name.c_str() + 5) : 0;
}

// Checks after each apply, one at a time: the applied values against those applied
// before and against every line the simulator received so far.
class ApplyChecker {
 public:
  ApplyChecker(fake_switch::FakeSwitch& sw, Counts& counts) : sw_(sw), counts_(counts) {}

  void check(storage::ConfigDb& db) {
    const std::lock_guard lock(mutex_);
    // Read first: whatever is applied now was sent before it was committed.
    const Values applied = read_values(db, false);
    sw_.update([&](fake_switch::SwitchState& s) {
      for (const auto& entry : s.transcript) received_.insert(entry.line);
      s.transcript.clear();
    });
    if (applied.aging >= kBase &&
        !received_.contains("mac address-table aging-time " + std::to_string(applied.aging))) {
      ++counts_.unsent;
    }
    if (applied.tx_limit >= kBase &&
        !received_.contains("qos shaper " + std::to_string(applied.tx_limit))) {
      ++counts_.unsent;
    }
    if (applied.aging < last_.aging) ++counts_.went_back;
    if (page_round(applied.name) < page_round(last_.name)) ++counts_.went_back;
    if (applied.tx_limit < last_.tx_limit) ++counts_.went_back;
    last_ = applied;
  }

 private:
  fake_switch::FakeSwitch& sw_;
  Counts& counts_;
  std::mutex mutex_;
  std::set<std::string> received_;
  Values last_;
};

void count_report(Counts& counts, const storage::ApplyReport& report) {
  counts.deferred += static_cast<int>(report.deferred_tables.size());
  if (!report.ok()) ++counts.apply_failures;
}

}  // namespace
}  // namespace quarvel::bench

int main(int argc, char** argv) {
  using namespace quarvel;
  using namespace quarvel::bench;
  const int stagings = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;

  testing::TempRoot root;
  fake_switch::FakeSwitch sw(fake_switch::Options{.model_kind = 1});
  (void)testing::set_up(root, "ZP8-14-600-AC");
  sw.update([](fake_switch::SwitchState& s) {
    s.write_mode = fake_switch::WriteMode::Coalesced;
    s.write_pause = fake_switch::Millis(0);
    s.execute_delay = fake_switch::Millis(0);
  });

  Counts counts;
  ApplyChecker checker(sw, counts);
  std::atomic<int> writing{2};
  std::atomic<int32_t> cli_acked{0};
  std::atomic<int> page_acked{0};

  const auto started = std::chrono::steady_clock::now();

  // The CLI: one "mac-aging-time" after another, each on a connection of its own.
  std::thread cli_stager([&] {
    cli::StringOutput out;
    for (int k = 1; k <= stagings; ++k) {
      if (k % kBurst == 0) std::this_thread::sleep_for(kQuiet);
      {
        auto db = storage::open_config_db(false);
        const int32_t acked = cli_acked.load();
        if (const Values now = read_values(db, true); acked != 0 && now.aging != acked) {
          ++counts.lost;
          std::fprintf(stderr, "lost: MAC aging %d acknowledged, %d newest\n", acked, now.aging);
        }
      }
      const int32_t value = kBase + k;
      cli::config_mac_aging_time(cli::CmdArg{cli::arg::Number{value}, out});
      if (const std::string said = out.take(); said.empty()) {
        cli_acked = value;
      } else {
        ++counts.refused;
        std::fprintf(stderr, "CLI: %s\n", said.c_str());
      }
    }
    --writing;
  });

  // The page: loaded once and posted until it is refused as stale, then loaded again.
  std::thread web_poster([&] {
    auto db = storage::open_config_db(false);
    const auto load = [&] {
      ConfigDataJson page = bidir_data::build_config_json(db);
      page.credentials_hashed_password.clear();
      return page;
    };
    ConfigDataJson page = load();
    int paused = 0;
    for (int k = 1; k <= stagings;) {
      if (k % kBurst == kBurst / 2 && paused != k) {
        std::this_thread::sleep_for(kQuiet);
        paused = k;
      }
      if (const int acked = page_acked.load(); acked != 0) {
        const Values now = read_values(db, true);
        if (page_round(now.name) != acked || now.tx_limit != kBase + acked) {
          counts.lost += (page_round(now.name) != acked) + (now.tx_limit != kBase + acked);
          std::fprintf(stderr, "lost: page %d acknowledged, \"%s\" and TX limit %lld newest\n",
                       acked, now.name.c_str(), static_cast<long long>(now.tx_limit));
        }
      }
      ConfigDataJson post = page;
      post.switch_name = "Page " + std::to_string(k);
      post.ports.at(kPort - 1).tx_limit = std::to_string(kBase + k);
      auto staged = bidir_data::stage_config_json(db, post);
      if (staged) {
        page_acked = k++;
      } else if (staged.error().kind == StageError::Kind::Stale) {
        ++counts.stale_posts;
        page = load();
      } else {
        ++counts.refused;
        std::fprintf(stderr, "page: %s\n", staged.error().to_string().c_str());
        ++k;
      }
    }
    --writing;
  });

  const auto applier = [&](bool web) {
    while (writing.load() > 0) {
      if (web) {
        auto db = storage::open_config_db(false);
        count_report(counts, storage::apply_staged_changes(db, storage::ShellStepsAt::AfterCommit));
        ++counts.web_applies;
        checker.check(db);
      } else {
        cli::StringOutput out;
        cli::CliMode mode = cli::CliMode::of(cli::ModeCode::Apply);
        cli::apply_apply(cli::CmdArg{cli::arg::ApplyTargetAndMode{"192.168.1.99", mode}, out});
        const std::string said = out.take();
        if (said.find("Failure") != std::string::npos) ++counts.apply_failures;
        if (said.find("Not applied") != std::string::npos) ++counts.deferred;
        ++counts.cli_applies;
        auto db = storage::open_config_db(false);
        checker.check(db);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  std::thread cli_applier(applier, false);
  std::thread web_applier(applier, true);
  cli_stager.join();
  web_poster.join();
  cli_applier.join();
  web_applier.join();

  // Everything acknowledged goes to the switch with a last apply.
  auto db = storage::open_config_db(false);
  count_report(counts, storage::apply_staged_changes(db, storage::ShellStepsAt::AfterCommit));
  checker.check(db);
  const Values final_values = read_values(db, false);
  if (final_values.aging != cli_acked.load()) ++counts.lost;
  if (page_round(final_values.name) != page_acked.load()) ++counts.lost;
  if (final_values.tx_limit != kBase + page_acked.load()) ++counts.lost;
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  std::printf(
      "%d CLI stagings and %d page posts (%d more refused as stale and posted again from a "
      "reloaded page), %d CLI applies and %d web applies (%d tables deferred, %d applies "
      "failed), %d refusals, in %.1f s\n",
      stagings, stagings, counts.stale_posts.load(), counts.cli_applies.load(),
      counts.web_applies.load(), counts.deferred.load(), counts.apply_failures.load(),
      counts.refused.load(), seconds);
  std::printf("values committed but unsent: %d\n", counts.unsent.load());
  std::printf("values that went back to an older value: %d\n", counts.went_back.load());
  std::printf("acknowledged changes that were lost: %d\n", counts.lost.load());
  return counts.unsent + counts.went_back + counts.lost == 0 ? 0 : 1;
}
