#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace quarvel::ntp {

// Offset from UTC at `when` by the rules of a compiled time-zone file's contents (TZif,
// versions 1 to 4): its transitions, and after the last of them its closing POSIX TZ
// rule. Nothing when the contents are not such a file.
std::optional<std::chrono::seconds> tzif_offset(std::string_view data,
                                                std::chrono::sys_seconds when);

// Offset from UTC at `when` by a POSIX TZ rule such as "CET-1CEST,M3.5.0,M10.5.0/3";
// nothing when the rule cannot be read.
std::optional<std::chrono::seconds> posix_rule_offset(std::string_view rule,
                                                      std::chrono::sys_seconds when);

}  // namespace quarvel::ntp
