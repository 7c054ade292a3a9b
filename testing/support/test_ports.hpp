#pragma once

// Loopback ports for tests. None is chosen by binding a port and letting it go: another
// process can take it in between.

#include <sys/types.h>

#include <cstdint>
#include <functional>

namespace quarvel::testing {

// A TCP port on 127.0.0.1 that a socket holds without listening: connects to it are
// refused for as long as this lives.
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Starts a program that takes its port from its settings (and cannot be told to bind
// port 0): `start` gets a port picked at random below the range the system hands out on
// its own, and returns false when the program found it taken; then it is started again
// on another. False when every try found its port taken.
bool start_on_free_port(const std::function<bool(std::uint16_t)>& start);

// True when process `pid` itself has a socket bound to IPv4 `port`: listening for TCP,
// bound for UDP.
bool bound_by(pid_t pid, std::uint16_t port, bool udp = false);

}  // namespace quarvel::testing
