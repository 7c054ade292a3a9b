/*
 * Reads datagrams from a loopback UDP socket, cuts each to its message text, rewrites the port
 * names and writes the line to the switch log. run waits on the socket and a stop descriptor and
 * passes each datagram to handle_datagram, which may drop it depending on a cached spanning-tree
 * flag. That flag is reread from the configuration database when it has aged past the refresh
 * interval. The same optional database handle serves the name lookups, so both work without it
 * until it can be opened.
 */
#include "relay/syslog_relay.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "relay/interface_names.hpp"
#include "tables/config_traits.hpp"
#include "tables/records.hpp"
#include "text/text.hpp"

namespace quarvel::monitor {

namespace {

constexpr std::string_view kMarker = "[SMBStaX]";

// Failures after which the next datagram may well arrive.
bool transient(int error) {
  // ECONNREFUSED can surface on a UDP socket as a pending error from earlier traffic, and reading
  // it clears it.
  return error == EINTR || error == EAGAIN || error == EWOULDBLOCK || error == ENOMEM ||
         error == ENOBUFS || error == ECONNREFUSED;
}

}  // namespace

std::expected<int, std::string> bind_relay_socket(std::uint16_t port) {
  // The descriptor belongs to the caller on success; SOCK_CLOEXEC keeps it from leaking into
  // programs started later.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // Saved first because close may overwrite errno.
    const int error = errno;
    ::close(fd);
    return std::unexpected(std::string(std::strerror(error)));
  }
  return fd;
}

SyslogRelay::SyslogRelay(RepeatLimiter& repeats) : SyslogRelay(repeats, Options{}) {}

SyslogRelay::SyslogRelay(RepeatLimiter& repeats, Options options)
    : options_(std::move(options)),
      relay_log_("SWITCHCORE", "Syslog relay", &repeats),
      port_log_("PORT-UTILS", "Syslog relay", &repeats),
      daemon_log_("QUARVEL-PROCS", "Syslog relay", &repeats) {
  // Runs after the loggers are constructed, since a failed open is logged through daemon_log_.
  open_database();
  // An unknown setting counts as on, so no line is dropped without a row that says so.
  stp_enabled_ = read_stp_enabled().value_or(true);
  stp_read_at_ = options_.now();
}

void SyslogRelay::open_database() {
  try {
    db_.emplace(storage::open_config_db(false));
  } catch (const TaskAbort& e) {
    // Tried again at the next spanning-tree read; meanwhile nothing is looked up.
    daemon_log_.repeating(std::string("failed to open the configuration database: ") + e.what());
  }
}

std::optional<bool> SyslogRelay::read_stp_enabled() {
  if (!db_) open_database();
  if (!db_) return std::nullopt;
  const auto row = SingleRowConfig<STPConfig>::load_staged_or_applied(*db_, false);
  if (!row) return std::nullopt;
  return row->enable;
}

void SyslogRelay::handle_datagram(std::string_view bytes) {
  bytes = bytes.substr(0, kDatagramLimit);
  // The search sees only the first 200 bytes. Without a marker there, the whole cut text is
  // relayed.
  if (const auto marker = bytes.rfind(kMarker); marker != std::string_view::npos) {
    bytes.remove_prefix(marker + kMarker.size());
  }
  // A message cut inside a character keeps its valid part.
  const std::string message = text::lossy_utf8(bytes);
  const std::string line = port::rewrite_interface_names(message, db_ ? &*db_ : nullptr, port_log_);

  const auto now = options_.now();
  if (now - stp_read_at_ >= options_.stp_refresh) {
    if (const auto enabled = read_stp_enabled()) stp_enabled_ = *enabled;
    // Stamped even when the read failed, so a missing database is retried once per interval and
    // not for each datagram; the last known flag stays in force.
    stp_read_at_ = now;
  }
  if (!stp_enabled_ && line.find("new STP state") != std::string::npos) return;
  // The log writer escapes control characters, so a datagram cannot forge log lines.
  relay_log_(line);
}

std::expected<void, std::string> SyslogRelay::run(int socket_fd, int stop_fd) {
  char buffer[kDatagramLimit];
  for (;;) {
    pollfd fds[2] = {{socket_fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(std::string(std::strerror(errno)));
    }
    // Checked before the socket, so a stop wins over waiting datagrams; a hangup or error on
    // stop_fd ends the loop too.
    if (fds[1].revents != 0) return {};
    if (fds[0].revents == 0) continue;
    // Poll can report a datagram that the kernel then discards; a blocking recv would hang here
    // and miss the stop.
    const ssize_t n = ::recv(socket_fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0) {
      if (transient(errno)) continue;
      return std::unexpected(std::string(std::strerror(errno)));
    }
    handle_datagram(std::string_view(buffer, static_cast<std::size_t>(n)));
  }
}

}  // namespace quarvel::monitor
