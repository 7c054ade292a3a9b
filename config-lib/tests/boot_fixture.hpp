#pragma once

// What a boot apply needs around it in a test: the programs its shell steps start.

#include <stdexcept>
#include <string>

#include "storage/boot.hpp"
#include "storage/config_db.hpp"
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

}  // namespace quarvel::testing
