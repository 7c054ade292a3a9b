// Start of the CLI in "remote" mode on a pseudo-terminal until its first prompt, beside
// the start of a bare "sh -c true" until its end. Both are started the same way (a
// new pseudo-terminal, fork, exec), so the difference is the CLI's own start: opening
// the database, the warm-boot check, reading the switch name and the first prompt.
#include <chrono>
#include <optional>
#include <stdexcept>

#include <benchmark/benchmark.h>

#include "fake_switch/fake_switch.hpp"
#include "pty_process.hpp"
#include "store/boot.hpp"
#include "temp_root.hpp"

namespace {

using namespace quarvel;
using Clock = std::chrono::steady_clock;

// A root whose database a console start has set up (the simulator answers the set-up's
// questions), kept for the whole run.
testing::TempRoot& demo_root() {
  static testing::TempRoot root;
  static const bool ready = [] {
    root.write_file("/tmp/switch_model", "ZP8-14-600-AC");
    fake_switch::FakeSwitch sw({.model_kind = 1});
    if (!storage::setup_config_db()) throw std::runtime_error("set-up failed");
    return true;
  }();
  (void)ready;
  return root;
}

void BM_CliStartToPrompt(benchmark::State& state) {
  demo_root();
  for (auto _ : state) {
    const auto started = Clock::now();
    testing::PtyProcess cli(QUARVEL_CLI, {.args = {"remote"}});
    if (!cli.wait_for("# ")) {
      state.SkipWithError("no prompt");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
  }
}
BENCHMARK(BM_CliStartToPrompt)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ShellTrueStartToEnd(benchmark::State& state) {
  for (auto _ : state) {
    const auto started = Clock::now();
    testing::PtyProcess sh("/bin/sh", {.args = {"-c", "true"}});
    if (sh.wait_exit() != 0) {
      state.SkipWithError("sh -c true failed");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - started).count());
  }
}
BENCHMARK(BM_ShellTrueStartToEnd)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
