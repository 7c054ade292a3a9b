/*
 * Builds the ICLI block for monitor session 1. The table builder loads the staged and the applied
 * row, and the formatter compares the two to decide whether the session must be removed before it
 * is set up again. A config without a destination or sources, or with a destination that has no
 * name, ends in the same switch-off block.
 */
#include "areas/mirror.hpp"

#include <algorithm>

#include "tables/config_traits.hpp"
#include "text/values.hpp"

namespace quarvel::mirror {

namespace {

constexpr std::string_view kTag = "APPLY MIRROR";

// Port 0 means no destination, and either half missing counts as off.
bool mirroring_on(const MirrorConfig& config) { return config.port != 0 && !config.ports.empty(); }

IcliLines session_off() { return {"conf t", "no monitor session 1", "end"}; }

// True when a port mirrored under `applied` is not a source of `config`.
bool sources_shrink(const MirrorConfig& config, const std::optional<MirrorConfig>& applied) {
  if (!applied || !mirroring_on(*applied)) return false;
  const auto kept = source_ports(config.ports);
  // With "1,2,3" applied and "1,3" wanted, port 2 is missing and the answer is true; with "1"
  // applied and "1,2" wanted it is false.
  for (int32_t port : source_ports(applied->ports)) {
    if (std::find(kept.begin(), kept.end(), port) == kept.end()) return true;
  }
  return false;
}

}  // namespace

MirrorConfig default_config() { return MirrorConfig{}; }

std::vector<int32_t> source_ports(std::string_view ports) {
  std::vector<int32_t> result;
  for (std::string_view piece : area_support::split(ports, ',')) {
    if (auto port = helpers::parse_decimal<int32_t>(piece)) result.push_back(*port);
  }
  return result;
}

IcliLines icli_lines(const MirrorConfig& config, const std::optional<MirrorConfig>& applied,
                     const area_support::PortNamer& interface_name) {
  if (!mirroring_on(config)) return session_off();
  const auto destination = interface_name(config.port);
  if (!destination) {
    area_support::log_apply_event(
        kTag, "mirroring off: destination port " + std::to_string(config.port) + " is unknown");
    return session_off();
  }
  IcliLines lines{"conf t"};
  if (sources_shrink(config, applied)) lines.emplace_back("no monitor session 1");
  lines.push_back("monitor session 1 destination " + *destination);
  for (int32_t port : source_ports(config.ports)) {
    if (auto source = interface_name(port)) {
      lines.push_back("monitor session 1 source " + *source + " both");
    }
  }
  lines.emplace_back("end");
  return lines;
}

IcliLines apply_icli(storage::ConfigDb& db, bool boot) {
  using Table = SingleRowConfig<MirrorConfig>;
  const auto applied = Table::load_staged_or_applied(db, false);
  auto row = boot ? applied : Table::load_staged_or_applied(db, true);
  // A resend compares the applied row with itself, so it never removes the session first.
  if (!row) row = applied;
  return icli_lines(row.value_or(default_config()), boot ? std::nullopt : applied,
                    area_support::applied_port_namer(db));
}

}  // namespace quarvel::mirror
