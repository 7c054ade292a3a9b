// One pass of the statistics thread against the simulator, which runs in a child
// process so that an instruction count of this process leaves it out:
//   valgrind --tool=callgrind --collect-atstart=no bench/monitor_pass_bench
// counts exactly kCountedPasses passes (the run prints how many) and exits.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <valgrind/callgrind.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

#include <benchmark/benchmark.h>

#include "areas/port.hpp"
#include "daemon/repeat_limiter.hpp"
#include "db/config_db.hpp"
#include "fake_switch/fake_switch.hpp"
#include "platform/platform.hpp"
#include "sql/executor.hpp"
#include "temp_root.hpp"
#include "threads/stats_thread.hpp"

namespace {

using namespace quarvel;
using namespace std::chrono_literals;

constexpr int kCountedPasses = 20;

// A 14-port DC board with applied port rows, its simulator in a child process, and the
// statistics thread's body after its start.
class PassRig {
 public:
  PassRig() {
    root_.write_file("/tmp/switch_model", "ZP8-14-600-DC");
    root_.write_file("/tmp/switch_mac", "02:5A:7C:00:00:01");
    root_.write_file("/tmp/switch_boardrev", "C");
    root_.write_file("/opt/quarvel/web/version.txt", "1.0.0");
    {
      auto db = storage::open_config_db(true);
      for (int p = 1; p <= 14; ++p) {
        PortConfig row = port::new_config(p);
        row.applied_status = 1;
        row.poe = p <= 8 ? "48V" : "OFF";
        (void)sql::insert(db, row);
      }
    }
    child_ = ::fork();
    if (child_ == 0) {
      fake_switch::Options options;
      options.model_kind = 2;
      fake_switch::FakeSwitch sw(options);
      sw.update([](fake_switch::SwitchState& s) {
        s.device.dcdc = {{"DCDC_Input_Voltage", "48.0"},
                         {"DCDC_Output_Voltage", "52.0"},
                         {"DCDC_Output_Current", "0.77"}};
      });
      for (;;) ::pause();
    }
    const std::string socket = platform::path("/var/run/icli.socket");
    while (!std::filesystem::exists(socket)) std::this_thread::sleep_for(10ms);

    context_.emplace(
        monitor::WorkerContext{monitor::ThreadLog("QUARVEL-STATS", "Stats Thread", &repeats_),
                               storage::open_config_db(false), env_, stop_.get_token()});
    spec_ = monitor::stats_thread::spec();
    body_ = spec_.make(*context_);
    if (!body_->start()) std::fprintf(stderr, "the statistics thread did not start\n");
  }

  ~PassRig() {
    body_.reset();
    context_.reset();
    ::kill(child_, SIGKILL);
    ::waitpid(child_, nullptr, 0);
  }

  void pass() { body_->pass(); }

 private:
  testing::TempRoot root_;
  pid_t child_ = -1;
  monitor::RepeatLimiter repeats_;
  monitor::WorkerEnv env_{repeats_, 1000ms};
  std::stop_source stop_;
  std::optional<monitor::WorkerContext> context_;
  monitor::WorkerSpec spec_;
  std::unique_ptr<monitor::WorkerBody> body_;
};

void BM_StatisticsPass(benchmark::State& state) {
  PassRig rig;
  for (auto _ : state) rig.pass();
}
BENCHMARK(BM_StatisticsPass)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (RUNNING_ON_VALGRIND) {
    PassRig rig;
    for (int i = 0; i < 3; ++i) rig.pass();  // first reads, caches, the first sample
    CALLGRIND_TOGGLE_COLLECT;
    for (int i = 0; i < kCountedPasses; ++i) rig.pass();
    CALLGRIND_TOGGLE_COLLECT;
    std::printf("counted %d statistics passes\n", kCountedPasses);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
