/*
 * Each writer serialises a status record and hands the text to the atomic writer for its own path,
 * while the start-up clean-up walks the same path table.
 */
#include "stats/status_files.hpp"

#include "platform/atomic_file.hpp"
#include "platform/platform.hpp"

namespace quarvel::bidir_data {

namespace {

// The writers pick their path by index, so the order here must stay 30 seconds, 5 minutes, 1 hour.
constexpr const char* kStatusFiles[] = {"/tmp/30sec.json", "/tmp/5min.json", "/tmp/1hr.json"};

void write_status(const char* target, const StatusDataJson& status) {
  (void)atomic_file::write_atomic(platform::path(target), status.to_status_text(), 0644);
}

}  // namespace

void remove_leftover_status_temps() {
  for (const char* target : kStatusFiles)
    atomic_file::remove_leftover_temps(platform::path(target));
}

void write_status_30sec(const StatusDataJson& status) { write_status(kStatusFiles[0], status); }
void write_status_5min(const StatusDataJson& status) { write_status(kStatusFiles[1], status); }
void write_status_1hr(const StatusDataJson& status) { write_status(kStatusFiles[2], status); }

}  // namespace quarvel::bidir_data
