// Boot apply of the 14-port model against the in-process simulator, timed until the last
// ICLI line is written, beside a bare write of the same bytes to the simulator's socket.
// Two configurations: the default rows of a new database, and a large one (every port
// changed, 64 VLANs, 32 QoS rules, 16 ping watchdogs).
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "areas/ping_watchdog.hpp"
#include "areas/vlan.hpp"
#include "fake_switch/fake_switch.hpp"
#include "sql/executor.hpp"
#include "store/boot.hpp"
#include "switch_access/icli_access.hpp"
#include "switch_access/icli_session.hpp"
#include "tables/config_traits.hpp"
#include "tables/records.hpp"
#include "temp_root.hpp"

namespace {

using namespace quarvel;
namespace detail = icli_session::detail;

constexpr int32_t kPorts = 14;

template <class R>
void stage(storage::ConfigDb& db, R record) {
  record.id.reset();
  record.applied_status = 0;
  if (!sql::insert(db, record))
    throw std::runtime_error("staging failed: " + std::string(R::kTable));
}

template <class R>
void commit(storage::ConfigDb& db) {
  if (!MultiRowConfig<R>::commit_staged(db)) {
    throw std::runtime_error("commit failed: " + std::string(R::kTable));
  }
}

void change_every_port(storage::ConfigDb& db) {
  const char* links[] = {"AUTO", "1G-F", "100M-H", "10M-AUTO", "2.5G", "1G-AUTO"};
  for (int32_t p = 1; p <= kPorts; ++p) {
    auto row = *MultiRowConfig<PortConfig>::load_staged_or_applied(db, false, p);
    row.link = row.sfp_no != 0 ? "10G" : links[p % 6];
    row.flow_control = "ON";
    row.mtu = 9000;
    row.tx_limit = 1000 * p;
    row.rx_limit = 2000 * p;
    row.isolation = p % 2 == 0;
    row.stp_path_cost = std::to_string(20000 * p);
    row.stp_priority = 64;
    row.lag_enable = p <= 8;
    row.lag_key = (p + 1) / 2;
    row.lag_role = p % 4 == 0 ? "STATIC" : "PASSIVE";
    row.lag_timeout = "SLOW";
    stage(db, row);
  }
  commit<PortConfig>(db);
}

void add_vlans(storage::ConfigDb& db) {
  for (int32_t vid = 2; vid <= 64; ++vid) {
    VlanConfig v = vlan::new_config(vid, kPorts);
    v.description = "vlan " + std::to_string(vid);
    for (int32_t i = 0; i < kPorts; ++i) v.port_tags[i] = (i + vid) % 3 == 0 ? 'E' : 'T';
    if (vid % 2 == 0) {
      v.ipv4_enable = true;
      v.ipv4_address = "10." + std::to_string(vid) + ".0.1";
      v.ipv4_netmask = "255.255.255.0";
    }
    stage(db, v);
  }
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

// A new database of the 14-port model, with the simulator running.
struct Board {
  explicit Board(bool large) {
    root.write_file("/tmp/switch_model", "ZP8-14-600-AC");
    sw.emplace(fake_switch::Options{.model_kind = 1});
    auto opened = storage::setup_config_db();
    if (!opened) throw std::runtime_error(opened.error());
    db.emplace(std::move(*opened));
    if (large) {
      change_every_port(*db);
      add_vlans(*db);
      add_qos_rules(*db);
      add_watchdogs(*db);
    }
    batch = storage::build_boot_apply(*db).batch;
    if (large && (count_prefix(batch, "qos qce ") != 32 || count_prefix(batch, "vlan ") != 64 ||
                  count_prefix(batch, "lacp timeout slow") != 6)) {
      throw std::runtime_error("the large configuration is not in the batch");
    }
    // The simulator answers every line in one write per read, with no pauses.
    sw->update([](fake_switch::SwitchState& s) {
      s.write_mode = fake_switch::WriteMode::Coalesced;
      s.write_pause = fake_switch::Millis(0);
      s.execute_delay = fake_switch::Millis(0);
      s.transcript.clear();
    });
  }

  // Lets the simulator run the batch and forgets what it recorded, outside the timing.
  void settle(benchmark::State& state) {
    state.PauseTiming();
    sw->wait_for([&](const fake_switch::SwitchState& s) {
      return s.transcript.size() >= batch.size() && s.open_connections == 0;
    });
    sw->update([](fake_switch::SwitchState& s) {
      s.transcript.clear();
      s.running_config.clear();
    });
    state.ResumeTiming();
  }

  std::size_t bytes() const { return batch.text().size(); }

  testing::TempRoot root;
  std::optional<fake_switch::FakeSwitch> sw;
  std::optional<storage::ConfigDb> db;
  IcliLines batch;
};

// Builds the batch from the applied rows and writes it as the boot apply does.
void BM_BootApply(benchmark::State& state) {
  Board board(state.range(0) != 0);
  // Where the time goes: building the batch, and writing it.
  double build_us = 0;
  double write_us = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto boot = storage::build_boot_apply(*board.db);
    auto t1 = std::chrono::steady_clock::now();
    auto sent = icli_access::run_commands(boot.batch);
    auto t2 = std::chrono::steady_clock::now();
    build_us += std::chrono::duration<double, std::micro>(t1 - t0).count();
    write_us += std::chrono::duration<double, std::micro>(t2 - t1).count();
    if (!sent) state.SkipWithError(sent.error().to_string().c_str());
    board.settle(state);
  }
  state.counters["build_us"] = build_us / static_cast<double>(state.iterations());
  state.counters["write_us"] = write_us / static_cast<double>(state.iterations());
  state.counters["lines"] = static_cast<double>(board.batch.size());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(board.bytes()));
}

// The two halves of it: building the batch, and writing a batch built beforehand.
void BM_BuildBatch(benchmark::State& state) {
  Board board(state.range(0) != 0);
  for (auto _ : state) benchmark::DoNotOptimize(storage::build_boot_apply(*board.db));
}

void BM_WriteBatch(benchmark::State& state) {
  Board board(state.range(0) != 0);
  for (auto _ : state) {
    state.PauseTiming();
    IcliLines lines = board.batch;
    state.ResumeTiming();
    auto sent = icli_access::run_commands(std::move(lines));
    if (!sent) state.SkipWithError(sent.error().to_string().c_str());
    board.settle(state);
  }
}

// The same bytes, login block first, in one write on a plain socket.
void BM_BareWrite(benchmark::State& state) {
  Board board(state.range(0) != 0);
  const std::string text = detail::login_block("admin") + board.batch.text();
  const std::string path = detail::socket_path();
  for (auto _ : state) {
    int fd = detail::connect_unix(path);
    if (fd < 0 || !detail::write_all(fd, text)) state.SkipWithError("bare write failed");
    ::close(fd);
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
