// ICLI access against the in-process simulator, each beside a bare-socket client that
// writes the same bytes (for the batch also in a single write, the cases taking turns):
// the difference is the access layer's own cost.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "fake_switch/fake_switch.hpp"
#include "switch_access/icli_access.hpp"
#include "switch_access/icli_session.hpp"
#include "temp_root.hpp"

namespace {

using namespace quarvel;
namespace detail = icli_session::detail;

constexpr int kLines = 1000;
const std::string kCommand = "boot counter show";

std::vector<std::string> batch() {
  std::vector<std::string> lines;
  for (int i = 0; i < kLines; ++i)
    lines.push_back("set poe leds 48V " + std::to_string(i % 12 + 1));
  return lines;
}

// Lets the simulator finish the batch and forgets its transcript, outside the timing.
void settle(benchmark::State& state, fake_switch::FakeSwitch& sw, std::size_t lines,
            int open_connections = 0) {
  state.PauseTiming();
  sw.wait_for([&](const fake_switch::SwitchState& s) {
    return s.transcript.size() >= lines && s.open_connections == open_connections;
  });
  sw.update([](fake_switch::SwitchState& s) { s.transcript.clear(); });
  state.ResumeTiming();
}

// A batch of kLines lines three ways, in turn within each iteration and in an order that
// rotates from one iteration to the next, so that neither the order nor the machine's
// drift decides: run_commands, a bare-socket client writing line by line, and one writing
// the same bytes in a single write (the floor for a client that sends the batch whole).
// Each is timed until its last byte is written; the simulator's run of the batch is
// outside the timing. The benchmark's time is that of run_commands; the counters give
// each one's median and the ratios of the medians.
void BM_OneShotBatch(benchmark::State& state) {
  testing::TempRoot root;
  fake_switch::FakeSwitch sw;
  const auto lines = batch();
  const std::string path = detail::socket_path();
  std::string text = detail::login_block("admin");
  for (const auto& l : lines) {
    text += l;
    text += '\n';
  }
  using Clock = std::chrono::steady_clock;
  auto access = [&] {
    auto r = icli_access::run_commands(lines);
    if (!r) state.SkipWithError(r.error().to_string().c_str());
  };
  auto line_by_line = [&] {
    int fd = detail::connect_unix(path);
    detail::write_all(fd, detail::login_block("admin"));
    for (const auto& l : lines) detail::write_all(fd, l + "\n");
    ::close(fd);
  };
  auto single_write = [&] {
    int fd = detail::connect_unix(path);
    if (fd < 0 || !detail::write_all(fd, text)) state.SkipWithError("bare write failed");
    ::close(fd);
  };
  const std::function<void()> cases[] = {access, line_by_line, single_write};
  std::vector<double> us[3];
  std::size_t turn = 0;
  for (auto _ : state) {
    for (std::size_t k = 0; k < 3; ++k) {
      const std::size_t c = (turn + k) % 3;
      const auto t0 = Clock::now();
      cases[c]();
      const auto t1 = Clock::now();
      us[c].push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      if (c == 0) state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
      sw.wait_for([&](const fake_switch::SwitchState& s) {
        return s.transcript.size() >= kLines && s.open_connections == 0;
      });
      sw.update([](fake_switch::SwitchState& s) { s.transcript.clear(); });
    }
    ++turn;
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  const double access_us = median(us[0]), lines_us = median(us[1]), single_us = median(us[2]);
  state.counters["access_med_us"] = access_us;
  state.counters["bare_lines_med_us"] = lines_us;
  state.counters["bare_single_med_us"] = single_us;
  state.counters["ratio_to_lines"] = access_us / lines_us;
  state.counters["ratio_to_single"] = access_us / single_us;
  state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_SessionExchanges(benchmark::State& state) {
  testing::TempRoot root;
  fake_switch::FakeSwitch sw;
  auto session = icli_session::open("admin", {});
  for (auto _ : state) {
    for (int i = 0; i < kLines; ++i) {
      auto r = icli_session::exec(*session, {kCommand});
      benchmark::DoNotOptimize(r);
    }
    settle(state, sw, kLines, 1);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_SessionExchangesBareSocket(benchmark::State& state) {
  testing::TempRoot root;
  fake_switch::FakeSwitch sw;
  int fd = detail::connect_unix(detail::socket_path());
  detail::write_all(fd, detail::login_block("admin"));
  const std::string out = kCommand + "\n";
  std::string reply;
  char buf[8192];
  for (auto _ : state) {
    for (int i = 0; i < kLines; ++i) {
      detail::write_all(fd, out);
      reply.clear();
      while (!(reply.size() >= 3 && reply.ends_with("\n# "))) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        reply.append(buf, static_cast<std::size_t>(n));
      }
    }
    settle(state, sw, kLines, 1);
  }
  ::close(fd);
  state.SetItemsProcessed(state.iterations() * kLines);
}

BENCHMARK(BM_OneShotBatch)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionExchanges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionExchangesBareSocket)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
