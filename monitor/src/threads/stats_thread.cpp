#include "threads/stats_thread.hpp"

#include <chrono>
#include <optional>
#include <vector>

#include "daemon/stop_wait.hpp"
#include "queries/switch_queries.hpp"
#include "spikes/ground_spikes.hpp"
#include "utils/board_info.hpp"
#include "utils/ground_spikes.hpp"

namespace quarvel::monitor::stats_thread {

namespace {

class StatsBody final : public WorkerBody {
 public:
  explicit StatsBody(WorkerContext& context) : context_(context) {}

  bool start() override {
    const auto model = switch_access::read_model();
    spikes_ = ground_spikes::load_sorted();
    if (!model) {
      // The supervisor starts the thread again a second later; the line is rate-limited.
      context_.log.repeating("Failed to get model");
      return false;
    }
    // No pass runs without a session; a stop ends the wait at once.
    for (;;) {
      auto session = switch_access::open_thread_session(context_.log);
      if (session) {
        session_.emplace(std::move(*session));
        return true;
      }
      context_.log.repeating("error opening the icli session: " + session.error().to_string());
      if (sleep_or_stop(context_.stop, context_.env.period)) return false;
    }
  }

  void pass() override {
    float ground_current = -1;
    if (auto device = switch_access::query_device_status(*session_)) {
      ground_current = device->ac_gnd_current;
    } else {
      context_.log.repeating(device.error().to_string());
    }
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    ground_spikes::record_pass(spikes_, ground_current, now < 0 ? 0 : now, context_.log);
  }

  // The thread keeps a one-second rhythm: it sleeps for what is left of its period.
  std::chrono::nanoseconds rest(std::chrono::steady_clock::time_point began,
                                std::chrono::milliseconds period) override {
    const auto spent = std::chrono::steady_clock::now() - began;
    return spent < period ? period - spent : std::chrono::nanoseconds{0};
  }

 private:
  WorkerContext& context_;
  std::optional<IcliSession> session_;
  std::vector<GroundSpike> spikes_;
};

}  // namespace

WorkerSpec spec() {
  return WorkerSpec{
      .service = "stats",
      .tag = "QUARVEL-STATS",
      .thread_name = "Stats Thread",
      .first_line = "Initializing Quarvel-Stats",
      .stop_line = "Stopping Stats Thread",
      .gated = false,
      .launch = Launch::FollowsSwitch,
      .make = [](WorkerContext& context) -> std::unique_ptr<WorkerBody> {
        return std::make_unique<StatsBody>(context);
      },
  };
}

}  // namespace quarvel::monitor::stats_thread
