/*
 * Starts snmpd on a random loopback port and ends it with the fixture. The callback given to
 * start_on_free_port() spawns one snmpd per try and polls until that process itself holds the
 * port. The log file tells a taken port, which leads to another try, from other failures, which
 * throw. The root is kept by reference, so it must outlive the fixture.
 */
#include "snmpd_process.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

#include "test_ports.hpp"

extern char** environ;

namespace quarvel::testing {

SnmpdProcess::SnmpdProcess(const TempRoot& root, std::string_view config) : root_(root) {
  ::setenv("SNMP_PERSISTENT_DIR", root.path("/var/lib/snmp").c_str(), 1);
  ::setenv("MIBS", "", 1);
  const bool started = start_on_free_port([&](std::uint16_t port) {
    port_ = port;
    // The log of an earlier try could hold the endpoint error and make a different failure look
    // like a taken port.
    root_.remove("/var/log/snmpd.log");
    // The listening address given here replaces the file's.
    std::vector<std::string> args = {"/usr/sbin/snmpd",
                                     "-f",
                                     "-C",
                                     "-c",
                                     root.path(config),
                                     "-Lf",
                                     root.path("/var/log/snmpd.log"),
                                     "-p",
                                     root.path("/var/run/snmpd.pid"),
                                     "udp:127.0.0.1:" + std::to_string(port)};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not change before the spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
      throw std::runtime_error("cannot start snmpd");
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!bound_by(pid_, port, true)) {
      // With WNOHANG this returns 0 while snmpd runs, and its pid once it has ended and been
      // reaped.
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        if (log().find("Error opening specified endpoint") != std::string::npos) return false;
        throw std::runtime_error("snmpd ended: " + log());
      }
      if (std::chrono::steady_clock::now() > deadline) {
        throw std::runtime_error("snmpd bound no port: " + log());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  });
  if (!started) throw std::runtime_error("every port tried was taken");
}

SnmpdProcess::~SnmpdProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string SnmpdProcess::log() const {
  // read_file() throws on a missing file, and snmpd may end before it has created its log.
  return root_.exists("/var/log/snmpd.log") ? root_.read_file("/var/log/snmpd.log") : "";
}

}  // namespace quarvel::testing
