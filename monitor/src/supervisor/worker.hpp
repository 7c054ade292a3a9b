#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string_view>

#include "daemon/thread_log.hpp"
#include "db/config_db.hpp"

namespace quarvel::monitor {

class RepeatLimiter;

// What the supervisor gives every worker thread for its whole life.
struct WorkerEnv {
  RepeatLimiter& repeats;
  // The length of a pass (a second; tests shorten it).
  std::chrono::milliseconds period{1000};
};

// What a worker thread's body works with; the database connection is the thread's own.
struct WorkerContext {
  ThreadLog log;
  storage::ConfigDb db;
  const WorkerEnv& env;
  std::stop_token stop;
};

// The work of one kind of worker thread inside the common pass skeleton.
class WorkerBody {
 public:
  virtual ~WorkerBody() = default;
  // Set-up before the first pass; false ends the thread (with its stop line only when
  // a stop was requested meanwhile).
  virtual bool start() { return true; }
  // One pass's work.
  virtual void pass() = 0;
  // Called once when a stop ends the passes, before the stop line.
  virtual void finish() {}
  // The sleep after a pass that began at `began`: a whole period unless overridden.
  virtual std::chrono::nanoseconds rest(std::chrono::steady_clock::time_point began,
                                        std::chrono::milliseconds period);
};

// How the supervisor runs a kind of worker thread.
enum class Launch {
  Once,           // started once after the boot wait, runs until the daemon ends
  OnceWithFans,   // the same, on boards with fans or whose model cannot be read
  FollowsSwitch,  // started and stopped every second by its service switch
};

// One row of the supervisor's thread table.
struct WorkerSpec {
  std::string_view service;  // the switch of quarvelprocsconfigs: "stats", "fans", ...
  std::string_view tag;
  std::string_view thread_name;  // names the thread in standard-output reports
  std::string_view first_line;
  std::string_view stop_line;
  // Does the work only while its service switch is on (all but the statistics thread,
  // whose switch the supervisor follows instead).
  bool gated = true;
  Launch launch = Launch::Once;
  std::function<std::unique_ptr<WorkerBody>(WorkerContext&)> make;
};

// The pass skeleton: first line, own database connection, the body's set-up, then
// passes (pause rule, switch test, work, stop test, sleep) until a stop is requested.
// A stop also ends a paused pass or a sleep at once.
void run_worker(const WorkerSpec& spec, const WorkerEnv& env, std::stop_token stop);

}  // namespace quarvel::monitor
