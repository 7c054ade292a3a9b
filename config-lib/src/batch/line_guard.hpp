#pragma once

#include <cstddef>
#include <string_view>

#include "batch/apply_types.hpp"

namespace quarvel::line_guard {

// Removes every line that holds a control character and writes one switch-log line per
// removed line under `tag`. Writers refuse such values; this keeps a row that came in
// another way (a restored backup, a hand-edited database) from adding ICLI commands.
// Lines before index `from` are taken as checked already.
void drop_unsafe_lines(IcliLines& lines, std::string_view tag, std::size_t from = 0);

}  // namespace quarvel::line_guard
