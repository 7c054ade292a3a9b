/*
 * Plays the other end of a Unix socket for a test: a thread accepts one connection, runs the given
 * behaviour on it, and then holds it open for up to a minute. Closing the write end of the stop
 * pipe wakes that wait, so the destructor does this before it joins the thread.
 */
#include "access_peer.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace quarvel::testing {

int listening_socket(const std::string& path, int backlog) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd, backlog) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot listen on " + path + ": " + std::strerror(errno));
  }
  return fd;
}

AccessPeer::AccessPeer(const std::string& path, Behaviour behave)
    : listener_(listening_socket(path, 4)) {
  if (::pipe(stop_) != 0) throw std::runtime_error("pipe: " + std::string(std::strerror(errno)));
  thread_ = std::thread([this, behave] {
    const int c = ::accept(listener_, nullptr, nullptr);
    // A false result means the behaviour has closed the descriptor itself, so it must not be
    // closed again here.
    if (c < 0 || !behave(c)) return;
    pollfd p{stop_[0], POLLIN, 0};
    (void)::poll(&p, 1, 60000);
    ::close(c);
  });
}

AccessPeer::~AccessPeer() {
  ::close(stop_[1]);
  thread_.join();
  ::close(stop_[0]);
  ::close(listener_);
}

}  // namespace quarvel::testing
