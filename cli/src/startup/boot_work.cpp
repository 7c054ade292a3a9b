/*
 * Applies the configuration at start, then reports and resets the board's count of boot attempts,
 * logging a failed read or reset instead of returning it.
 */
#include "startup/boot_work.hpp"

#include <string>

#include "logging/switch_log.hpp"
#include "store/boot.hpp"
#include "switch_access/switch_access.hpp"

namespace quarvel::cli {

void log_boot(std::string_view message) {
  (void)logging::log_event(logging::log_file_path(), "BOOT", message);
}

void run_boot_work(storage::ConfigDb& db) {
  log_boot("Applying boot config");
  storage::apply_at_boot(db);

  auto counter = switch_access::boot_counter_show();
  if (!counter) {
    // Clearing a count nobody has seen would lose the record of failed boots.
    log_boot("boot_counter_get failed: " + counter.error().to_string());
    return;
  }
  // A count of 0 or 1 is not logged; 3 gives "board recovered after 3 boot attempts".
  if (*counter >= 2) {
    log_boot("board recovered after " + std::to_string(*counter) + " boot attempts");
  }
  if (auto cleared = switch_access::boot_counter_clear(); !cleared) {
    log_boot("boot_counter_clear failed: " + cleared.error().to_string());
  }
}

}  // namespace quarvel::cli
