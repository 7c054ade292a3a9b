/*
 * Turns ping watchdogs, scheduled bounces and on-demand requests into port actions, one pass at a
 * time. start() loads the ids of Once bounces that have run and the configured rows. pass()
 * rereads the rows, lets each due state add its action to one PortActionMap, and sends that map
 * over the ActionChannel. Scheduled bounces step after the watchdogs and on-demand requests last,
 * so for a shared port the later step replaces the earlier action. States outlive a pass, and a
 * row whose id is unchanged keeps its state. With the service off, running cuts are ended and only
 * on-demand requests go on.
 */
#include "threads/watchdog_thread.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "areas/service_flags.hpp"
#include "platform/atomic_file.hpp"
#include "platform/platform.hpp"
#include "records/applied_rows.hpp"
#include "watchdog/watchdog_states.hpp"

namespace quarvel::monitor::watchdog_thread {

namespace {

// A watchdog's power or link bounce in progress: given back once `until` has passed or
// its watchdog changed, went away or was disabled.
struct RunningCut {
  std::uint32_t port = 0;
  std::int32_t key = 0;
  std::optional<std::int32_t> id;
  Mark until;
};

class WatchdogBody final : public WorkerBody {
 public:
  // clocks.monotonic must not be null, as it is dereferenced here; a null wall or zone is replaced
  // by a default. The clocks are held by reference and must outlive the body.
  WatchdogBody(WorkerContext& context, std::shared_ptr<ActionChannel> actions, Clocks clocks)
      : context_(context),
        log_(context.log),
        actions_(std::move(actions)),
        mono_(*clocks.monotonic),
        wall_(clocks.wall != nullptr ? *clocks.wall : platform::system_clock()),
        zone_(clocks.zone != nullptr ? clocks.zone : local_zone()) {}

  bool start() override {
    // Must come before the bounces are added: add_bounce() reads once_done_ to decide whether a
    // Once bounce has run already, and with an empty set it would run again after a restart.
    once_done_ = load_once_done();
    if (auto rows = newest_applied_rows<PingWatchdogConfig>(context_.db)) {
      for (auto& row : *rows) {
        const std::int32_t key = row.conf_mark_no;
        watchdogs_.insert_or_assign(key, PingWatchdogState(std::move(row)));
      }
    }
    if (auto rows = newest_applied_rows<PortBounceConfig>(context_.db)) {
      for (auto& row : *rows) add_bounce(std::move(row));
    }
    static constexpr const char* kOrdinals[] = {"first", "second"};
    for (const char* ordinal : kOrdinals) {
      if (actions_->send({}, context_.stop) != ActionChannel::Sent::Delivered) {
        log_(std::string("Failure occured for initializing watchdog_channel buffer, ") + ordinal +
             ": the PoE thread is gone");
      }
    }
    return true;
  }

  void pass() override {
    scan_requests();
    PortActionMap map;
    if (!service_flags::service_on(context_.db, "watchdog")) {
      // Cuts in progress end with the service; requests are still carried out.
      const bool cutting = !cuts_.empty() || std::ranges::any_of(bounces_, [](const auto& b) {
        return b.second.cutting();
      });
      if (ondemand_.empty() && !cutting) return;
      end_watchdog_cuts(map, true);
      for (auto& [key, bounce] : bounces_) bounce.end_cut(map, log_, "the watchdog service is off");
    } else {
      refresh_watchdogs();
      refresh_bounces(map);
      const Mark now = mono_.now();
      for (auto& [key, watchdog] : watchdogs_) {
        const auto fired = watchdog.check(now, map, log_);
        if (fired != WatchdogAction::BouncePower && fired != WatchdogAction::BounceLink) continue;
        if (cutting(watchdog)) {
          // Its port is down already: a second bounce would give it back early.
          map.erase(static_cast<std::uint32_t>(watchdog.row.port));
        } else {
          start_cut(watchdog, now);
        }
      }
      // Runs after the checks so that a cut begun in this pass is held by its own map entry: with
      // cut_power_for 0 it is due at once, yet its port is given back on a later pass.
      end_watchdog_cuts(map, false);
      const LocalNow local{zone_, wall_.now()};
      for (auto& [key, bounce] : bounces_) {
        // Sampled before step() so that only the change into cutting is recorded. The id is saved
        // as the cut begins, not when it ends, so a restart during the cut does not run a Once
        // bounce again.
        const bool was_cutting = bounce.cutting();
        // A schedule error can come back on every pass, so it is logged only when its text differs
        // from the last one.
        if (auto error = bounce.step(local, map, log_); error && *error != bounce.last_error) {
          log_("when testing portbounce " + bounce.row.description + ", got error: " + *error);
          bounce.last_error = *error;
        }
        if (!was_cutting && bounce.cutting()) remember_once(bounce);
      }
    }
    // step() returns true on the request's last pass, which removes it and lets a new request for
    // that port in.
    for (auto entry = ondemand_.begin(); entry != ondemand_.end();) {
      entry = entry->second.step(map) ? ondemand_.erase(entry) : std::next(entry);
    }
    if (actions_->send(std::move(map), context_.stop) == ActionChannel::Sent::ReceiverGone) {
      log_.repeating("Failed to deliver watchdog channel msg");
    }
  }

