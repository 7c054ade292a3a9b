// Boot apply of the 14-port model against the in-process simulator, timed as the boot apply
// runs: the batch built, delivered with icli_access::deliver until the simulator has run it
// and closed the connection (its confirmation), and the shell steps run (sh is real, the
// service programs are stand-ins). Beside it, in turn: a bare client that writes the same
// bytes, shuts its write side and waits for the same confirmation; the write-only figure
// (the batch built and written with run_commands, not waiting for the switch); and a bare
// write of the same bytes. Two configurations: the default rows of a new database, and a
// large one (every port changed, 64 VLANs, 32 QoS rules, 16 ping watchdogs).
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "apply_fixture.hpp"
#include "areas/ping_watchdog.hpp"
#include "boot_fixture.hpp"
#include "store/apply.hpp"
#include "switch_access/icli_access.hpp"
#include "switch_access/icli_session.hpp"

namespace {

using namespace quarvel;
using namespace quarvel::bench;
namespace detail = icli_session::detail;

void add_vlans(storage::ConfigDb& db) {
  stage_vlans(db, 2, 64);
  commit<VlanConfig>(db);
}

void add_qos_rules(storage::ConfigDb& db) {
  const std::pair<const char*, const char*> kinds[] = {
      {"ETHER", "0x0800"},
      {"SOURCE MAC", "00:11:22:33:44:55"},
      {"DSCP", "10-20"},
      {"VLAN ID", "12"},
      {"PCP", "1-3"},
      {"IP PROTOCOL", "6"},
      {"SOURCE IP", "192.168.1.0/24"},
      {"DESTINATION TCP PORT", "80"},
      {"DESTINATION UDP PORT", "53"},
  };
  for (int32_t n = 1; n <= 32; ++n) {
    const auto& [type, value] = kinds[n % 9];
    stage(db, QosRuleConfig{.conf_mark_no = n,
                            .port = n % (kPorts + 1),
                            .qos_type = type,
                            .value = value,
                            .queue = n % 8,
                            .enable = true});
  }
  commit<QosRuleConfig>(db);
}

void add_watchdogs(storage::ConfigDb& db) {
  for (int32_t n = 1; n <= 16; ++n) {
    auto w = ping_watchdog::new_config(n);
    w.port = n % 12 + 1;
    w.hostname = "10.0.0." + std::to_string(n);
    stage(db, w);
  }
  commit<PingWatchdogConfig>(db);
}

std::size_t count_prefix(const IcliLines& lines, std::string_view prefix) {
  std::size_t n = 0;
  for (const auto& l : lines) n += l.starts_with(prefix) ? 1 : 0;
  return n;
}

// The board with the default rows of a new database, or the large configuration,
// and the boot apply's batch of it.
struct BootBoard : Board {
  explicit BootBoard(bool large) {
    testing::stub_services(root);
    if (large) {
      stage_every_port(*db);
      commit<PortConfig>(*db);
      add_vlans(*db);
      add_qos_rules(*db);
      add_watchdogs(*db);
    }
    batch = storage::build_boot_apply(*db).batch;
    if (large && (count_prefix(batch, "qos qce ") != 32 || count_prefix(batch, "vlan ") != 64 ||
                  count_prefix(batch, "lacp timeout slow") != 6)) {
      throw std::runtime_error("the large configuration is not in the batch");
    }
  }

  std::size_t bytes() const { return batch.text().size(); }

  IcliLines batch;
};

// The same bytes as the batch, login block first, in one write on a plain socket; with
// `confirmed`, then the write side shut and the replies read until the switch closes.
bool bare_write(const std::string& path, const std::string& text, bool confirmed = false) {
  const int fd = detail::connect_unix(path);
  bool written = fd >= 0 && detail::write_all(fd, text);
  if (written && confirmed) {
    ::shutdown(fd, SHUT_WR);
    char buf[16384];
    ssize_t n = 0;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) {
    }
    written = n == 0;
  }
  if (fd >= 0) ::close(fd);
  return written;
}

