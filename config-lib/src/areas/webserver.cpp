/*
 * Renders the web server's row as key=value text and wraps it in two shell commands, one writing
 * the settings file and one killing the running server.
 */
#include "areas/webserver.hpp"

#include <fmt/format.h>

#include "areas/shell_text.hpp"
#include "tables/config_traits.hpp"

namespace quarvel::webserver {

std::string settings_text(const WebServerConfig& row) {
  return fmt::format("http_port={}\nhttps_port={}\nhttps_enable={}\nallow_http={}\n", row.http_port,
                     row.https_port, row.https_enable, row.allow_http);
}

// killall fails when no such process runs; `|| true` makes the step succeed then too.
ShellSteps system_steps(const WebServerConfig& row) {
  // Only decimal numbers and "true"/"false" stand between the quotes.
  return {
      {"printf '%s' '" + settings_text(row) + "' > " +
           shell_text::system_path("/tmp/quarvel-webui-config"),
       false},
      {"killall quarvel-webui 2>/dev/null || true", false},
  };
}

ShellSteps apply_system(storage::ConfigDb& db, bool boot) {
  auto row = SingleRowConfig<WebServerConfig>::load_staged_or_applied(db, !boot);
  if (!row) return {};
  return system_steps(*row);
}

}  // namespace quarvel::webserver