 private:
  // Replaces any state under the same key, so a running cut must be ended first or its port would
  // stay down.
  void add_bounce(PortBounceConfig row) {
    const std::int32_t key = row.conf_mark_no;
    const bool ran = row.id && once_done_.contains(*row.id);
    bounces_.insert_or_assign(key, PortBounceState(std::move(row), ran, log_));
  }

  void refresh_watchdogs() {
    auto rows = newest_applied_rows<PingWatchdogConfig>(context_.db);
    if (!rows) return;  // a failed read keeps every state and timer
    std::set<std::int32_t> keys;
    for (auto& row : *rows) {
      keys.insert(row.conf_mark_no);
      auto found = watchdogs_.find(row.conf_mark_no);
      // The same id means an unchanged entry, whose failure count and timers go on. Another id
      // replaces the state, which starts its timing afresh.
      if (found != watchdogs_.end() && found->second.row.id == row.id) continue;
      const std::int32_t key = row.conf_mark_no;
      watchdogs_.insert_or_assign(key, PingWatchdogState(std::move(row)));
    }
    // A cut of a watchdog dropped here stays in cuts_; end_watchdog_cuts() finds no owner for it
    // and gives the port back.
    std::erase_if(watchdogs_, [&](const auto& entry) { return !keys.contains(entry.first); });
  }

  void refresh_bounces(PortActionMap& map) {
    auto rows = newest_applied_rows<PortBounceConfig>(context_.db);
    if (!rows) return;
    std::set<std::int32_t> keys;
    for (auto& row : *rows) {
      keys.insert(row.conf_mark_no);
      auto found = bounces_.find(row.conf_mark_no);
      if (found != bounces_.end() && found->second.row.id == row.id) continue;
      if (found != bounces_.end()) found->second.end_cut(map, log_, "its entry changed");
      add_bounce(std::move(row));
    }
    for (auto entry = bounces_.begin(); entry != bounces_.end();) {
      if (keys.contains(entry->first)) {
        ++entry;
        continue;
      }
      entry->second.end_cut(map, log_, "its entry was deleted");
      entry = bounces_.erase(entry);
    }
  }

  bool cutting(const PingWatchdogState& watchdog) const {
    return std::ranges::any_of(cuts_, [&](const RunningCut& cut) {
      return cut.key == watchdog.row.conf_mark_no && cut.id == watchdog.row.id;
    });
  }

  void start_cut(const PingWatchdogState& watchdog, Mark now) {
    const auto port = static_cast<std::uint32_t>(watchdog.row.port);
    // Keeps one cut per port: when two watchdogs share a port, the later bounce decides when it is
    // given back.
    std::erase_if(cuts_, [&](const RunningCut& cut) { return cut.port == port; });
    const auto length = std::chrono::seconds(std::max(watchdog.row.cut_power_for, 0));
    cuts_.push_back({port, watchdog.row.conf_mark_no, watchdog.row.id, now + length});
  }

