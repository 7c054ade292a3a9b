#include "stats/status_files.hpp"

#include "platform/atomic_file.hpp"
#include "platform/platform.hpp"

namespace quarvel::bidir_data {

namespace {

void write_status(const char* target, const StatusDataJson& status) {
  (void)atomic_file::write_atomic(platform::path(target), status.to_status_text(), 0644);
}

}  // namespace

void write_status_30sec(const StatusDataJson& status) { write_status("/tmp/30sec.json", status); }
void write_status_5min(const StatusDataJson& status) { write_status("/tmp/5min.json", status); }
void write_status_1hr(const StatusDataJson& status) { write_status("/tmp/1hr.json", status); }

}  // namespace quarvel::bidir_data
