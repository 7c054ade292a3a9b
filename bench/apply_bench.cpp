// Boot apply of the 14-port model against the in-process simulator, timed until the last
// ICLI line is written, beside a bare write of the same bytes to the simulator's socket.
// Two configurations: the default rows of a new database, and a large one (every port
// changed, 64 VLANs, 32 QoS rules, 16 ping watchdogs). BM_BootApply's min_ratio is the
// minimum apply over the minimum bare write of its runs.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "apply_fixture.hpp"
#include "areas/ping_watchdog.hpp"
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

  // Lets the simulator run the batch, outside the timing.
  void settle(benchmark::State& state) {
    state.PauseTiming();
    Board::settle(batch.size());
    state.ResumeTiming();
  }

  std::size_t bytes() const { return batch.text().size(); }

  IcliLines batch;
};

// The same bytes as the batch, login block first, in one write on a plain socket.
bool bare_write(const std::string& path, const std::string& text) {
  const int fd = detail::connect_unix(path);
  const bool written = fd >= 0 && detail::write_all(fd, text);
  if (fd >= 0) ::close(fd);
  return written;
}

// Builds the batch from the applied rows and writes it as the boot apply does; between
// its runs, a bare write of the same bytes. The anchor swings from run to run on a shared
// machine: the ratio is that of the two minimums.
void BM_BootApply(benchmark::State& state) {
  BootBoard board(state.range(0) != 0);
  using Clock = std::chrono::steady_clock;
  const auto us = [](Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
  };
  const std::string text = detail::login_block("admin") + board.batch.text();
  const std::string path = detail::socket_path();
  // Where the time goes: building the batch, and writing it.
  double build_us = 0;
  double write_us = 0;
  double min_apply_us = 1e30;
  double min_bare_us = 1e30;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto boot = storage::build_boot_apply(*board.db);
    auto t1 = Clock::now();
    auto sent = icli_access::run_commands(boot.batch);
    auto t2 = Clock::now();
    build_us += us(t1 - t0);
    write_us += us(t2 - t1);
    min_apply_us = std::min(min_apply_us, us(t2 - t0));
    if (!sent) state.SkipWithError(sent.error().to_string().c_str());
    board.settle(state);
    state.PauseTiming();
    t0 = Clock::now();
    if (!bare_write(path, text)) state.SkipWithError("bare write failed");
    min_bare_us = std::min(min_bare_us, us(Clock::now() - t0));
    board.Board::settle(board.batch.size());
    state.ResumeTiming();
  }
  state.counters["build_us"] = build_us / static_cast<double>(state.iterations());
  state.counters["write_us"] = write_us / static_cast<double>(state.iterations());
  state.counters["min_us"] = min_apply_us;
  state.counters["bare_min_us"] = min_bare_us;
  state.counters["min_ratio"] = min_apply_us / min_bare_us;
  state.counters["lines"] = static_cast<double>(board.batch.size());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(board.bytes()));
}

// The two halves of it: building the batch, and writing a batch built beforehand.
void BM_BuildBatch(benchmark::State& state) {
  BootBoard board(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(storage::build_boot_apply(*board.db));
}

void BM_WriteBatch(benchmark::State& state) {
  BootBoard board(state.range(0) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    IcliLines lines = board.batch;
    state.ResumeTiming();
    auto sent = icli_access::run_commands(std::move(lines));
    if (!sent) state.SkipWithError(sent.error().to_string().c_str());
    board.settle(state);
  }
}

// The bare write alone.
void BM_BareWrite(benchmark::State& state) {
  BootBoard board(state.range(0) != 0);
  const std::string text = detail::login_block("admin") + board.batch.text();
  const std::string path = detail::socket_path();
  for (auto _ : state) {
    if (!bare_write(path, text)) state.SkipWithError("bare write failed");
    board.settle(state);
  }
  state.counters["lines"] = static_cast<double>(board.batch.size());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(board.bytes()));
}

// Argument: 0 the default configuration, 1 the large one. The simulator's time to run
// each batch is outside the timing but not outside the run: a fixed count bounds it.
constexpr int kRuns = 300;
BENCHMARK(BM_BootApply)
    ->ArgName("large")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(kRuns)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BuildBatch)->ArgName("large")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WriteBatch)
    ->ArgName("large")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(kRuns)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareWrite)
    ->ArgName("large")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(kRuns)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
