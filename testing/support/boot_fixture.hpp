#pragma once

// What a boot apply needs around it in a test: the programs its shell steps start, and
// the golden transcripts of what each board model must receive.

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

#include "db/config_db.hpp"
#include "store/boot.hpp"
#include "temp_root.hpp"

namespace quarvel::testing {

// The programs the boot and apply shell steps start are stubs (nothing real is
// stopped or started); sh itself is real.
inline void stub_services(const TempRoot& root) {
  for (const char* name : {"killall", "start-stop-daemon", "openssl"}) {
    root.add_stub(name, name == std::string("openssl") ? "$6$salt$hash\n" : "");
  }
  root.write_file("/usr/sbin/snmpd", "#!/bin/sh\nexit 0\n", 0755);
}

// A board of `model` with stub services and a new database of default rows.
inline storage::ConfigDb set_up(const TempRoot& root, const char* model) {
  root.write_file("/tmp/switch_model", model);
  stub_services(root);
  auto db = storage::setup_config_db();
  if (!db) throw std::runtime_error(db.error());
  return std::move(*db);
}

// New York's whole-hour UTC offset at `at`, worked out here rather than by the code
// under test: daylight time from the second Sunday of March, 07:00 UTC, to the first
// Sunday of November, 06:00 UTC.
int new_york_hours(std::chrono::system_clock::time_point at);

// The lines of "<dir>/<model>.txt", the boot transcript of a new database, with the
// token {new_york_hours} (what depends on the day) replaced by `hours`.
std::vector<std::string> golden_boot_lines(const std::string& dir, const std::string& model,
                                           int hours);

// Empty when equal; otherwise where and how the transcripts first part.
std::string first_difference(const std::vector<std::string>& expected,
                             const std::vector<std::string>& received);

}  // namespace quarvel::testing
