#pragma once

// The status record's spanning-tree member ("MSTP") from the switch application's
// spanning-tree table and the applied configuration.

#include <cstdint>
#include <span>

#include "status/status_records.hpp"
#include "status_readers/switch_status.hpp"
#include "tables/records.hpp"

namespace quarvel::bidir_data {

// One instance with one entry per port 1 .. `port_count`. A port on which spanning
// tree is off (`stp_on` false, or its newest applied row says so) is "Forwarding";
// a port without an applied row follows `stp_on`. `newest_applied` is in port order.
MstpDataJson build_mstp_status(const switch_access::StpStatus& status, std::uint32_t port_count,
                               bool stp_on, std::span<const PortConfig> newest_applied);

}  // namespace quarvel::bidir_data
