#pragma once

// The syslog area ("syslogconfigs"). The switch application always logs to the local
// host, where the monitoring daemon's relay receives it, whatever the row holds.

#include "batch/apply_types.hpp"

namespace quarvel::syslog {

// The fixed lines, at boot and in every apply.
IcliLines apply_icli(storage::ConfigDb& db, bool boot);

}  // namespace quarvel::syslog
