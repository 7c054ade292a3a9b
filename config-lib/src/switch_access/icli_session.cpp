/*
 * Keeps a login conversation with the switch application over a Unix socket: command lines go out
 * as one text, and bytes are read back until a prompt ends the reply. Opening and reconnecting
 * share one connect-and-login step, and exec drives the rest, dropping the connection after a
 * failed attempt so that the second one starts on a fresh socket. A descriptor of -1 marks a
 * session without a connection. Writes go through one deadline-driven loop, with either a fixed
 * deadline or one that restarts on progress. The time limits are process-wide atomics, while a
 * session itself has no locking.
 */
#include "switch_access/icli_session.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "logging/switch_log.hpp"
#include "platform/platform.hpp"
#include "text/text.hpp"

namespace quarvel {

namespace {

using Clock = std::chrono::steady_clock;

// Length of one blocking recv, which sets how often exec looks at its reply budget. It must stay
// below one second, because connect_and_login fills only tv_usec (100 ms gives 100000).
constexpr auto kReceiveTimeout = std::chrono::milliseconds(100);
// Budget for a whole reply, counted from the end of the write. Arriving bytes do not extend it.
constexpr auto kReplyBudget = std::chrono::seconds(2);
// Slept after each chunk that does not end the reply, and counted against the budget: at 8192
// bytes per 10 ms, a reply can reach about 1.6 MB in 2 s.
constexpr auto kChunkPause = std::chrono::milliseconds(10);
constexpr std::size_t kReadBuffer = 8192;
constexpr std::size_t kProgressWrite = 16 * 1024;
constexpr auto kRetryWrite = std::chrono::milliseconds(100);
constexpr std::string_view kCloseLine = "exit\n";

// Four independent atomics: a reader that runs during set_icli_limits can see some new limits next
// to old ones.
std::atomic<std::int64_t> connect_limit_ms{IcliLimits{}.connect.count()};
std::atomic<std::int64_t> write_limit_ms{IcliLimits{}.write.count()};
std::atomic<std::int64_t> reply_limit_ms{IcliLimits{}.reply.count()};
std::atomic<std::int64_t> confirm_limit_ms{IcliLimits{}.confirm.count()};

// Reads errno at the moment of the call, so it must run before a close or another write can
// overwrite the value.
std::string os_error() { return icli_session::detail::error_text(errno); }

// Connects and logs in: the three steps shared by open and reconnect.
std::expected<int, IcliSessionError> connect_and_login(const std::string& user) {
  using namespace icli_session::detail;
  int fd = connect_unix(socket_path());
  if (fd < 0)
    return std::unexpected(IcliSessionError{"Could not connect to release socket: " + os_error()});
  timeval tv{};
  tv.tv_usec = std::chrono::microseconds(kReceiveTimeout).count();
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // Only the sending is checked here. No answer to the login is awaited, so success means the
  // block was handed to the socket.
  if (!write_all(fd, login_block(user))) {
    std::string e = os_error();
    ::close(fd);
    return std::unexpected(IcliSessionError{"Failed to authenticate to ICLI: " + e});
  }
  return fd;
}

// A reply is complete at "\n# ", or, for a one-line exchange, at "# " once it holds a
// line feed anywhere.
bool reply_complete(std::string_view reply, bool single_line) {
  if (reply.size() >= 3 && reply.ends_with("\n# ")) return true;
  // The line feed requirement keeps a bare "# " from ending the exchange before any full line has
  // arrived: "# " alone is not complete, "ok\nsw# " is. A batch of several lines needs the strict
  // form, since a prompt after an earlier command could otherwise end it.
  return single_line && reply.size() >= 2 && reply.ends_with("# ") &&
         reply.find('\n') != std::string_view::npos;
}

}  // namespace

IcliLimits icli_limits() {
  return IcliLimits{std::chrono::milliseconds(connect_limit_ms.load()),
                    std::chrono::milliseconds(write_limit_ms.load()),
                    std::chrono::milliseconds(reply_limit_ms.load()),
                    std::chrono::milliseconds(confirm_limit_ms.load())};
}

// Applies to connects and writes that start afterwards; one already running keeps the limit it
// read at its start.
void set_icli_limits(const IcliLimits& limits) {
  connect_limit_ms.store(limits.connect.count());
  write_limit_ms.store(limits.write.count());
  reply_limit_ms.store(limits.reply.count());
  confirm_limit_ms.store(limits.confirm.count());
}

IcliSession::IcliSession(std::string user, IcliLogger logger, int fd)
    : user_(std::move(user)), logger_(std::move(logger)), fd_(fd) {}

// The source is left at -1, not 0, which is a valid descriptor; its destructor then neither writes
// "exit\n" nor closes the socket that moved here.
IcliSession::IcliSession(IcliSession&& other) noexcept
    : user_(std::move(other.user_)),
      logger_(std::move(other.logger_)),
      fd_(std::exchange(other.fd_, -1)) {}

IcliSession& IcliSession::operator=(IcliSession&& other) noexcept {
  // Without this check, a self-move would close the session's own connection.
  if (this != &other) {
    drop_connection();
    user_ = std::move(other.user_);
    logger_ = std::move(other.logger_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

IcliSession::~IcliSession() { drop_connection(); }

// The logger may be empty, and calling an empty std::function throws, hence the first test.
void IcliSession::log(std::string_view line) const {
  if (logger_ && logging::is_debug_verbosity()) logger_(line);
}

// Can be called repeatedly, as the second call finds -1 and returns. The farewell write can change
// errno and can wait up to the write limit, so callers must save their error text first.
void IcliSession::drop_connection() {
  if (fd_ < 0) return;
  (void)icli_session::detail::write_all(fd_, kCloseLine);
  ::close(fd_);
  fd_ = -1;
}

namespace icli_session {

std::expected<IcliSession, IcliSessionError> open(std::string user, IcliLogger logger) {
  // The name becomes the first line of the login block, so a line feed inside it would shift the
  // lines that follow.
  if (text::has_control_char(user)) {
    return std::unexpected(IcliSessionError{
        "Failed to authenticate to ICLI: the user name holds a control character"});
  }
  auto fd = connect_and_login(user);
  if (!fd) return std::unexpected(fd.error());
  return IcliSession(std::move(user), std::move(logger), *fd);
}

std::expected<void, IcliSessionError> reconnect(IcliSession& session) {
  auto fd = connect_and_login(session.user_);
  if (!fd) return std::unexpected(fd.error());
  // The old socket is closed only once the new one is logged in, which keeps the session unchanged
  // on failure. Unlike drop_connection, this sends no "exit\n".
  if (session.fd_ >= 0) ::close(session.fd_);
  session.fd_ = *fd;
  return {};
}

void close(IcliSession& session) { session.drop_connection(); }

std::expected<std::string, IcliSessionError> exec_json(IcliSession& session,
                                                       std::vector<std::string> commands) {
  auto reply = exec(session, std::move(commands));
  if (!reply) return reply;
  // Cuts at the first bracket of either kind, without parsing: "show x\n{\"a\":1}" becomes
  // "{\"a\":1}", but a "[" in earlier text would become the start.
  const auto start = reply->find_first_of("{[");
  if (start == std::string::npos) {
    return std::unexpected(IcliSessionError{"Could not find JSON start in response:\n" + *reply});
  }
  return reply->substr(start);
}

std::expected<std::string, IcliSessionError> exec(IcliSession& session,
                                                  std::vector<std::string> commands) {
  if (long bad = detail::find_control_line(commands); bad >= 0) {
    return std::unexpected(IcliSessionError{detail::control_line_message(bad)});
  }
  const std::string out = detail::joined_lines(commands);
  const bool single_line = commands.size() == 1;

  // Shared by write and read failures, so a call makes at most two attempts whatever mix of errors
  // occurs. A retry sends the whole batch again, even if the first attempt failed while reading,
  // so commands may run twice.
  bool retried = false;
  // Ends an attempt after a retryable failure: true means "try again".
  auto fail_attempt = [&] {
    // Dropping the connection also discards a late reply to this attempt, which the next one could
    // otherwise take for its own.
    session.drop_connection();
    if (retried) return false;
    retried = true;
    return true;
  };

  std::string reply;
  char buffer[kReadBuffer];
  while (true) {
    // Reached by a closed session as well as by a retry. A failed reconnect ends the call at once,
    // and reconnecting a closed session does not use up the retry.
    if (session.fd_ < 0) {
      session.log("Stream was None, attempting to reconnect...");
      if (auto r = reconnect(session); !r) return std::unexpected(r.error());
    }
    if (!detail::write_all(session.fd_, out)) {
      std::string e = os_error();
      session.log("Write failed: " + e + ". Dropping stream...");
      if (fail_attempt()) continue;
      return std::unexpected(IcliSessionError{"Write failed even after reconnect: " + e});
    }

    // Part of a reply from a failed attempt must not be joined to the new one.
    reply.clear();
    const auto start = Clock::now();
    bool complete = false;
    while (!complete) {
      // Checked between receives, so the time-out can be noticed about 100 ms late.
      if (Clock::now() - start > kReplyBudget) {
        session.log("ICLI read timed out after 2s");
        if (fail_attempt()) break;
        return std::unexpected(
            IcliSessionError{"ICLI read timed out even after reconnect for command: " +
                             detail::debug_list(commands)});
      }
      ssize_t n = ::recv(session.fd_, buffer, sizeof buffer, 0);
      if (n < 0) {
        // An expired receive time-out is the normal tick of this loop and only leads back to the
        // budget check.
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT || errno == EINTR) {
          continue;
        }
        std::string e = os_error();
        session.log("ICLI read error: " + e);
        if (fail_attempt()) break;
        return std::unexpected(IcliSessionError{"ICLI read failed after reconnect: " + e});
      }
      if (n == 0) {
        session.log("ICLI socket returned EOF while reading command: " +
                    detail::debug_list(commands));
        if (fail_attempt()) break;
        return std::unexpected(IcliSessionError{"ICLI returned EOF after reconnect"});
      }
      reply.append(buffer, static_cast<std::size_t>(n));
      complete = reply_complete(reply, single_line);
      if (!complete) std::this_thread::sleep_for(kChunkPause);
    }
    // The breaks above leave only the inner loop; this turns them into a retry.
    if (!complete) continue;  // the next attempt, on a fresh connection

    // Removes "# " and then at most one line feed: "ok\n# " becomes "ok", while an earlier blank
    // line stays. reply_complete guarantees the two characters.
    reply.resize(reply.size() - 2);
    if (reply.ends_with('\n')) reply.pop_back();
    // Checked on the whole reply because a chunk boundary can split a character. A failure here is
    // not retried and leaves the connection open.
    if (!text::is_valid_utf8(reply)) {
      return std::unexpected(
          IcliSessionError{"Invalid UTF-8 in response: invalid UTF-8 byte sequence"});
    }
    return reply;
  }
}

}  // namespace icli_session

namespace icli_session::detail {

std::string login_block(std::string_view user) {
  std::string block(user);
  block += "\nACCEPTED LEVEL=15 ID=0\n0.0.0.0 4242\n";
  return block;
}

long find_control_line(const std::vector<std::string>& lines) {
  return text::first_with_control(lines);
}

std::string control_line_message(long index) {
  return fmt::format("command line {} holds a control character; the batch was not sent",
                     index + 1);
}

std::string joined_lines(const std::vector<std::string>& lines) {
  // With an empty text the write loop would send nothing, and exec would wait for an answer to no
  // input.
  if (lines.empty()) return std::string(1, '\n');
  std::string out;
  for (const auto& l : lines) {
    out += l;
    out += '\n';
  }
  return out;
}

std::string debug_list(const std::vector<std::string>& lines) {
  std::string out = "[";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += ", ";
    out += text::debug_quoted(lines[i]);
  }
  out += ']';
  return out;
}

std::string socket_path() { return platform::path("/var/run/icli.socket"); }

namespace {

// Sets the socket's send time-out: it also bounds a blocking connect.
bool set_send_timeout(int fd, std::chrono::microseconds limit) {
  // tv_usec must stay below one million: 1500000 µs becomes 1 s and 500000 µs. A limit of zero
  // means no time-out at all.
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(limit.count() / 1000000);
  tv.tv_usec = static_cast<suseconds_t>(limit.count() % 1000000);
  return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

// Throws away what the peer has sent so far, a bounded amount per call so that a peer
// that never stops talking cannot hold the writer past its deadline; false once the
// peer's stream has ended.
bool drain(int fd) {
  char buf[kReadBuffer];
  // At most 64 reads of 8192 bytes, 512 KiB per call; interrupted reads do not count.
  for (int reads = 0; reads < 64;) {
    ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    // Nothing left to read keeps draining on; end of stream or a real error turns it off.
    if (n <= 0) return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    ++reads;
  }
  return true;
}

// Writes all of `data` by `deadline`; with a progress limit the deadline starts again
// whenever the peer takes bytes. Input dropped meanwhile never moves it.
bool write_within(int fd, std::string_view data, Clock::time_point deadline,
                  std::chrono::milliseconds progress_limit, bool* drain_input) {
  // A Unix socket frees send room only once the peer has read a whole write, and reports
  // room only once most of it is free: small writes, tried again every so often, show a
  // slow reader's progress well before the limit.
  const bool progressing = progress_limit.count() > 0;
  // With a progress limit, 40000 bytes are offered as 16384, 16384 and 7232, if each send is taken
  // whole.
  const std::size_t most = progressing ? kProgressWrite : data.size();
  while (!data.empty()) {
    // MSG_DONTWAIT leaves all waiting to the poll below, where the deadline applies; MSG_NOSIGNAL
    // turns a closed peer into an EPIPE error.
    ssize_t n = ::send(fd, data.data(), std::min(data.size(), most), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      if (n > 0 && progressing) deadline = Clock::now() + progress_limit;
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    // Waits for room; input that arrives meanwhile is dropped without moving the deadline.
    while (true) {
      // Once drain has reported the end, POLLIN is no longer requested: an ended stream is always
      // readable and would make poll return at once each time.
      const bool draining = drain_input != nullptr && *drain_input;
      if (draining) *drain_input = drain(fd);
      // Rounding up turns 0.4 ms into 1 ms, so poll does not spin with a zero wait just before the
      // deadline.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        errno = ETIMEDOUT;
        return false;
      }
      const auto wait = progressing ? std::min(left, kRetryWrite) : left;
      pollfd p{fd, static_cast<short>(POLLOUT | (draining && *drain_input ? POLLIN : 0)), 0};
      const int rc = ::poll(&p, 1, static_cast<int>(wait.count()));
      if (rc < 0 && errno != EINTR) return false;
      // With a progress limit, send is tried after every wake-up, even without POLLOUT. Otherwise
      // input alone keeps waiting, while POLLERR or POLLHUP leaves the loop so that send reports
      // the error.
      if (progressing || (rc > 0 && (p.revents & ~POLLIN) != 0)) break;
    }
  }
  return true;
}

}  // namespace

int connect_unix(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Keeps one byte for the terminating null, which the zeroed address already supplies.
  if (path.size() >= sizeof addr.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // A Unix-socket connect never completes in the background: a non-blocking one fails at
  // once on a full backlog. A blocking one waits for room, as long as the send time-out.
  const auto deadline = Clock::now() + icli_limits().connect;
  int rc;
  while (true) {
    // Recomputed after each interrupted connect, so signals cannot stretch the limit. Zero must
    // not reach the socket option, where it would mean waiting forever.
    const auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      rc = -1;
      errno = EAGAIN;
      break;
    }
    if (!set_send_timeout(fd, left)) {
      rc = -1;
      break;
    }
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    if (rc == 0 || errno != EINTR) break;
  }
  // Removes the connect's time-out, as later writes keep their own deadlines.
  if (rc == 0 && !set_send_timeout(fd, std::chrono::microseconds(0))) rc = -1;
  if (rc < 0) {
    // close may change errno, which callers read for their message.
    int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  return fd;
}

bool write_all(int fd, std::string_view data) {
  // Read once per call; the zero progress limit below makes the deadline fixed.
  const auto limit = icli_limits().write;
  return write_within(fd, data, Clock::now() + limit, std::chrono::milliseconds(0), nullptr);
}

bool write_progressing(int fd, std::string_view data, std::chrono::milliseconds limit,
                       bool* drain_input) {
  return write_within(fd, data, Clock::now() + limit, limit, drain_input);
}

// Error 2, for example, gives "No such file or directory (os error 2)".
std::string error_text(int err) {
  char buf[256];
  // GNU strerror_r returns the text, which may or may not live in buf.
  const char* msg = ::strerror_r(err, buf, sizeof buf);
  return fmt::format("{} (os error {})", msg, err);
}

}  // namespace icli_session::detail

}  // namespace quarvel
