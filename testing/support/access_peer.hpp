#pragma once

// A switch application of a test's own on the ICLI socket: a listening Unix socket and a
// thread that serves its one connection as the test says.

#include <string>
#include <thread>

namespace quarvel::testing {

// A Unix stream socket listening on `path`.
int listening_socket(const std::string& path, int backlog);

// A peer on the ICLI socket that does `behave` with its one connection, and then holds
// it open until the test ends unless `behave` closed it.
class AccessPeer {
 public:
  using Behaviour = bool (*)(int fd);  // false: the connection was closed

  AccessPeer(const std::string& path, Behaviour behave);
  ~AccessPeer();
  AccessPeer(const AccessPeer&) = delete;
  AccessPeer& operator=(const AccessPeer&) = delete;

 private:
  int listener_;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace quarvel::testing
