#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarvel::platform {

// The file that a PATH lookup starts for `program` (a name without "/"): the first
// executable regular file of that name in PATH, as sh and execvp find it; nothing when
// there is none.
std::optional<std::string> find_program(std::string_view program);

}  // namespace quarvel::platform
