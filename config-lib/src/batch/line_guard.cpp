#include "batch/line_guard.hpp"

#include <string>

#include "logging/switch_log.hpp"
#include "platform/platform.hpp"
#include "text/text.hpp"

#include <spdlog/spdlog.h>

namespace quarvel::line_guard {

void drop_unsafe_lines(IcliLines& lines, std::string_view tag, std::size_t from) {
  // Nearly always every line is clean: one scan, nothing moved.
  const std::size_t first = lines.first_unsafe(from);
  if (first == lines.size()) return;
  const auto unsafe = [&](std::string_view line) {
    if (!text::has_control_char(line)) return false;
    // The log writer escapes the control characters, so the line stays one log line.
    const auto logged = logging::log_event(
        logging::log_file_path(), tag,
        "ICLI line left out, it holds a control character: " + std::string(line));
    if (!logged) platform::diag().warn("{}", logged.error().to_string());
    return true;
  };
  lines.remove_if(first, unsafe);
}

}  // namespace quarvel::line_guard
