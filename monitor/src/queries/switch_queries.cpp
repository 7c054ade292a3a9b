/*
 * Sends commands over an ICLI session and turns the replies into typed records, with failures
 * given as SwitchAccessError texts. The two port list queries share one path that runs the
 * command, decodes the reply and checks the number of entries. The caller owns the session, opened
 * by one of the two open functions, and passes it to each query. The last function is separate: it
 * derives the current time-zone offset from the stored configuration.
 */
#include "queries/switch_queries.hpp"

#include <fmt/format.h>

#include "areas/ntp_zones.hpp"
#include "daemon/thread_log.hpp"
#include "platform/platform.hpp"
#include "tables/config_traits.hpp"
#include "tables/records.hpp"

namespace quarvel::switch_access {

namespace {

SwitchAccessError icli_failed(const IcliSessionError& error) {
  return SwitchAccessError{"ICLI command failed: " + error.to_string()};
}

SwitchAccessError parse_failed(std::string_view what, const json::DecodeError& error,
                               std::string_view reply) {
  // The full reply goes into the text, so the message alone shows what could not be decoded.
  return SwitchAccessError{fmt::format("{}{}\nResponse: {}", what, error.to_string(), reply)};
}

template <class Entry, class Decode>
Result<std::vector<Entry>> query_port_list(IcliSession& session, std::string command,
                                           std::uint32_t expected, Decode decode) {
  auto reply = icli_session::exec_json(session, {std::move(command)});
  if (!reply) return std::unexpected(icli_failed(reply.error()));
  auto entries = decode(*reply);
  if (!entries)
    return std::unexpected(parse_failed("Failed to parse JSON: ", entries.error(), *reply));
  // A wrong count fails the whole query: 11 entries where 12 are expected give an error and no
  // partial list. Callers may therefore rely on the size of a returned list.
  if (entries->size() != expected) {
    return std::unexpected(SwitchAccessError{
        fmt::format("Error, returned port count was {}, expected port count was {}",
                    entries->size(), expected)});
  }
  return std::move(*entries);
}

}  // namespace

std::expected<IcliSession, IcliSessionError> open_thread_session(const monitor::ThreadLog& log) {
  // The callback refers to `log` without copying it, so `log` must stay alive as long as the
  // callback can be called.
  return icli_session::open("admin", [&log](std::string_view line) { log(line); });
}

std::optional<IcliSession> open_thread_session_waiting(const monitor::ThreadLog& log,
                                                       std::string_view failure_prefix,
                                                       const std::function<bool()>& wait) {
  // The first attempt comes at once and `wait` runs only after a failure, so a stop is noticed
  // between attempts. The number of attempts has no limit.
  for (;;) {
    auto session = open_thread_session(log);
    if (session) return std::move(*session);
    log.repeating(std::string(failure_prefix) + session.error().to_string());
    if (wait()) return std::nullopt;
  }
}

Result<StpStatus> query_stp_status(IcliSession& session, const SfpCagePorts& cages) {
  // This reply is plain text, so it goes through exec and its own parser, not through exec_json.
  auto reply = icli_session::exec(session, {"show spanning-tree"});
  if (!reply) return std::unexpected(icli_failed(reply.error()));
  return parse_stp_status(*reply, cages);
}

StpStatus make_stp_status(std::string bridge_id, std::string root_id, std::int32_t root_path_cost,
                          std::int32_t max_age) {
  return StpStatus{.bridge_id = std::move(bridge_id),
                   .root_id = std::move(root_id),
                   .root_path_cost = root_path_cost,
                   .max_age = max_age,
                   .ports = {}};
}

StpPortStatus port_status(const StpStatus& status, std::int32_t port) {
  if (const auto found = status.ports.find(port); found != status.ports.end()) {
    return found->second;
  }
  // A missing port is no error: asking for port 7 gives an entry numbered 7 with default values.
  // It is returned by value and not added to `status`.
  return StpPortStatus{
      .port = port, .role = "", .state = "Discarding", .priority = 128, .path_cost = 0};
}

Result<SystemPowerVoltages> query_device_status(IcliSession& session) {
  auto reply = icli_session::exec_json(session, {"get device status"});
  if (!reply) return std::unexpected(icli_failed(reply.error()));
  auto status = SystemPowerVoltages::from_reply(*reply);
  if (!status) {
    return std::unexpected(
        parse_failed("Failed to parse device status JSON: ", status.error(), *reply));
  }
  return std::move(*status);
}

Result<std::vector<PortDataJson>> query_ports_status(IcliSession& session,
                                                     const std::vector<std::string>& poe_modes,
                                                     std::uint32_t expected) {
  // The modes enter the command as given, in list order: "24V" and "off" end it with "withpower
  // 24V off". They should already be output words such as those of poe_output_word.
  return query_port_list<PortDataJson>(
      session, fmt::format("get all ports status withpower {}", fmt::join(poe_modes, " ")),
      expected, reply_records::ports_from_reply);
}

Result<std::vector<LacpPortStatusJson>> query_ports_lacp(IcliSession& session,
                                                         std::uint32_t expected) {
  return query_port_list<LacpPortStatusJson>(session, "get all ports lacp", expected,
                                             reply_records::lacp_from_reply);
}

FanProfile load_fan_profile_file() {
  return load_fan_profile(platform::path("/switch/fan_profile"));
}

}  // namespace quarvel::switch_access

namespace quarvel::ntp {

std::chrono::seconds current_utc_offset(storage::ConfigDb& db, const platform::Clock& clock) {
  // One instant serves both lookups, because a zone's offset can change with daylight saving time.
  const auto now = clock.now();
  const auto row = SingleRowConfig<NtpConfig>::load_staged_or_applied(db, false);
  // Only a listed name reaches the zone database, which reads files named after it.
  if (row && is_valid_zone(row->zone)) {
    // A listed zone without an offset falls through to the default zone, just like a missing row.
    if (const auto offset = zone_offset(zone_name_from_label(row->zone), now)) return *offset;
  }
  // If even the default zone gives no offset, zero is used, which means UTC.
  return zone_offset(kDefaultZone, now).value_or(std::chrono::seconds{0});
}

}  // namespace quarvel::ntp
