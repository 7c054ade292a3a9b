#pragma once

// The system's own web server: its settings file and its stop.

#include <string>

#include "batch/apply_types.hpp"
#include "tables/records.hpp"

namespace quarvel::webserver {

// "http_port=", "https_port=", "https_enable=", "allow_http=" lines, each with its line
// feed; booleans as "true"/"false".
std::string settings_text(const WebServerConfig& row);

// Write the settings file, then stop the web server (started again outside the system,
// it reads the file at its start).
ShellSteps system_steps(const WebServerConfig& row);

// The steps for the staged row (applied row at boot); none without a row.
ShellSteps apply_system(storage::ConfigDb& db, bool boot);

}  // namespace quarvel::webserver
