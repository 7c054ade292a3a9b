#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/thread_log.hpp"
#include "db/config_db.hpp"

namespace quarvel::monitor {

class RepeatLimiter;

inline constexpr std::uint16_t kSyslogPort = 514;
// A datagram is looked at up to this many bytes; the rest is lost.
inline constexpr std::size_t kDatagramLimit = 200;

// A UDP socket bound to 127.0.0.1:<port>, or the error's description.
std::expected<int, std::string> bind_relay_socket(std::uint16_t port);

// The switch application's syslog datagrams into the switch log ("SWITCHCORE"): the
// text after the last "[SMBStaX]", port names rewritten, spanning-tree state lines
// dropped while spanning tree is off.
class SyslogRelay {
 public:
  struct Options {
    // How old the spanning-tree switch may be before a datagram reads it again.
    std::chrono::steady_clock::duration stp_refresh = std::chrono::seconds(5);
    std::function<std::chrono::steady_clock::time_point()> now = &std::chrono::steady_clock::now;
  };

  explicit SyslogRelay(RepeatLimiter& repeats);
  SyslogRelay(RepeatLimiter& repeats, Options options);

  // Handles one datagram's bytes (cut to kDatagramLimit).
  void handle_datagram(std::string_view bytes);

  // Receives datagrams on `socket_fd` until `stop_fd` becomes readable (success) or a
  // receive fails for good (the error's description). Transient failures are retried.
  std::expected<void, std::string> run(int socket_fd, int stop_fd);

 private:
  void open_database();
  // The spanning-tree switch of the applied row; nothing without a row.
  std::optional<bool> read_stp_enabled();

  Options options_;
  ThreadLog relay_log_;
  ThreadLog port_log_;
  ThreadLog daemon_log_;
  std::optional<storage::ConfigDb> db_;
  bool stp_enabled_ = true;
  std::chrono::steady_clock::time_point stp_read_at_;
};

}  // namespace quarvel::monitor
