#pragma once

// Text helpers of the show commands: table cells, yes/no, and the status record read
// with a plain statement when it is not live.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/output.hpp"
#include "status/status_records.hpp"

namespace quarvel::storage {
class ConfigDb;
}

namespace quarvel::cli {

// `value` padded on the right with blanks to `width` characters; a longer value whole.
std::string cell(std::string_view value, std::size_t width);
// `value` padded on the left with blanks to `width` characters.
std::string right_cell(std::string_view value, std::size_t width);
// The first `count` UTF-8 characters of `value`.
std::string_view first_chars(std::string_view value, std::size_t count);
// The UTF-8 characters of `value`, one string view each.
std::vector<std::string_view> chars_of(std::string_view value);

inline std::string_view yes_no(bool value) { return value ? "yes" : "no"; }

// Text that came from the network, the switch application or a log, made safe for the
// terminal: control characters become visible escapes.
std::string shown(std::string_view text);

// The monitoring daemon's status record. When its file is missing or unreadable the
// reader's default document would show invented links and counters as live, so this
// prints a line saying the status is not available and gives nothing.
std::optional<StatusDataJson> read_live_status(storage::ConfigDb& db, Output& out);

inline constexpr std::string_view kStatusNotAvailable =
    "\nStatus not available: the monitoring daemon's status file is missing or unreadable\n\n";

}  // namespace quarvel::cli
