#pragma once

// Debian's snmpd in the foreground on a loopback UDP port of the fixture's choice, its
// files under a temp root.

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "temp_root.hpp"

namespace quarvel::testing {

class SnmpdProcess {
 public:
  // Starts snmpd with the configuration file `config` (a path under the root) and waits
  // until it has bound its port; a port it finds taken is replaced and snmpd started
  // again. Its log is "/var/log/snmpd.log" of the root.
  SnmpdProcess(const TempRoot& root, std::string_view config);
  ~SnmpdProcess();
  SnmpdProcess(const SnmpdProcess&) = delete;
  SnmpdProcess& operator=(const SnmpdProcess&) = delete;

  std::uint16_t port() const { return port_; }
  std::string log() const;

 private:
  const TempRoot& root_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace quarvel::testing
