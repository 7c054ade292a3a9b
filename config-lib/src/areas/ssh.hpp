#pragma once

// The SSH server (dropbear) and the telnet server: extra arguments, telnet flag, stop.

#include <string>

#include "batch/apply_types.hpp"
#include "tables/records.hpp"

namespace quarvel::ssh {

// SSH on port 22 with passwords, telnet not allowed.
SSHConfig default_config();

// The SSH server's extra arguments: "-p <port>" unless the port is 22, "-s" when
// passwords are refused, joined by one blank.
std::string extra_arguments(const SSHConfig& row);

// Write the arguments file, stop dropbear, then allow telnet or forbid and stop it.
ShellSteps system_steps(const SSHConfig& row);

// The steps for the staged row (applied row at boot); none without a row.
ShellSteps apply_system(storage::ConfigDb& db, bool boot);

}  // namespace quarvel::ssh