  // Gives back the ports of the cuts that are over (or all of them).
  void end_watchdog_cuts(PortActionMap& map, bool all) {
    const Mark now = mono_.now();
    std::erase_if(cuts_, [&](const RunningCut& cut) {
      const auto owner = watchdogs_.find(cut.key);
      const bool over = all || now >= cut.until || owner == watchdogs_.end() ||
                        owner->second.row.id != cut.id || !owner->second.row.enable;
      // A port the map already names this pass is given back on the next one.
      if (!over || map.contains(cut.port)) return false;
      map[cut.port] = WatchdogAction::EnablePower;
      return true;
    });
  }

  void remember_once(const PortBounceState& bounce) {
    if (bounce.row.schedule_type != "Once" || !bounce.row.id) return;
    // Rebuilt from the bounces configured now, so ids of deleted entries drop out: with {4, 9}
    // recorded, entry 4 deleted and 12 starting, {9, 12} is saved.
    std::set<std::int32_t> ids;
    for (const auto& [key, state] : bounces_) {
      const bool ran = state.row.id && (once_done_.contains(*state.row.id) || &state == &bounce);
      if (state.row.schedule_type == "Once" && ran) ids.insert(*state.row.id);
    }
    std::string error;
    if (!save_once_done(ids, &error)) log_.repeating("failed to record a Once bounce: " + error);
    // Taken over even when the save failed, so this process still knows that the bounce has run.
    once_done_ = std::move(ids);
  }

  // The request files in "/tmp": each one taken (and removed) once; a request for a port
  // with one pending is dropped. Only regular files of root count, never a link.
  void scan_requests() {
    const std::string dir = platform::path("/tmp");
    DIR* stream = ::opendir(dir.c_str());
    if (stream == nullptr) return;
    while (const dirent* entry = ::readdir(stream)) {
      const std::string_view name = entry->d_name;
      const auto request = OnDemandBounce::parse_file_name(name);
      if (!request) continue;
      const std::string path = dir + "/" + std::string(name);
      if (!atomic_file::request_file_present(path)) continue;
      ::unlink(path.c_str());
      const auto [port, link] = *request;
      // The file is already unlinked at this point, so a request dropped for a pending one does
      // not come up again on the next pass.
      if (ondemand_.contains(port)) continue;
      ondemand_.emplace(port, OnDemandBounce{port, link, 0});
      log_(std::string("On-demand ") + (link ? "link" : "power") + " bounce requested for port " +
           std::to_string(port));
    }
    ::closedir(stream);
  }

  WorkerContext& context_;
  const ThreadLog& log_;
  std::shared_ptr<ActionChannel> actions_;
  const MonotonicClock& mono_;
  const platform::Clock& wall_;
  const date::time_zone* zone_;
  std::map<std::int32_t, PingWatchdogState> watchdogs_;
  std::map<std::int32_t, PortBounceState> bounces_;
  std::map<std::uint32_t, OnDemandBounce> ondemand_;
  std::vector<RunningCut> cuts_;
  // Ids of Once bounces that have begun their cut; loaded in start(), replaced in remember_once().
  std::set<std::int32_t> once_done_;
};

}  // namespace

// pass() tests the service flag itself, because on-demand requests are carried out with the
// service off too. Each body made shares the captured channel.
WorkerSpec spec(std::shared_ptr<ActionChannel> actions, Clocks clocks) {
  return WorkerSpec{
      .service = "watchdog",
      .tag = "PINGWATCHDOG",
      .thread_name = "quarvel-watchdog",
      .first_line = "Initializing Watchdog Proc",
      .stop_line = "Stopping Watchdog Thread",
      .gated = false,
      .launch = Launch::Once,
      .make = [actions, clocks](WorkerContext& context) -> std::unique_ptr<WorkerBody> {
        return std::make_unique<WatchdogBody>(context, actions, clocks);
      },
  };
}

}  // namespace quarvel::monitor::watchdog_thread
