#pragma once

#include <string_view>

#include "db/config_db.hpp"

namespace quarvel::cli {

// A "BOOT" line in the switch log; a failed write is ignored.
void log_boot(std::string_view message);

// The console start's work on every start: the boot apply (once per boot, the library
// keeps track), then the board's boot counter is read and, once read, cleared.
void run_boot_work(storage::ConfigDb& db);

}  // namespace quarvel::cli
