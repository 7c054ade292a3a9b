/*
 * Rewrites the switch's interface names in a message to "Port N". A copper name keeps its own
 * number, and the board model decides which copper prefix counts; a 10G name carries a cage
 * number, which is looked up in the port table. One call handles one kind of name and one number,
 * replacing all repeats of it. A message whose name cannot be resolved comes back unchanged.
 */
#include "relay/interface_names.hpp"
#include "db/config_db.hpp"

#include <charconv>
#include <cstdint>
#include <optional>

#include "daemon/thread_log.hpp"
#include "sql/executor.hpp"
#include "switch_access/board_info.hpp"
#include "tables/records.hpp"

namespace quarvel::port {

namespace {

constexpr std::string_view kTenGig = "Interface 10GigabitEthernet 1/";
constexpr std::string_view kGig = "Interface GigabitEthernet 1/";
constexpr std::string_view kTwoAndHalfGig = "Interface 2.5GigabitEthernet 1/";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The first "<prefix><digits>" of the message: the digits, or nothing when there is no
// such name or the number does not fit 32 bits.
std::optional<std::uint32_t> first_number_after(std::string_view message, std::string_view prefix) {
  for (auto at = message.find(prefix); at != std::string_view::npos;
       at = message.find(prefix, at + 1)) {
    const auto begin = at + prefix.size();
    auto end = begin;
    while (end < message.size() && is_digit(message[end])) ++end;
    // A prefix with no digit after it is passed over and the search goes on.
    if (end == begin) continue;
    std::uint32_t value = 0;
    const auto [ptr, ec] = std::from_chars(message.data() + begin, message.data() + end, value);
    // Only digits are passed in, so overflow is the one possible failure: 4294967296 gives
    // nothing, and later names are not tried.
    if (ec != std::errc()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

// Every "<prefix><number>" that is not the start of a longer number becomes the
// replacement.
std::string replace_name(std::string_view message, std::string_view prefix, std::uint32_t number,
                         std::string_view replacement) {
  const std::string name = std::string(prefix) + std::to_string(number);
  std::string out;
  std::size_t from = 0;
  for (auto at = message.find(name); at != std::string_view::npos;
       at = message.find(name, at + 1)) {
    const auto end = at + name.size();
    // With number 1, the name also matches the start of "1/12", which must stay. `from` is not
    // moved, so the skipped text is copied with the next piece.
    if (end < message.size() && is_digit(message[end])) continue;
    out.append(message.substr(from, at - from));
    out.append(replacement);
    // The search resumes inside the replaced name, but "Interface" occurs only at its start, so no
    // match can overlap it.
    from = end;
  }
  out.append(message.substr(from));
  return out;
}

std::optional<std::int32_t> port_of_cage(storage::ConfigDb& db, std::uint32_t cage) {
  auto rows = sql::fetch<PortConfig>(
      db, sql::select<PortConfig>()
              .filter(sql::eq(sql::column(&PortConfig::sfp_no), static_cast<std::int64_t>(cage)))
              .limit(1));
  // A failed query and a cage without a row look the same to the caller.
  if (!rows || rows->empty()) return std::nullopt;
  return rows->front().conf_mark_no;
}

// An unknown model is logged and treated as not ZP8, so the 1G copper prefix applies.
bool is_zp8(const monitor::ThreadLog& log) {
  const auto zp8 = switch_access::model_is_zp8();
  if (zp8) return *zp8;
  log.repeating("unable to parse model type, defaulting to 1G");
  return false;
}

std::string rewrite_copper(std::string_view message, std::string_view written_prefix,
                           std::string_view model_prefix) {
  // The model decides which copper name is a port name at all.
  if (written_prefix != model_prefix) return std::string(message);
  const auto number = first_number_after(message, model_prefix);
  if (!number) return std::string(message);
  // The number is kept as it is: "Interface GigabitEthernet 1/3" becomes "Port 3" on a 1G model.
  return replace_name(message, model_prefix, *number, "Port " + std::to_string(*number));
}

}  // namespace

std::string rewrite_interface_names(std::string_view message, storage::ConfigDb* db,
                                    const monitor::ThreadLog& log) {
  const std::string_view copper = is_zp8(log) ? kTwoAndHalfGig : kGig;
  // 10G names come first: in a message that also has a copper name, the copper name stays as
  // written.
  if (message.find("Interface 10GigabitEthernet") != std::string_view::npos) {
    const auto cage = first_number_after(message, kTenGig);
    if (!cage || db == nullptr) return std::string(message);
    std::optional<std::int32_t> port;
    try {
      port = port_of_cage(*db, *cage);
    } catch (const TaskAbort&) {
      // A row that cannot be read names no port.
    }
    if (!port) return std::string(message);
    // The port number comes from the table, not from the name: if the row for cage 2 holds port
    // 10, "Interface 10GigabitEthernet 1/2" becomes "Port 10".
    return replace_name(message, kTenGig, *cage, "Port " + std::to_string(*port));
  }
  if (message.find("Interface GigabitEthernet") != std::string_view::npos) {
    return rewrite_copper(message, kGig, copper);
  }
  if (message.find("Interface 2.5GigabitEthernet") != std::string_view::npos) {
    return rewrite_copper(message, kTwoAndHalfGig, copper);
  }
  return std::string(message);
}

}  // namespace quarvel::port
