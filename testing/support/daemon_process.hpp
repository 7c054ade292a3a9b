#pragma once

// The monitoring daemon as a program of its own in a temp root, with its syslog relay on
// a loopback port of the fixture's choice.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "temp_root.hpp"

namespace quarvel::testing {

class DaemonProcess {
 public:
  // Starts `program` with a syslog port it picks and waits until the daemon has bound it;
  // a port the daemon finds taken is replaced and the daemon started again.
  DaemonProcess(const TempRoot& root, std::string program);
  // Starts `program` on `port` and does not wait.
  DaemonProcess(const TempRoot& root, std::string program, std::uint16_t port);
  ~DaemonProcess();
  DaemonProcess(const DaemonProcess&) = delete;
  DaemonProcess& operator=(const DaemonProcess&) = delete;

  pid_t pid() const { return pid_; }
  std::uint16_t port() const { return port_; }
  // What the daemon wrote on standard error ("/tmp/daemon.err" of the root).
  std::string errors() const;
  // The exit status once the program ended within `limit`; -1 when it did not.
  int wait_exit(std::chrono::milliseconds limit);

 private:
  void start();

  const TempRoot& root_;
  std::string program_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace quarvel::testing
