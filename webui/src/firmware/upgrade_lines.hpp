#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarvel::webui {

// One reply line of the switch application's firmware upgrade as the browser page shows
// it: terminal sequences, control characters, the prompt, the echo of the commands and
// bare prompt lines removed; "Downloading..." shown as "Installing...". Nothing when the
// line shows nothing.
std::optional<std::string> upgrade_status_text(std::string_view line);

}  // namespace quarvel::webui
