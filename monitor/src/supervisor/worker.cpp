/*
 * Drives a worker body through its life on the calling thread: log and database connection first,
 * then the body made from them, its start, the repeated passes and at last finish. A TaskAbort
 * from a pass or from finish is logged and the thread carries on; any other exception from them
 * leaves run_worker, skipping the stop line.
 */
#include "supervisor/worker.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "areas/service_flags.hpp"
#include "daemon/stop_wait.hpp"
#include "platform/platform.hpp"
#include "supervisor/pause_rule.hpp"

namespace quarvel::monitor {

// The time spent in the pass is not subtracted: a 200 ms pass with a 1000 ms period begins again
// after about 1200 ms.
std::chrono::nanoseconds WorkerBody::rest(std::chrono::steady_clock::time_point,
                                          std::chrono::milliseconds period) {
  return period;
}

namespace {

// The thread's connection; while the database cannot be opened, retried every period.
std::optional<storage::ConfigDb> open_database(const ThreadLog& log, const WorkerEnv& env,
                                               const std::stop_token& stop) {
  for (;;) {
    try {
      return storage::open_config_db(false);
    } catch (const TaskAbort& e) {
      log.repeating(std::string("failed to open the configuration database: ") + e.what());
    }
    if (sleep_or_stop(stop, env.period)) return std::nullopt;
  }
}

}  // namespace

void run_worker(const WorkerSpec& spec, const WorkerEnv& env, std::stop_token stop) {
  ThreadLog log(std::string(spec.tag), std::string(spec.thread_name), &env.repeats);
  log(spec.first_line);
  auto db = open_database(log, env, stop);
  if (!db) {
    log(spec.stop_line);
    return;
  }

  // The log and the connection move into the context here, so the code below logs through `out`
  // and no longer through `log`.
  WorkerContext context{std::move(log), std::move(*db), env, stop};
  const ThreadLog& out = context.log;
  // Declared after the context and so destroyed before it, which lets a body keep references into
  // the context.
  std::unique_ptr<WorkerBody> body = spec.make(context);
  // A body whose start() returns false gets no finish() call.
  if (!body->start()) {
    if (stop.stop_requested()) out(spec.stop_line);
    return;
  }

  std::uint32_t apply_passes = 0;
  std::uint32_t upgrade_passes = 0;
  while (!stop.stop_requested()) {
    if (switch_access::pause_pass(apply_passes, upgrade_passes)) {
      sleep_or_stop(stop, env.period);
      continue;
    }
    const auto began = std::chrono::steady_clock::now();
    if (!spec.gated || service_flags::service_on(context.db, spec.service)) {
      try {
        body->pass();
      } catch (const TaskAbort& e) {
        out.repeating(e.what());
      }
    }
    if (stop.stop_requested()) break;
    sleep_or_stop(stop, body->rest(began, env.period));
  }
  try {
    body->finish();
  } catch (const TaskAbort& e) {
    out.repeating(e.what());
  }
  out(spec.stop_line);
}

}  // namespace quarvel::monitor