// The boot apply and its three references, in an order that rotates from run to run so
// that neither the order nor the machine's drift decides. The benchmark's time is the
// boot apply's; the counters give each one's minimum (the anchor swings from run to run
// on a shared machine) and the boot apply's parts on average.
void BM_BootApply(benchmark::State& state) {
  BootBoard board(state.range(0) != 0);
  using Clock = std::chrono::steady_clock;
  const auto us = [](Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
  };
  const std::string text = detail::login_block("admin") + board.batch.text();
  const std::string path = detail::socket_path();
  double build_us = 0, deliver_us = 0, steps_us = 0, min_delivered_us = 1e30;
  std::size_t step_count = 0;
  enum { kBootApply, kBareConfirmed, kWriteOnly, kBareWrite, kCases };
  double min_us[kCases] = {1e30, 1e30, 1e30, 1e30};
  auto run_case = [&](int c) {
    const auto t0 = Clock::now();
    switch (c) {
      case kBootApply: {
        auto boot = storage::build_boot_apply(*board.db);
        const auto t1 = Clock::now();
        auto sent = icli_access::deliver(boot.batch);
        const auto t2 = Clock::now();
        const auto failures = storage::run_shell_steps(boot.steps);
        const auto t3 = Clock::now();
        build_us += us(t1 - t0);
        deliver_us += us(t2 - t1);
        steps_us += us(t3 - t2);
        min_delivered_us = std::min(min_delivered_us, us(t2 - t0));
        step_count = boot.steps.size();
        if (!sent) state.SkipWithError(sent.error().to_string().c_str());
        if (!failures.empty()) state.SkipWithError(failures.front().c_str());
        state.SetIterationTime(std::chrono::duration<double>(t3 - t0).count());
        break;
      }
      case kBareConfirmed:
        if (!bare_write(path, text, true)) state.SkipWithError("confirmed bare write failed");
        break;
      case kWriteOnly: {
        auto boot = storage::build_boot_apply(*board.db);
        auto sent = icli_access::run_commands(boot.batch);
        if (!sent) state.SkipWithError(sent.error().to_string().c_str());
        break;
      }
      case kBareWrite:
        if (!bare_write(path, text)) state.SkipWithError("bare write failed");
        break;
    }
    min_us[c] = std::min(min_us[c], us(Clock::now() - t0));
    board.Board::settle(board.batch.size());
  };
  int turn = 0;
  for (auto _ : state) {
    for (int k = 0; k < kCases; ++k) run_case((turn + k) % kCases);
    ++turn;
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["build_us"] = build_us / runs;
  state.counters["deliver_us"] = deliver_us / runs;
  state.counters["steps_us"] = steps_us / runs;
  state.counters["steps"] = static_cast<double>(step_count);
  state.counters["min_us"] = min_us[kBootApply];
  state.counters["delivered_min_us"] = min_delivered_us;
  state.counters["bare_confirmed_min_us"] = min_us[kBareConfirmed];
  state.counters["write_only_min_us"] = min_us[kWriteOnly];
  state.counters["bare_write_min_us"] = min_us[kBareWrite];
  // Built and delivered to the confirmation, against the confirmed bare write; the
  // write-only figure against the bare write.
  state.counters["confirmed_ratio"] = min_delivered_us / min_us[kBareConfirmed];
  state.counters["write_only_ratio"] = min_us[kWriteOnly] / min_us[kBareWrite];
  state.counters["lines"] = static_cast<double>(board.batch.size());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(board.bytes()));
}

// The build of the batch alone.
void BM_BuildBatch(benchmark::State& state) {
  BootBoard board(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(storage::build_boot_apply(*board.db));
}

// Argument: 0 the default configuration, 1 the large one. The simulator's time to run
// each batch is outside the timing but not outside the run: a fixed count bounds it.
constexpr int kRuns = 100;
BENCHMARK(BM_BootApply)
    ->ArgName("large")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(kRuns)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildBatch)->ArgName("large")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
