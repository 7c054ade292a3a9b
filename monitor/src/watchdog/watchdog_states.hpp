#pragma once

// What the ping-watchdog thread keeps per ping watchdog, per scheduled bounce and per
// on-demand bounce request, and how each of them fills a pass's action map.

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "poe/port_actions.hpp"
#include "tables/records.hpp"
#include "watchdog/schedule.hpp"

namespace quarvel::monitor {

class ThreadLog;

using Mark = std::chrono::steady_clock::time_point;

// The host as log lines show it: a URL without its user-info part.
std::string loggable_host(std::string_view host);

struct PingWatchdogState {
  PingWatchdogConfig row;
  WatchdogAction action = WatchdogAction::None;
  std::optional<Mark> last_check;
  std::uint32_t failures = 0;
  bool first_check = true;
  bool fired = false;
  bool host_refused_logged = false;

  explicit PingWatchdogState(PingWatchdogConfig config);

  // Once per pass while the service is on: probes when the interval has passed and
  // puts the action into `actions` when the failures reach the threshold. Gives the
  // action put out, if any.
  std::optional<WatchdogAction> check(Mark now, PortActionMap& actions, const ThreadLog& log);

  // "ping" for a dotted IPv4 address, "ping -6" for an IPv6 address, "wget" for anything
  // else; the host goes after "--" and only when it is a host name, an address or an
  // http(s) URL (else no probe runs and nothing is counted: nullopt).
  std::optional<bool> probe() const;
};

struct PortBounceState {
  PortBounceConfig row;
  std::int32_t cut_seconds = 0;  // the cut length in force (0 .. 59)
  std::int64_t start_time = 0;
  std::int64_t end_time = 0;
  bool started = false;
  bool done = true;
  std::string last_error;  // the schedule error logged for this state, logged once

  // A "Once" row whose bounce has run before (`ran_once`) stays done.
  PortBounceState(PortBounceConfig config, bool ran_once, const ThreadLog& log);

  bool cutting() const { return started && !done; }

  // Once per pass while the service is on; an error text when the schedule has no next
  // run (the caller logs it when it differs from the last one).
  std::optional<std::string> step(const LocalNow& now, PortActionMap& actions,
                                  const ThreadLog& log);

  // Gives the port back now (the row changed, went away, or the service went off).
  void end_cut(PortActionMap& actions, const ThreadLog& log, std::string_view why);
};

struct OnDemandBounce {
  std::uint32_t port = 0;
  bool link = false;
  std::uint32_t passes = 0;

  // "ondemand_bounce_power_<n>" or "ondemand_bounce_link_<n>" (<n> decimal, optional
  // sign, 0 .. 4294967295): the port and whether it is a link bounce.
  static std::optional<std::pair<std::uint32_t, bool>> parse_file_name(std::string_view name);

  // None, Disable, Disable, None on four passes; true once the fourth has been put out.
  bool step(PortActionMap& actions);
};

// The "Once" bounces that have run, by row id, in "/switch/portbounce_once_done" (one id
// a line, replaced whole), so that a restart does not run them again.
std::set<std::int32_t> load_once_done();
bool save_once_done(const std::set<std::int32_t>& ids, std::string* error);

}  // namespace quarvel::monitor
