#pragma once

// The daemon's questions to the switch application, each on the asking thread's own
// ICLI session, and the time-zone offset of the status record.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/system_power_voltages.hpp"
#include "status/status_records.hpp"
#include "status_readers/fan_profile.hpp"
#include "status_readers/switch_status.hpp"
#include "switch_access/icli_session.hpp"
#include "switch_access/switch_access_error.hpp"

namespace quarvel::platform {
class Clock;
}

namespace quarvel::storage {
class ConfigDb;
}

namespace quarvel::monitor {
class ThreadLog;
}

namespace quarvel::switch_access {

// A session for "admin" whose messages land in the switch log under the thread's tag.
std::expected<IcliSession, IcliSessionError> open_thread_session(const monitor::ThreadLog& log);

// open_thread_session, tried again after each `wait` (true when a stop came) until it
// opens; each failure is logged (rate-limited) after `failure_prefix`. Nothing on a stop.
std::optional<IcliSession> open_thread_session_waiting(const monitor::ThreadLog& log,
                                                       std::string_view failure_prefix,
                                                       const std::function<bool()>& wait);

// "show spanning-tree", read with the SFP cages of the applied port rows.
Result<StpStatus> query_stp_status(IcliSession& session, const SfpCagePorts& cages);

// A status with the four given values and no ports (the fall-back of a failed query).
StpStatus make_stp_status(std::string bridge_id, std::string root_id, std::int32_t root_path_cost,
                          std::int32_t max_age);

// The entry of `port`, or the default entry: no role, "Discarding", priority 128.
StpPortStatus port_status(const StpStatus& status, std::int32_t port);

// "get device status".
Result<SystemPowerVoltages> query_device_status(IcliSession& session);

// "get all ports status withpower <poe modes>": one entry per port, `expected` of them.
Result<std::vector<PortDataJson>> query_ports_status(IcliSession& session,
                                                     const std::vector<std::string>& poe_modes,
                                                     std::uint32_t expected);

// "get all ports lacp": one entry per port, `expected` of them.
Result<std::vector<LacpPortStatusJson>> query_ports_lacp(IcliSession& session,
                                                         std::uint32_t expected);

// The fan profile of "/switch/fan_profile" (built-in values for what it lacks).
FanProfile load_fan_profile_file();

}  // namespace quarvel::switch_access

namespace quarvel::ntp {

// The UTC offset now of the applied NTP zone (America/New_York when there is no row or
// the zone is unknown).
std::chrono::seconds current_utc_offset(storage::ConfigDb& db, const platform::Clock& clock);

}  // namespace quarvel::ntp
