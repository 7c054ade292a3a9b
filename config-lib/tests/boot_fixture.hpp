#pragma once

// What a boot apply needs around it in a test: the programs its shell steps start.

#include <string>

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

}  // namespace quarvel::testing
