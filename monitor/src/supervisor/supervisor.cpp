#include "supervisor/supervisor.hpp"

#include <optional>
#include <string>

#include "areas/service_flags.hpp"
#include "daemon/stop_wait.hpp"
#include "daemon/thread_log.hpp"
#include "store/boot.hpp"
#include "switch_access/board_info.hpp"
#include "switch_access/board_values.hpp"
#include "threads/fan_thread.hpp"
#include "threads/poe_thread.hpp"
#include "threads/power_thread.hpp"
#include "threads/stats_thread.hpp"
#include "threads/watchdog_thread.hpp"

namespace quarvel::monitor {

namespace {

constexpr std::string_view kTag = "QUARVEL-PROCS";

void start_worker(ThreadControl& control, const WorkerSpec& spec, const WorkerEnv& env) {
  start_thread(control, [&spec, &env](std::stop_token stop) { run_worker(spec, env, stop); });
}

bool has_fans() {
  const auto fans = switch_access::model_fan_count();
  return !fans || *fans != 0;
}

// The service switch of a switch-following thread: on when the table holds no row or
// the read fails.
bool switched_on(storage::ConfigDb& db, const WorkerSpec& spec) {
  return service_flags::service_enabled(service_flags::load(db), spec.service).value_or(true);
}

}  // namespace

std::vector<WorkerSpec> default_workers() {
  // The watchdog hands its port actions to the PoE thread over this channel; the power
  // thread tells it which ports it shed.
  auto actions = std::make_shared<ActionChannel>();
  auto shed = std::make_shared<ShedPorts>();
  return {watchdog_thread::spec(actions), poe_thread::spec(actions, shed), power_thread::spec(shed),
          fan_thread::spec(), stats_thread::spec()};
}

void run_supervisor(std::stop_token stop, RepeatLimiter& repeats,
                    const SupervisorOptions& options) {
  const ThreadLog log(std::string(kTag), "Supervisor", &repeats);
  if (auto ensured = switch_access::ensure_dc_multiplier_default(); !ensured) {
    log("ensure DC_MULTIPLIER default: " + ensured.error().to_string());
  }

  if (!storage::boot_applied()) {
    if (options.announce_wait) log("Waiting for boot-apply");
    while (!storage::boot_applied()) {
      if (sleep_or_stop(stop, options.period)) return;
    }
  }

  std::optional<storage::ConfigDb> db;
  while (!db) {
    try {
      db.emplace(storage::open_config_db(false));
    } catch (const TaskAbort& e) {
      log.repeating(std::string("failed to open the configuration database: ") + e.what());
      if (sleep_or_stop(stop, options.period)) return;
    }
  }

  const WorkerEnv env{repeats, options.period};
  // One control per table row; their destructors stop what is still running.
  std::vector<ThreadControl> controls(options.workers.size());
  for (std::size_t i = 0; i < options.workers.size(); ++i) {
    const WorkerSpec& spec = options.workers[i];
    if (spec.launch == Launch::Once || (spec.launch == Launch::OnceWithFans && has_fans())) {
      start_worker(controls[i], spec, env);
    }
  }

  while (!stop.stop_requested()) {
    for (std::size_t i = 0; i < options.workers.size(); ++i) {
      const WorkerSpec& spec = options.workers[i];
      if (spec.launch != Launch::FollowsSwitch) continue;
      if (switched_on(*db, spec)) {
        if (!is_running(controls[i])) start_worker(controls[i], spec, env);
      } else if (is_running(controls[i])) {
        stop_thread(controls[i]);
      }
    }
    sleep_or_stop(stop, options.period);
  }
  // Every thread is asked first, so they wind down side by side.
  for (auto& control : controls) request_stop(control);
  for (auto& control : controls) stop_thread(control);
}

}  // namespace quarvel::monitor
