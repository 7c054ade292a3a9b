// ICLI access against the in-process simulator, each beside a bare-socket client that
// writes the same bytes (for the batch also in a single write): the difference is the
// access layer's own cost.
#include <sys/socket.h>
#include <unistd.h>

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

void BM_OneShotBatch(benchmark::State& state) {
  testing::TempRoot root;
  fake_switch::FakeSwitch sw;
  const auto lines = batch();
  for (auto _ : state) {
    auto r = icli_access::run_commands(lines);
    if (!r) state.SkipWithError(r.error().to_string().c_str());
    settle(state, sw, kLines);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_OneShotBatchBareSocket(benchmark::State& state) {
  testing::TempRoot root;
  fake_switch::FakeSwitch sw;
  const auto lines = batch();
  const std::string path = detail::socket_path();
  for (auto _ : state) {
    int fd = detail::connect_unix(path);
    detail::write_all(fd, detail::login_block("admin"));
    for (const auto& l : lines) detail::write_all(fd, l + "\n");
    ::close(fd);
    settle(state, sw, kLines);
  }
  state.SetItemsProcessed(state.iterations() * kLines);
}

// The same bytes in one write: the floor for a client that sends the batch as a whole.
void BM_OneShotBatchBareSingleWrite(benchmark::State& state) {
  testing::TempRoot root;
  fake_switch::FakeSwitch sw;
  std::string text = detail::login_block("admin");
  for (const auto& l : batch()) {
    text += l;
    text += '\n';
  }
  const std::string path = detail::socket_path();
  for (auto _ : state) {
    int fd = detail::connect_unix(path);
    if (fd < 0 || !detail::write_all(fd, text)) state.SkipWithError("bare write failed");
    ::close(fd);
    settle(state, sw, kLines);
  }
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

BENCHMARK(BM_OneShotBatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneShotBatchBareSocket)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneShotBatchBareSingleWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionExchanges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SessionExchangesBareSocket)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
