// Watchdog mode: the settings of one ping watchdog in "pingwatchdogconfigs".

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "areas/ping_watchdog.hpp"
#include "areas/port.hpp"
#include "commands/commands.hpp"
#include "commands/entry_staging.hpp"
#include "engine/words.hpp"
#include "tables/column_rules.hpp"
#include "tables/config_traits.hpp"
#include "text/text.hpp"

namespace quarvel::cli {

namespace {

constexpr std::string_view kTooShort = "\nEnter at least least 1 characters\n\n";

// Stages watchdog `id` (current entry, else a new one) with one change.
template <class Change>
void stage_watchdog(CmdArg& arg, uint32_t id, Change&& change) {
  stage_entry(arg.out,
              Staging<PingWatchdogConfig>{"\nError staging changes\n", nullptr, "Watchdog"}, id,
              &ping_watchdog::new_config, std::forward<Change>(change));
}

template <class T>
void stage_value(CmdArg& arg, uint32_t id, T PingWatchdogConfig::*field, T value) {
  stage_watchdog(arg, id, [&](PingWatchdogConfig& c) -> Refusal {
    c.*field = std::move(value);
    return std::nullopt;
  });
}

void stage_count(CmdArg& arg, int32_t PingWatchdogConfig::*field) {
  const auto* input = arg.get<arg::NumberAndId>();
  if (input == nullptr) return;
  if (!column_rules::kWatchdogCount.allows(input->number)) {
    arg.out.write("\n Enter a value greater than 1\n");
    return;
  }
  stage_value(arg, input->id, field, input->number);
}

// Switches a flag on; one that is on already in the entry as it stands (its staged row,
// else its applied row) is left alone.
void switch_on_unless_current(CmdArg& arg, bool PingWatchdogConfig::*field,
                              std::string_view already) {
  const auto* input = arg.get<arg::Id>();
  if (input == nullptr) return;
  stage_watchdog(arg, input->id, [&](PingWatchdogConfig& c) -> Refusal {
    if (c.*field) return std::string(already);
    c.*field = true;
    return std::nullopt;
  });
}

using column_rules::kWatchdogActions;

}  // namespace

void watchdog_action(CmdArg arg) {
  const auto* input = arg.get<arg::TextAndId>();
  if (input == nullptr) return;
  const std::string action = column_rules::word_of(input->text);
  if (std::ranges::find(kWatchdogActions, action) == kWatchdogActions.end()) {
    arg.out.write(
        "\nChoose between <bounce power, bounce link, disable power, enable power, disable "
        "link>\n\n");
    return;
  }
  stage_value(arg, input->id, &PingWatchdogConfig::action, action);
}

void watchdog_description(CmdArg arg) {
  auto* input = arg.get<arg::TextAndId>();
  if (input == nullptr) return;
  if (input->text.empty()) {
    arg.out.write(kTooShort);
    return;
  }
  stage_value(arg, input->id, &PingWatchdogConfig::description, std::move(input->text));
}

void watchdog_enable(CmdArg arg) {
  switch_on_unless_current(arg, &PingWatchdogConfig::enable, "\n Watchdog already enabled\n");
}

void watchdog_failures(CmdArg arg) { stage_count(arg, &PingWatchdogConfig::failure_threshold); }

// The daemon hands the host to ping or to a web request: only a name, an address or an
// http(s) URL, and never something that reads as an option.
void watchdog_host(CmdArg arg) {
  auto* input = arg.get<arg::TextAndId>();
  if (input == nullptr) return;
  if (input->text.empty()) {
    arg.out.write(kTooShort);
    return;
  }
  if (!ping_watchdog::check_host(input->text)) {
    arg.out.write("\n Enter a host name, an IP address or an http(s) URL\n");
    return;
  }
  stage_value(arg, input->id, &PingWatchdogConfig::hostname, std::move(input->text));
}

void watchdog_interval(CmdArg arg) { stage_count(arg, &PingWatchdogConfig::ping_interval); }

void watchdog_notify(CmdArg arg) {
  switch_on_unless_current(arg, &PingWatchdogConfig::notify_on_bounce,
                           "\n Watchdog already set to notify on failure\n");
}

// A port of the board (as the staging gate counts them), or "none" for 0.
void watchdog_port(CmdArg arg) {
  const auto* input = arg.get<arg::TextAndId>();
  if (input == nullptr) return;
  int32_t ports = 0;
  {
    auto db = storage::open_config_db(false);
    ports = port::count_ports(db).value_or(0);
  }
  if (ports < 1) {
    arg.out.write("\n The switch's port count cannot be read; the port is left unchanged\n");
    return;
  }
  int32_t port = 0;
  bool usable = false;
  if (const auto number = parse_number(input->text)) {
    port = *number;
    usable = port >= 1 && port <= ports;
  } else {
    usable = text::ascii_upper(text::trim(input->text)) == "NONE";
  }
  if (!usable) {
    arg.out.write(fmt::format("\n Enter port or none <none, 1-{}>\n", ports));
    return;
  }
  stage_value(arg, input->id, &PingWatchdogConfig::port, port);
}

void watchdog_show(CmdArg arg) { show_entry<PingWatchdogConfig>(arg); }

void watchdog_startup(CmdArg arg) { stage_count(arg, &PingWatchdogConfig::startup_delay); }

}  // namespace quarvel::cli
