/*
 * Removes the ICLI lines that hold a control character, starting at index `from`, and logs each
 * one under the caller's tag. The lines that stay keep their order.
 */
#include "configs/line_guard.hpp"

#include <algorithm>
#include <string>

#include "logging/switch_log.hpp"
#include "platform/platform.hpp"
#include "utils/text.hpp"

#include <spdlog/spdlog.h>

namespace quarvel::line_guard {

void drop_unsafe_lines(IcliLines& lines, std::string_view tag, std::size_t from) {
  const auto unsafe = [&](const std::string& line) {
    if (!text::has_control_char(line)) return false;
    // The log writer escapes the control characters, so the line stays one log line.
    const auto logged = logging::log_event(
        logging::log_file_path(), tag, "ICLI line left out, it holds a control character: " + line);
    // A failed log write is reported, yet the line is removed all the same.
    if (!logged) platform::diag().warn("{}", logged.error().to_string());
    return true;
  };
  // A `from` of 9 with 5 lines becomes 5, so nothing is scanned.
  const auto begin = lines.begin() + static_cast<std::ptrdiff_t>(std::min(from, lines.size()));
  lines.erase(std::remove_if(begin, lines.end(), unsafe), lines.end());
}

}  // namespace quarvel::line_guard
