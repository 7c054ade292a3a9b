#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "server/application.hpp"

namespace quarvel::webui {

// Where the browser interface's files live.
inline constexpr std::string_view kWebRoot = "/opt/quarvel/web";

// Builds the application once at start: waits for "/tmp/boot-applied" (logging once),
// loads the page template, fills config_cache from the applied rows, makes cookie_key
// and registers every route group. Throws (the program stops) when the database cannot
// be opened, the template cannot be loaded or the random source fails.
std::shared_ptr<Application> build_router(std::uint16_t http_port);

}  // namespace quarvel::webui
