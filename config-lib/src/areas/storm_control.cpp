/*
 * Turns the stored storm limits and loop protection switch into ICLI lines. apply_icli loads the
 * row and, if loop protection is on, the port names, and icli_lines builds the blocks from them.
 * Both the input check and the line builder use limit_value, so a limit that check_limit accepts
 * is also one that gets sent.
 */
#include "areas/storm_control.hpp"

#include <cstdint>
#include <optional>

#include "areas/area_support.hpp"
#include "tables/config_traits.hpp"
#include "text/text.hpp"
#include "text/values.hpp"

namespace quarvel::storm_control {

namespace {

constexpr std::string_view kNone = "NONE";

// The limit's packet rate; none for a text that is no size above 0.
std::optional<int64_t> limit_value(std::string_view limit) {
  if (text::has_control_char(limit)) return std::nullopt;
  const auto value = helpers::parse_size_exact(limit);
  if (!value || *value <= 0) return std::nullopt;
  return value;
}

// Gives one line or none: "NONE", matched in exactly this spelling, lifts the limit, and a size
// goes out as its plain number, never as the typed text. Any other text adds no line, so the other
// limits still go out.
void add_limit_line(IcliLines& lines, std::string_view kind, std::string_view limit) {
  if (limit == kNone) {
    lines.push_back("no qos storm " + std::string(kind));
    return;
  }
  if (auto value = limit_value(limit)) {
    lines.push_back("qos storm " + std::string(kind) + " " + std::to_string(*value));
    return;
  }
  area_support::log_apply_event(
      "APPLY STORMCONTROL",
      "left out the " + std::string(kind) + " limit: \"" + std::string(limit) + "\" is not a size");
}

}  // namespace

StormControlConfig default_config() {
  StormControlConfig c;
  c.broadcast = std::string(kNone);
  c.multicast = std::string(kNone);
  c.unicast = std::string(kNone);
  c.loop_protection = false;
  c.pause_frame = true;
  return c;
}

std::string StormControlError::to_string() const {
  switch (kind) {
    case Kind::InvalidLimit:
      return "Storm control limit must be NONE or a number above 0 with an optional K, M or G "
             "suffix";
  }
  return {};
}

std::expected<void, StormControlError> check_limit(std::string_view limit) {
  if (limit == kNone || limit_value(limit)) return {};
  return std::unexpected(StormControlError{StormControlError::Kind::InvalidLimit});
}

IcliLines icli_lines(const StormControlConfig& config,
                     const std::vector<std::string>& port_interfaces) {
  IcliLines lines{"conf t"};
  add_limit_line(lines, "broadcast", config.broadcast);
  add_limit_line(lines, "multicast", config.multicast);
  add_limit_line(lines, "unicast", config.unicast);
  lines.emplace_back(config.loop_protection ? "loop-protect" : "no loop-protect");
  lines.emplace_back("end");
  // With loop protection off, the global "no loop-protect" line is enough and ports get nothing.
  // With it on, each port adds four lines, so two ports and three valid limits make 6 + 8 = 14.
  if (!config.loop_protection) return lines;
  for (const auto& interface : port_interfaces) {
    lines.insert(lines.end(), {"conf t", interface, "loop-protect action shutdown log", "end"});
  }
  return lines;
}

IcliLines apply_icli(storage::ConfigDb& db, bool boot) {
  auto row = SingleRowConfig<StormControlConfig>::load_staged_or_applied(db, !boot);
  if (!row) return {};
  std::vector<std::string> interfaces;
  if (row->loop_protection) {
    const auto name = area_support::applied_port_namer(db);
    for (int32_t port : MultiRowConfig<PortConfig>::mark_nos(db)) {
      // A port without an interface name is skipped, as a block needs that line to select the
      // port.
      if (auto interface = name(port)) interfaces.push_back(std::move(*interface));
    }
  }
  return icli_lines(*row, interfaces);
}

}  // namespace quarvel::storm_control
