/*
 * Puts questions to the switch application and turns its text or JSON answers into records. The
 * port state and the spanning tree go through stream_reply, which opens a session for the one
 * question and ends it with "exit"; the cable test, the port detail and the counter reset borrow a
 * session that the caller keeps. The MAC table comes from a file instead of a session. The
 * spanning-tree reader needs the cage map built from the applied port rows first, because 10G rows
 * name a cage and not a port. Failures come back as values that carry their text.
 */
#include "status_readers/switch_status.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "areas/area_support.hpp"
#include "areas/port.hpp"
#include "db/config_db.hpp"
#include "json/reader.hpp"
#include "platform/platform.hpp"
#include "switch_access/icli_access.hpp"
#include "switch_access/icli_session.hpp"
#include "tables/config_traits.hpp"
#include "tables/records.hpp"
#include "text/text.hpp"
#include "text/values.hpp"

namespace quarvel::switch_access {
namespace {

// The failure of a one-shot session: it could not be opened, or its reply was cut
// short (a read failure or the reply limit).
struct StreamFailure {
  IcliAccessError error;
  // Selects the wording of to_string: false for a session that did not start, true when the reply
  // broke off afterwards.
  bool opened = false;
  std::string partial;  // what arrived before a cut

  std::string to_string() const {
    return (opened ? "failed to read stream " : "failed to open stream ") + error.to_string();
  }
};

// Runs the lines on a one-shot session and joins its reply lines as they come.
std::expected<std::string, StreamFailure> stream_reply(std::vector<std::string> lines) {
  auto stream = icli_access::start_session(std::move(lines));
  if (!stream) return std::unexpected(StreamFailure{std::move(stream.error())});
  std::string reply;
  while (auto line = stream->next_line()) reply += *line;
  // The end of the loop does not tell a whole reply from a cut one; the result of wait does, so it
  // has to be checked before the text is used. What was collected travels with the error.
  if (auto done = stream->wait(); !done) {
    return std::unexpected(StreamFailure{std::move(done.error()), true, std::move(reply)});
  }
  return reply;
}

// The trimmed text between the first and the second ":" of a header line.
std::string_view header_value(std::string_view line) {
  // "Max Hops : 20" gives "20". A line without a colon gives an empty view, which header_number
  // then reads as 0.
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return {};
  const std::string_view rest = line.substr(colon + 1);
  return text::trim(rest.substr(0, rest.find(':')));
}

std::int32_t header_number(std::string_view line) {
  return helpers::parse_decimal<std::int32_t>(header_value(line)).value_or(0);
}

// The port of a row position: "1/<n>" for copper rows, the cage "1/1" or "1/2" for 10G.
std::int32_t row_port(std::string_view speed, std::string_view position,
                      const SfpCagePorts& cages) {
  if (speed == "10G") {
    if (position == "1/1") return cages.cage_1;
    if (position == "1/2") return cages.cage_2;
    return 0;
  }
  // "1/5" gives 5, and "1/5/2" would too, since the number ends at the next slash. A position
  // without a slash, or without a number after it, gives 0.
  const std::size_t slash = position.find('/');
  if (slash == std::string_view::npos) return 0;
  std::string_view number = position.substr(slash + 1);
  number = number.substr(0, number.find('/'));
  return helpers::parse_decimal<std::int32_t>(number).value_or(0);
}

// The words are speed, position, role, state, priority and path cost, so "1G 1/3 DesignatedPort
// Forwarding 128 20000" is stored under port 3 with the role "Designated". Shorter rows are
// dropped before any word is indexed, and a second row for the same port replaces the first.
void read_port_row(std::string_view line, const SfpCagePorts& cages, StpStatus& out) {
  const auto words = text::split_words(line);
  if (words.size() < 6) return;
  const std::int32_t port = row_port(words[0], words[1], cages);
  // A 10G row of a cage that no port sits behind names no port.
  if (words[0] == "10G" && port == 0) return;
  std::string_view role = words[2];
  while (role.ends_with("Port")) role.remove_suffix(4);
  // Numbers that do not parse fall back to priority 128 and path cost 0, so a damaged field does
  // not lose the row.
  out.ports[port] = StpPortStatus{
      .port = port,
      .role = std::string(role),
      .state = std::string(words[3]),
      .priority = helpers::parse_decimal<std::int32_t>(words[4]).value_or(128),
      .path_cost = helpers::parse_decimal<std::int32_t>(words[5]).value_or(0),
  };
}

}  // namespace

// Works with two offsets into the text. For "# get ports 3\n{...}\n# " start lands behind the
// first newline and end on the last "#", which leaves "{...}\n".
std::string strip_prompt_lines(std::string text) {
  std::size_t start = 0;
  if (text.size() >= 2 && text.front() == '#') {
    const std::size_t line_end = text.find('\n', 1);
    if (line_end != std::string::npos) start = line_end + 1;
  }
  std::size_t end = text.size();
  // Searching for both characters at once shows which comes last. If it is "}", a "#" before it
  // may belong to the JSON, for instance inside a string, and the tail is left alone.
  const std::size_t last = text.find_last_of("}#");
  if (last != std::string::npos && text[last] == '#') end = last;
  // Covers a text that is nothing but a prompt: for "# " both offsets are 0.
  if (start >= end) return {};
  // The tail goes first, because erasing the front would shift the position that end refers to.
  text.erase(end);
  text.erase(0, start);
  return text;
}

// The port number is joined to the message inside the first pair of quotes, while the decoder's
// text and the reply follow on lines of their own.
std::string PortStatusError::to_string() const {
  const std::string_view what = kind == Kind::Status ? "Couldn't get port status for port: "
                                                     : "Couldn't get port power for port: ";
  return fmt::format("PortStatusError: \"{}{}\", \nserdes_error: \"{}\"\nresponse: \"{}\"", what,
                     port, serdes_error, response);
}

std::expected<PortDataJson, PortStatusError> get_port_status(std::int32_t port) {
  auto reply = stream_reply({fmt::format("get ports {}", port), "exit"});
  if (!reply) {
    return std::unexpected(PortStatusError{PortStatusError::Kind::Status, port,
                                           reply.error().to_string(), reply.error().partial});
  }
  // The echo and the prompt are not JSON and would make the decoding fail. If it fails anyway, the
  // error carries this stripped body and not the raw reply.
  std::string body = strip_prompt_lines(std::move(*reply));
  auto record = PortDataJson::from_text(body);
  if (!record) {
    return std::unexpected(PortStatusError{PortStatusError::Kind::Status, port,
                                           record.error().to_string(), std::move(body)});
  }
  return std::move(*record);
}

SfpCagePorts sfp_cage_ports(storage::ConfigDb& db) {
  auto rows = MultiRowConfig<PortConfig>::list_applied(db);
  // Port rows that cannot be read count as no cages: the caller gets zeros and no error, and
  // parse_stp_status then skips the 10G rows.
  if (!rows) return {};
  return sfp_cage_ports(area_support::newest_per_key(std::move(*rows)));
}

// The first row to claim a cage keeps it, so the input order matters: if ports 13 and 14 both have
// sfp_no 1, cage_1 becomes 13. Rows with any other sfp_no are ignored.
SfpCagePorts sfp_cage_ports(std::span<const PortConfig> newest_applied) {
  SfpCagePorts cages;
  for (const PortConfig& row : newest_applied) {
    std::int32_t* cage = row.sfp_no == 1   ? &cages.cage_1
                         : row.sfp_no == 2 ? &cages.cage_2
                                           : nullptr;
    if (cage != nullptr && *cage == 0) *cage = row.conf_mark_no;
  }
  return cages;
}

StpStatus parse_stp_status(std::string_view reply, const SfpCagePorts& cages) {
  StpStatus out;
  while (!reply.empty()) {
    const std::size_t end = reply.find('\n');
    const std::string_view line = text::trim(reply.substr(0, end));
    // Consumes the line together with its newline; a last line without one empties the view, which
    // ends the loop.
    reply.remove_prefix(end == std::string_view::npos ? reply.size() : end + 1);
    if (line.size() < 3) continue;
    if (line.starts_with("Bridge ID")) {
      out.bridge_id = std::string(header_value(line));
    } else if (line.starts_with("Root ID")) {
      out.root_id = std::string(header_value(line));
    } else if (line.starts_with("Root PathCost")) {
      out.root_path_cost = header_number(line);
    } else if (line.starts_with("Max Hops")) {
      out.max_age = header_number(line);
    } else if (line.starts_with("2.5G ") || line.starts_with("1G ") || line.starts_with("10G ")) {
      // The prefixes tested here end in a space, so the first word of the row is exactly the speed
      // that row_port compares with "10G".
      read_port_row(line, cages, out);
    }
  }
  return out;
}

Result<StpStatus> get_stp_status() {
  SfpCagePorts cages;
  {
    // The database object lives in this inner block so that it is gone before the session starts
    // and is not held while the switch application answers.
    auto db = storage::open_config_db(false);
    cages = sfp_cage_ports(db);
  }
  auto reply = stream_reply({"show spanning-tree", "exit"});
  if (!reply) return std::unexpected(SwitchAccessError{reply.error().to_string()});
  return parse_stp_status(*reply, cages);
}

Result<CableDiagnostics> run_cable_diagnostics(IcliSession& session, std::int32_t port) {
  // One line: an extra empty one would leave a second prompt on the held session and
  // shift every later reply by one.
  auto reply = icli_session::exec(session, {"veriphy " + port::interface_name(port)});
  if (!reply) {
    return std::unexpected(
        SwitchAccessError{"Failed to run cable diagnostics: " + reply.error().to_string()});
  }
  // A bad cable is still a successful result: the verdict is in the `error` field of the record,
  // and the unexpected branch above is for a failed exchange.
  return bidir_data::parse_cable_diagnostics(*reply);
}

Result<json::Value> get_port_detail(IcliSession& session, std::int32_t port) {
  auto reply = icli_session::exec_json(session, {"get port detail " + std::to_string(port)});
  if (!reply) {
    return std::unexpected(SwitchAccessError{"ICLI command failed: " + reply.error().to_string()});
  }
  // The reply is parsed without a fixed record type, so new fields from the switch application
  // pass through. On failure the whole reply is quoted in the error.
  auto value = json::parse_value(*reply);
  if (!value) {
    return std::unexpected(SwitchAccessError{"Failed to parse port detail JSON: " +
                                             value.error().to_string() + "\nResponse: " + *reply});
  }
  return std::move(*value);
}

Result<void> clear_port_counters(IcliSession& session, std::int32_t port) {
  auto reply = icli_session::exec(session, {"clear port counters " + std::to_string(port)});
  if (!reply) {
    return std::unexpected(SwitchAccessError{"ICLI command failed: " + reply.error().to_string()});
  }
  return {};
}

Result<MacTable> read_mac_table() {
  const int fd = ::open(platform::path("/tmp/mactable.json").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(SwitchAccessError{icli_session::detail::error_text(errno)});
  json::Reader reader(fd);
  // The result is checked after the close, so the descriptor is released whether or not the table
  // decodes. No default table stands in for an unusable file.
  auto table = MacTable::deserialize(reader);
  ::close(fd);
  if (!table) return std::unexpected(SwitchAccessError{table.error().to_string()});
  return std::move(*table);
}

}  // namespace quarvel::switch_access
