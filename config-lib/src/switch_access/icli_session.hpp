#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel {

// The error of a session operation: a plain text the caller shows or logs.
struct IcliSessionError {
  std::string text;
  std::string to_string() const { return text; }
};

// Receives a session's diagnostic lines; called only while the switch log is at debug
// verbosity.
using IcliLogger = std::function<void(std::string_view)>;

class IcliSession;

// Time limits of every ICLI connection: a connect waiting on a full backlog, and a write.
// A session's write must end within the write limit; a one-shot batch fails only when the
// switch application takes no byte of it for that long (and, where the batch waits for
// the switch to confirm it, once it has read it all, sends none and keeps the connection
// open, or keeps it open past the confirm limit). Bytes the switch sends while a write
// waits never extend it. Tests shorten them to reach them.
struct IcliLimits {
  std::chrono::milliseconds connect{std::chrono::seconds(10)};
  std::chrono::milliseconds write{std::chrono::seconds(10)};
  // How long the reader of a one-shot session or capture waits for the next bytes.
  std::chrono::milliseconds reply{std::chrono::seconds(30)};
  // How long a switch application that has read the whole of a batch waiting for its
  // confirmation may take to close the connection, whatever it writes meanwhile.
  std::chrono::milliseconds confirm{std::chrono::seconds(30)};
};

// The limits in force, and their replacement (for every thread).
IcliLimits icli_limits();
void set_icli_limits(const IcliLimits& limits);

namespace icli_session {

// Connects to "/var/run/icli.socket", sets the 100 ms receive time-out and writes the
// login block for `user`. Nothing is read. Errors: "Could not connect to release socket:
// <e>", "Failed to authenticate to ICLI: <e>".
std::expected<IcliSession, IcliSessionError> open(std::string user, IcliLogger logger);

// Replaces the session's connection by a fresh logged-in one; on failure the session is
// left as it was.
std::expected<void, IcliSessionError> reconnect(IcliSession& session);

// Runs the lines as one exchange and returns what the switch application printed up to
// its prompt. A failed attempt is retried once on a fresh connection. A line holding a
// control character (CR, LF, ...) fails the whole batch before anything is written.
std::expected<std::string, IcliSessionError> exec(IcliSession& session,
                                                  std::vector<std::string> commands);

// exec, then the reply from its first "{" or "[" on. A reply without either fails with
// "Could not find JSON start in response:\n" and the reply.
std::expected<std::string, IcliSessionError> exec_json(IcliSession& session,
                                                       std::vector<std::string> commands);

// Writes "exit\n" and closes; the next exec reconnects.
void close(IcliSession& session);

}  // namespace icli_session

// A logged-in conversation with the switch application. Owned by its opener and used
// by one thread at a time. Dropping it closes it as icli_session::close does.
class IcliSession {
 public:
  IcliSession(IcliSession&& other) noexcept;
  IcliSession& operator=(IcliSession&& other) noexcept;
  IcliSession(const IcliSession&) = delete;
  IcliSession& operator=(const IcliSession&) = delete;
  ~IcliSession();

  const std::string& user() const { return user_; }
  bool connected() const { return fd_ >= 0; }

 private:
  IcliSession(std::string user, IcliLogger logger, int fd);

  void log(std::string_view line) const;
  // Writes "exit\n" (errors ignored) and closes the connection, if one is held.
  void drop_connection();

  std::string user_;
  IcliLogger logger_;
  int fd_ = -1;

  friend std::expected<IcliSession, IcliSessionError> icli_session::open(std::string, IcliLogger);
  friend std::expected<void, IcliSessionError> icli_session::reconnect(IcliSession&);
  friend std::expected<std::string, IcliSessionError> icli_session::exec(IcliSession&,
                                                                         std::vector<std::string>);
  friend void icli_session::close(IcliSession&);
};

}  // namespace quarvel

// Pieces shared with the one-shot access layer.
namespace quarvel::icli_session::detail {

// "<user>\nACCEPTED LEVEL=15 ID=0\n0.0.0.0 4242\n".
std::string login_block(std::string_view user);

// Index of the first line holding a control character, or -1.
long find_control_line(const std::vector<std::string>& lines);

// The refusal text for such a line. It names the line's position, never its content,
// which may carry a password.
std::string control_line_message(long index);

// ["a", "b"]: a command list as diagnostics show it.
std::string debug_list(const std::vector<std::string>& lines);

// The lines, each followed by "\n", in one text; "\n" for no lines.
std::string joined_lines(const std::vector<std::string>& lines);

// The path of the ICLI socket under the platform root.
std::string socket_path();

// Connects a close-on-exec Unix stream socket to `path` within the connect limit; -1 with
// errno set on failure (EAGAIN when the listener's backlog stayed full).
int connect_unix(const std::string& path);

// Writes all of `data` without raising SIGPIPE, within the write limit; false with errno
// set on failure (ETIMEDOUT when the limit passed).
bool write_all(int fd, std::string_view data);

// As write_all, but the limit is one of progress: it starts again whenever the peer
// takes bytes. While `drain_input` points at true, what the peer sends meanwhile is read
// and dropped, so that neither side blocks the other; it turns false once the peer's
// stream has ended.
bool write_progressing(int fd, std::string_view data, std::chrono::milliseconds limit,
                       bool* drain_input = nullptr);

// The system's text for an errno value.
std::string error_text(int err);

}  // namespace quarvel::icli_session::detail
