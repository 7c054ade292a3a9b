#pragma once

// Status questions to the switch application: the live state of one port, the
// spanning-tree table, the cable test of a copper port and the MAC address table.

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "json/value.hpp"
#include "status/side_records.hpp"
#include "status/status_records.hpp"
#include "status_readers/status_files.hpp"
#include "switch_access/switch_access_error.hpp"
#include "tables/records.hpp"

namespace quarvel {
class IcliSession;
}

namespace quarvel::storage {
class ConfigDb;
}

namespace quarvel::switch_access {

// The body of a captured ICLI reply: without a first line that starts with "#" (the
// echo) and without the last "#" (the prompt) and what follows it, unless a "}" comes
// after that "#".
std::string strip_prompt_lines(std::string text);

// A port query that failed, with what the switch application said.
struct PortStatusError {
  enum class Kind { Status, Power };
  Kind kind = Kind::Status;
  std::int32_t port = 0;
  std::string serdes_error;  // why the reply did not decode (or the session did not open)
  std::string response;      // the cut reply

  std::string to_string() const;
  bool operator==(const PortStatusError&) const = default;
};

// Asks "get ports <port>" on a session of its own. A session that cannot be opened
// is reported as a Status error whose serdes_error is "failed to open stream <e>" and
// whose response is empty; a reply cut short by a read failure or the reply limit as
// "failed to read stream <e>" with what arrived.
std::expected<PortDataJson, PortStatusError> get_port_status(std::int32_t port);

struct StpPortStatus {
  std::int32_t port = 0;
  std::string role;  // "Designated", "Root", ...: the word without its trailing "Port"
  std::string state;
  std::int32_t priority = 0;
  std::int32_t path_cost = 0;
  friend bool operator==(const StpPortStatus&, const StpPortStatus&) = default;
};

struct StpStatus {
  std::string bridge_id;
  std::string root_id;
  std::int32_t root_path_cost = 0;
  std::int32_t max_age = 0;  // from the "Max Hops" line
  std::map<std::int32_t, StpPortStatus> ports;
  friend bool operator==(const StpStatus&, const StpStatus&) = default;
};

// The ports behind the two SFP cages (the rows whose sfp_no is 1 and 2); 0 when a cage
// has no port. The spanning-tree table names SFP ports by cage.
struct SfpCagePorts {
  std::int32_t cage_1 = 0;
  std::int32_t cage_2 = 0;
  friend bool operator==(const SfpCagePorts&, const SfpCagePorts&) = default;
};

// The cages of the newest applied row of each port; the lowest such port when several
// claim a cage.
SfpCagePorts sfp_cage_ports(storage::ConfigDb& db);
// The same from the newest applied row of each port, in port order.
SfpCagePorts sfp_cage_ports(std::span<const PortConfig> newest_applied);

// Reads a "show spanning-tree" reply; lines it does not know are passed over. A 10G
// row names its port by cage: a cage without a port skips the row.
StpStatus parse_stp_status(std::string_view reply, const SfpCagePorts& cages);

// Asks "show spanning-tree" on a session of its own and reads the cages from the
// applied port rows. Fails when the session cannot be opened ("failed to open stream
// <e>") or its reply is cut short by a read failure or the reply limit ("failed to read
// stream <e>"); a database that cannot be opened ends the running task.
Result<StpStatus> get_stp_status();

// Runs the cable test of `port` on the caller's session. Fails only when the exchange
// fails ("Failed to run cable diagnostics: <e>").
Result<CableDiagnostics> run_cable_diagnostics(IcliSession& session, std::int32_t port);

// The live detail of one port ("get port detail <port>") on the caller's session: any one
// JSON value, as the switch application wrote it. Fails with "ICLI command failed: <e>"
// or "Failed to parse port detail JSON: <e>\nResponse: <reply>".
Result<json::Value> get_port_detail(IcliSession& session, std::int32_t port);

// "clear port counters <port>" on the caller's session; the reply is not read. Fails
// with "ICLI command failed: <e>".
Result<void> clear_port_counters(IcliSession& session, std::int32_t port);

// "/tmp/mactable.json", written by the switch application. Fails with the system's
// text when the file cannot be opened, or with the reader's text when it does not
// decode; what follows the document is not looked at.
Result<MacTable> read_mac_table();

}  // namespace quarvel::switch_access
