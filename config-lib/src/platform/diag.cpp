/*
 * Hands out named stderr loggers from one function-local DiagState, built on first use, which
 * holds the shared sink, the level and a mutex. Both diag overloads go through get, which creates
 * a logger the first time a name is asked for and afterwards finds it in spdlog's registry.
 */
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <mutex>

#include "platform/platform.hpp"

namespace quarvel::platform {

namespace {

struct DiagState {
  std::shared_ptr<spdlog::sinks::stderr_sink_mt> sink =
      std::make_shared<spdlog::sinks::stderr_sink_mt>();
  spdlog::level::level_enum level = spdlog::level::warn;
  std::mutex mutex;

  DiagState() {
    if (const char* env = std::getenv("QUARVEL_LOG"); env != nullptr && *env != '\0') {
      level = spdlog::level::from_str(env);
      // from_str answers "off" for words it does not know; keep warnings then.
      if (level == spdlog::level::off && std::string_view(env) != "off") {
        level = spdlog::level::warn;
      }
    }
  }

  spdlog::logger& get(std::string_view target) {
    // The lock spans lookup and registration: two threads missing the same name would both
    // register it, and spdlog throws on a duplicate.
    std::lock_guard lock(mutex);
    std::string name = target.empty() ? std::string("quarvel") : std::string(target);
    // The registry shares ownership, so the reference outlives this shared_ptr.
    if (auto existing = spdlog::get(name)) return *existing;
    auto logger = std::make_shared<spdlog::logger>(name, sink);
    logger->set_level(level);
    spdlog::register_logger(logger);
    return *logger;
  }
};

DiagState& state() {
  static DiagState s;
  return s;
}

}  // namespace

spdlog::logger& diag() {
  static spdlog::logger& logger = state().get({});
  return logger;
}

spdlog::logger& diag(std::string_view target) { return state().get(target); }

}  // namespace quarvel::platform
