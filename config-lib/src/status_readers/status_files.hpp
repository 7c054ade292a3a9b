#pragma once

// Readers of the files the monitoring daemon (and the outside world) leave for the
// CLI, the web server and the daemon's own threads. They never fail: an unusable file
// reads as the default document or an empty list, without a message.

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/fields.hpp"
#include "status/side_records.hpp"
#include "status/status_records.hpp"
#include "switch_access/board_info.hpp"

namespace quarvel::bidir_data {

// "/tmp/30sec.json" (the default status document when it is missing or does not
// decode), completed with the fan test report and the applied configuration version.
StatusDataJson read_status_30sec(status::StatusInputs& inputs);

// read_status_30sec, telling whether the file was unusable and the record is the default
// document (whose links and counters are invented, not read from the switch).
struct StatusRead {
  StatusDataJson status;
  bool fell_back = false;
};
StatusRead read_status_30sec_checked(status::StatusInputs& inputs);

// "/tmp/5min.json" and "/tmp/1hr.json" as read_status_30sec reads its file, without the
// fan test report (the fan members stay as the file or the default document has them).
StatusDataJson read_status_5min(status::StatusInputs& inputs);
StatusDataJson read_status_1hr(status::StatusInputs& inputs);

// "<first>-<last>" of a port range of the model table ("1-12").
std::string port_range_text(const switch_access::PortRange& range);

// The neighbours of "/tmp/discovery.json", in file order; empty when the file is
// missing, not UTF-8, or not one well-formed document followed only by blanks.
std::vector<DiscoveryNeighbor> read_discovery_neighbors();

// The pair statuses and lengths of a "veriphy" reply, `error` left empty. Every line
// holding "GigabitEthernet" is a result row "<type> <position> <status> <length> ..."
// for pairs 1 to 4; a later row overwrites an earlier one, a missing word leaves its
// field alone and a length that is not a number reads as 3.
CableDiagnostics read_veriphy_fields(std::string_view reply);

// read_veriphy_fields with the verdict: unequal lengths are a bad end or cable; equal
// lengths with a pair status holding "Short" are a dead short.
CableDiagnostics parse_cable_diagnostics(std::string_view reply);

}  // namespace quarvel::bidir_data
