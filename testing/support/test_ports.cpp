#include "test_ports.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quarvel::testing {

namespace {

// Ports the system never picks for a socket of its own choice (its range starts at 32768
// by default), so that only programs told a port meet there.
constexpr std::uint16_t kFirstPort = 20000;
constexpr std::uint16_t kLastPort = 32767;
constexpr int kTries = 30;

std::uint16_t random_port() {
  static std::mutex mutex;
  static std::mt19937 generator{std::random_device{}()};
  std::lock_guard lock(mutex);
  return std::uniform_int_distribution<std::uint16_t>(kFirstPort, kLastPort)(generator);
}

// The inodes of the sockets that process `pid` holds.
std::vector<std::string> socket_inodes(pid_t pid) {
  namespace fs = std::filesystem;
  std::vector<std::string> inodes;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = fs::read_symlink(e.path(), ec).string();
    if (target.starts_with("socket:[")) inodes.push_back(target.substr(8, target.size() - 9));
  }
  return inodes;
}

}  // namespace

ClosedPort::ClosedPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot hold a loopback port: " + std::string(std::strerror(errno)));
  }
  port_ = ntohs(address.sin_port);
}

ClosedPort::~ClosedPort() {
  if (fd_ >= 0) ::close(fd_);
}

bool bound_by(pid_t pid, std::uint16_t port, bool udp) {
  const auto inodes = socket_inodes(pid);
  std::ifstream table("/proc/" + std::to_string(pid) + (udp ? "/net/udp" : "/net/tcp"));
  std::string line;
  std::getline(table, line);  // the heading
  char local[16];
  std::snprintf(local, sizeof local, ":%04X", port);
  // TCP_LISTEN; a bound UDP socket without a peer is TCP_CLOSE.
  const std::string_view wanted = udp ? "07" : "0A";
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, address, remote, state, skip, inode;
    fields >> slot >> address >> remote >> state;
    for (int i = 0; i < 5; ++i) fields >> skip;  // queues, timer, retransmits, uid, timeout
    fields >> inode;
    if (state == wanted && address.ends_with(local) &&
        std::find(inodes.begin(), inodes.end(), inode) != inodes.end()) {
      return true;
    }
  }
  return false;
}

bool start_on_free_port(const std::function<bool(std::uint16_t)>& start) {
  for (int i = 0; i < kTries; ++i) {
    if (start(random_port())) return true;
  }
  return false;
}

}  // namespace quarvel::testing
