/*
 * Keeps the state of three kinds of port bounce and turns it into port actions. A watchdog's
 * check() probes its host when due and fires after repeated failures; a scheduled bounce's step()
 * plans, cuts and restores by the local clock; an on-demand step() counts its passes. They write
 * their actions into the caller's map and rely on being called again, since a cut and its end fall
 * in different calls. The once-done file carries the ids of Once bounces across restarts.
 */
#include "watchdog/watchdog_states.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <limits>

#include "areas/ping_watchdog.hpp"
#include "daemon/thread_log.hpp"
#include "document/conversions.hpp"
#include "platform/atomic_file.hpp"
#include "platform/platform.hpp"
#include "text/text.hpp"

namespace quarvel::monitor {

namespace {

// A bounce's cut ends within the minute of its hour.
constexpr std::int32_t kLongestScheduledCut = 59;

// A configured port below 1 means none: watchdogs and scheduled bounces then still keep their
// state and log, but switch nothing.
std::optional<std::uint32_t> port_of(std::int32_t port) {
  if (port < 1) return std::nullopt;
  return static_cast<std::uint32_t>(port);
}

bool is_address(int family, const std::string& host) {
  in6_addr address{};
  return ::inet_pton(family, host.c_str(), &address) == 1;
}

std::string once_done_path() { return platform::path("/switch/portbounce_once_done"); }

}  // namespace

std::string loggable_host(std::string_view host) {
  for (std::string_view scheme : {"http://", "https://"}) {
    if (!host.starts_with(scheme)) continue;
    const std::string_view rest = host.substr(scheme.size());
    const std::size_t authority_end = rest.find_first_of("/?#");
    const std::string_view authority = rest.substr(0, authority_end);
    // Only an '@' before the first '/', '?' or '#' ends a user part, and the last one counts:
    // after the scheme, name:w@rd@cam/x is logged as cam/x.
    const std::size_t at = authority.rfind('@');
    if (at == std::string_view::npos) return std::string(host);
    return std::string(scheme) + std::string(rest.substr(at + 1));
  }
  return std::string(host);
}

PingWatchdogState::PingWatchdogState(PingWatchdogConfig config)
    : row(std::move(config)), action(parse_action(row.action)) {}

// Runs a command and waits for its result: true on exit status 0, false on another status or when
// it could not be run, nothing when the host is refused.
std::optional<bool> PingWatchdogState::probe() const {
  if (!ping_watchdog::check_host(row.hostname)) return std::nullopt;
  // The "--" in each command keeps a host that begins with a dash from being read as an option.
  std::vector<std::string> argv;
  if (is_address(AF_INET, row.hostname)) {
    argv = {"ping", "-c", "3", "-W", "1", "--", row.hostname};
  } else if (is_address(AF_INET6, row.hostname)) {
    // wget takes no bare IPv6 address ("::1" is not a URL).
    argv = {"ping", "-6", "-c", "3", "-W", "1", "--", row.hostname};
  } else {
    argv = {"wget", "-T", "1", "-t", "1", "-O", platform::path("/dev/null"), "--", row.hostname};
  }
  const auto result = platform::run(argv);
  return result && result->exit_status == 0;
}

std::optional<WatchdogAction> PingWatchdogState::check(Mark now, PortActionMap& actions,
                                                       const ThreadLog& log) {
  // The first call only starts the timing; nothing is probed.
  if (!last_check) {
    last_check = now;
    return std::nullopt;
  }
  if (!row.enable) {
    first_check = true;
    return std::nullopt;
  }
  std::int64_t wait = row.ping_interval;
  if (first_check) wait += row.startup_delay;
  const auto elapsed = std::chrono::floor<std::chrono::seconds>(now - *last_check).count();
  // Whole seconds must exceed the wait: interval 10 and startup delay 60 give a first probe after
  // 71 s at the earliest, and later ones at least 11 s apart.
  if (elapsed <= wait) return std::nullopt;

  const std::optional<bool> reached = probe();
  first_check = false;
  last_check = now;
  if (!reached) {
    if (!host_refused_logged) {
      log("Watchdog '" + row.description +
          "': the host is not a host name, an address or an http(s) URL; not checked");
    }
    host_refused_logged = true;
    return std::nullopt;
  }
  if (*reached) {
    if (fired) {
      fired = false;
      failures = 0;
    }
    return std::nullopt;
  }
  // A threshold of 3 lets three failed probes pass and fires on the fourth. The count then
  // restarts, so a host that stays down fires again on the eighth.
  if (std::int64_t{failures} < row.failure_threshold) {
    ++failures;
    return std::nullopt;
  }
  fired = true;
  failures = 0;
  const std::string line =
      "Watchdog '" + row.description + "' failure checking " + loggable_host(row.hostname);
  const auto port = port_of(row.port);
  if (!port) {
    log(line);
    return std::nullopt;
  }
  log(line + ", watchdog triggered on port " + std::to_string(*port) + ", action is " +
      std::string(display_name(action)));
  // The map carries the action to the PoE thread; the return value lets the caller start a cut or
  // take the action back out.
  actions[*port] = action;
  return action;
}

PortBounceState::PortBounceState(PortBounceConfig config, bool ran_once, const ThreadLog& log)
    : row(std::move(config)) {
  // A configured 90 becomes 59, and -5 becomes 0.
  cut_seconds = std::clamp(row.cut_power_for, 0, kLongestScheduledCut);
  if (cut_seconds != row.cut_power_for) {
    log("'" + row.description + "' asks to cut power for " + std::to_string(row.cut_power_for) +
        "s; a scheduled bounce cuts for 0 to 59s, so it cuts for " + std::to_string(cut_seconds) +
        "s");
  }
  if (ran_once && row.schedule_type == "Once") started = true;
}

std::optional<std::string> PortBounceState::step(const LocalNow& now, PortActionMap& actions,
                                                 const ThreadLog& log) {
  if (!row.enable) return std::nullopt;
  const auto port = port_of(row.port);
  // A finished Once bounce stays idle; the others clear started and are planned anew in this same
  // call.
  if (started && done) {
    if (row.schedule_type == "Once") return std::nullopt;
    started = false;
  }
  if (cutting()) {
    // This comparison and the one for the start are strict: with one call a second, a 10:00:00
    // start with a 5 s cut goes down at 10:00:01 and comes back at 10:00:06.
    if (now.seconds() > end_time) {
      if (port) actions[*port] = WatchdogAction::EnablePower;
      done = true;
      log("'" + row.description + "' bounce completed");
    }
    return std::nullopt;
  }
  if (done) {
    auto start = portbounce_utils::next_run(row.hour, row.schedule_type, row.weekday,
                                            row.day_of_the_month, 0, now);
    // done stays set on an error, so the next call plans again.
    if (!start) return start.error();
    // The cut's end follows its start, also when the start moved to another day.
    start_time = *start;
    end_time = *start + cut_seconds;
    done = false;
    last_error.clear();
    return std::nullopt;
  }
  if (now.seconds() > start_time) {
    if (port) actions[*port] = WatchdogAction::DisablePower;
    started = true;
    log("'" + row.description + "' bounce triggered");
  }
  return std::nullopt;
}

void PortBounceState::end_cut(PortActionMap& actions, const ThreadLog& log, std::string_view why) {
  if (!cutting()) return;
  if (const auto port = port_of(row.port)) actions[*port] = WatchdogAction::EnablePower;
  // started stays set, so a Once bounce that was ended early does not run again.
  done = true;
  log("'" + row.description + "' bounce ended early: " + std::string(why));
}

std::optional<std::pair<std::uint32_t, bool>> OnDemandBounce::parse_file_name(
    std::string_view name) {
  constexpr std::string_view kPrefix = "ondemand_bounce_";
  if (!name.starts_with(kPrefix)) return std::nullopt;
  name.remove_prefix(kPrefix.size());
  bool link = false;
  if (name.starts_with("power_")) {
    name.remove_prefix(6);
  } else if (name.starts_with("link_")) {
    name.remove_prefix(5);
    link = true;
  } else {
    return std::nullopt;
  }
  const auto number = bidir_data::parse_i64(name);
  // Tested before the narrowing cast, which would turn 4294967296 into port 0.
  if (!number || *number < 0 || *number > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  return std::pair{static_cast<std::uint32_t>(*number), link};
}

bool OnDemandBounce::step(PortActionMap& actions) {
  WatchdogAction action = WatchdogAction::None;
  // Calls with passes 0 to 3 write None, disable, disable, None, and the fourth reports the end.
  // None also replaces an action already in the map for this port.
  if (passes == 1 || passes == 2) {
    action = link ? WatchdogAction::DisableLink : WatchdogAction::DisablePower;
  }
  actions[port] = action;
  const bool finished = passes >= 3;
  ++passes;
  return finished;
}

std::set<std::int32_t> load_once_done() {
  std::set<std::int32_t> ids;
  std::string content;
  // Without a readable file there are no ids; words that do not parse as numbers are skipped.
  if (!text::read_file(once_done_path(), content)) return ids;
  for (std::string_view word : text::split_words(content)) {
    if (const auto id = bidir_data::parse_i32(word)) ids.insert(*id);
  }
  return ids;
}

bool save_once_done(const std::set<std::int32_t>& ids, std::string* error) {
  std::string content;
  for (const std::int32_t id : ids) content += std::to_string(id) + "\n";
  auto written = atomic_file::write_atomic(once_done_path(), content, 0644);
  if (!written && error != nullptr) *error = written.error().to_string();
  return written.has_value();
}

}  // namespace quarvel::monitor
