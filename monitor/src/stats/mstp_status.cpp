/*
 * Turns the switch's spanning-tree table and the applied port rows into a status member with a
 * single instance. Bridge-wide figures are copied once, then each port from 1 to the port count
 * gets an entry combining its table row with its configured switch.
 */
#include "stats/mstp_status.hpp"

#include <algorithm>

#include "queries/switch_queries.hpp"

namespace quarvel::bidir_data {

namespace {

// The record's fields are unsigned, so a plain cast would turn -1 into 4294967295.
std::uint32_t unsigned_of(std::int32_t value) {
  return value < 0 ? 0u : static_cast<std::uint32_t>(value);
}

}  // namespace

MstpDataJson build_mstp_status(const switch_access::StpStatus& status, std::uint32_t port_count,
                               bool stp_on, std::span<const PortConfig> newest_applied) {
  MstiDataJson instance;
  instance.stp_root_bridge_id = status.root_id;
  instance.root_cost = unsigned_of(status.root_path_cost);
  instance.max_age = unsigned_of(status.max_age);
  instance.bridge_max_age = unsigned_of(status.max_age);
  // The table gives no hello time; like the bridge's forward delay it stays 0.
  instance.bridge_hello_time = 0;
  instance.stp_port_status.reserve(port_count);
  for (std::uint32_t p = 1; p <= port_count; ++p) {
    const auto port = static_cast<std::int32_t>(p);
    const switch_access::StpPortStatus row = switch_access::port_status(status, port);
    // The first row with this port number decides; an empty span leaves each port to stp_on.
    const auto config = std::ranges::find(newest_applied, port, &PortConfig::conf_mark_no);
    const bool port_on = config == newest_applied.end() || config->stp;
    StpPortStatusJson entry = StpPortStatusJson::with_defaults(p);
    // Only the state is overridden; role and cost still come from the table.
    entry.status = stp_on && port_on ? row.state : "Forwarding";
    entry.role = row.role;
    entry.port_cost = unsigned_of(row.path_cost);
    instance.stp_port_status.push_back(std::move(entry));
  }
  MstpDataJson mstp;
  mstp.bridge_id = status.bridge_id;
  mstp.msti.push_back(std::move(instance));
  return mstp;
}

}  // namespace quarvel::bidir_data
