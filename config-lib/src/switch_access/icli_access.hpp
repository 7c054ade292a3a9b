#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "batch/apply_types.hpp"

namespace quarvel {

// The error of one-shot ICLI access and of the telnet capture.
struct IcliAccessError {
  enum class Kind {
    NotIp,
    CouldntConnect,
    BrokenPipe,
    GarbledResponse,
    StdInFail,
    DataInputFail,
    NotConfirmed,  // a delivered batch that the switch application did not confirm
  };
  Kind kind;
  // bad_ip (NotIp, CouldntConnect), failure_txt (DataInputFail) or reason (NotConfirmed)
  std::string field;

  IcliAccessError(Kind k, std::string f = {}) : kind(k), field(std::move(f)) {}

  static IcliAccessError not_ip(std::string bad_ip) { return {Kind::NotIp, std::move(bad_ip)}; }
  static IcliAccessError couldnt_connect(std::string bad_ip) {
    return {Kind::CouldntConnect, std::move(bad_ip)};
  }
  static IcliAccessError data_input_fail(std::string failure_txt) {
    return {Kind::DataInputFail, std::move(failure_txt)};
  }
  static IcliAccessError not_confirmed(std::string reason) {
    return {Kind::NotConfirmed, std::move(reason)};
  }

  // The display text, e.g. "Connection Broke".
  std::string to_string() const;
  // The debug form, e.g. StdInFail or DataInputFail { failure_txt: "..." }.
  std::string debug_string() const;
};

}  // namespace quarvel

namespace quarvel::icli_access {

// The reply lines of a start_session batch, delivered in order once the switch
// application has echoed the final "exit" (or closed). Dropping it ends the reader at
// once: no thread and no connection outlive this object.
class SessionStream {
 public:
  struct Shared;

  explicit SessionStream(std::shared_ptr<Shared> shared, std::thread thread);
  SessionStream(SessionStream&&) noexcept;
  SessionStream& operator=(SessionStream&&) noexcept;
  ~SessionStream();

  // The next line with its line feed; nothing once the channel is closed.
  std::optional<std::string> next_line();
  // Waits for the reader thread; lines not taken yet are dropped. Once every line was
  // taken: DataInputFail when the reader ended on a write or read failure or on the
  // reply time-out (the lines then stop short of the reply's end).
  std::expected<void, IcliAccessError> wait();

 private:
  void stop();

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

// One item of a streaming session, in the order things happened.
struct StreamItem {
  enum class Kind {
    Line,     // one line of output (two bytes or more), its line end included
    Dropped,  // `dropped` older lines were lost: the receiver fell behind
    Failed,   // the session ended on a read or write failure, described by `text`
  };
  Kind kind = Kind::Line;
  std::string text;
  std::uint64_t dropped = 0;

  bool operator==(const StreamItem&) const = default;
};

// How much a streaming session holds for its receiver. When either limit would be passed
// the oldest lines make room, so the reader never waits for its consumer.
struct StreamLimits {
  std::size_t max_lines = 4096;
  std::size_t max_bytes = std::size_t{1} << 20;
};

// The receiving end of a streaming session and its reader thread. Dropping it ends the
// reader (the connection is shut down) and waits for it.
class StreamingSession {
 public:
  struct Shared;

  StreamingSession(std::shared_ptr<Shared> shared, std::thread thread);
  StreamingSession(StreamingSession&&) noexcept;
  StreamingSession& operator=(StreamingSession&&) noexcept;
  ~StreamingSession();

  // The next item, waiting for it; nothing once the session has ended and all was taken.
  std::optional<StreamItem> next();
  // The next item if one is there; nothing otherwise (see finished()).
  std::optional<StreamItem> try_next();
  // True once the reader has ended and every item has been taken.
  bool finished() const;
  // Waits until the reader ends by itself; what it sent stays to be taken.
  void join();

 private:
  void stop();

  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};

// Logs in as "admin", writes the lines in one go and hands over every output line of two
// bytes or more as soon as it is read, until the switch application closes the
// connection, the count of shorter lines (over the whole session) passes
// `short_line_limit`, or the receiver is gone. A read or write failure ends it with a
// Failed item. No reply time-out: the owner ends a session it no longer waits for by
// dropping it. Errors: CouldntConnect, StdInFail (the login could not be written),
// DataInputFail (a line with a control character, or no thread could be started).
std::expected<StreamingSession, IcliAccessError> start_streaming_session(
    std::vector<std::string> commands, std::uint32_t short_line_limit, StreamLimits limits = {});

// Where the telnet capture logs in. The defaults are the switch's factory login (the
// password line is trimmed before it is sent, so the blank goes out as an empty line).
struct CaptureSettings {
  std::string login = "admin";
  std::string password = " ";
  std::uint16_t port = 23;
};

// Hands the lines to the switch application on a new connection, after the login block
// in writes of up to 16 KiB, and returns once the last one is written (before the switch has run
// them), with the connection closed. What the switch answers meanwhile is read and dropped; a batch
// of which the switch takes no byte for the write limit (icli_limits) fails. Nothing is added to
// the lines. Here and in run_and_collect, start_session and capture (whose login and password count
// as lines too), a line holding a control character (CR, LF, ...) fails the whole batch before
// anything is sent. The readers of run_and_collect, start_session and capture give up after the
// reply limit (icli_limits, 30 s) without a byte.
std::expected<void, IcliAccessError> run_commands(const std::vector<std::string>& commands);
// The same for a batch kept as one text, sent as it is after one check of its lines.
std::expected<void, IcliAccessError> run_commands(const IcliLines& commands);
// Lines written in place ({"reload cold"}).
std::expected<void, IcliAccessError> run_commands(std::initializer_list<std::string_view> commands);

// Hands the batch over as run_commands does (in small writes), then shuts the
// connection's write side (no byte is added) and reads and drops the replies until the
// switch application closes the connection: it runs the lines in order and ends the
// session at the end of its input, so it has then run every line. Fails with
// NotConfirmed (the switch may have run some lines, or may still run them) on a reset,
// when it takes no byte of the batch for the write limit, when, having read it all, it
// says nothing for the write limit or has not closed within the confirm limit
// (icli_limits). Errors before anything is sent are those of run_commands.
std::expected<void, IcliAccessError> deliver(const IcliLines& commands);

// Writes the commands (adjacent repeats dropped) one per reply line and returns the first
// three reply lines, each with its line feed; a line that is not UTF-8 reads as "". The
// reply limit passing before the first line fails with DataInputFail.
std::expected<std::vector<std::string>, IcliAccessError> run_and_collect(
    std::vector<std::string> commands);

// Writes the lines in one go and streams back the reply lines of two bytes or more, up
// to the one that holds both "#" and "exit" or the end of the connection.
std::expected<SessionStream, IcliAccessError> start_session(std::vector<std::string> commands);

// Runs the commands and a final "exit" on `target` ("" is localhost). On "localhost"
// they go to the local ICLI socket as start_session sends them, and the reply lines
// come back without their line ends; on an address they go to that switch's command
// line over telnet, after the login, and the received texts come back chunk by chunk.
// A local reply cut short by a read failure or the reply limit fails as start_session's
// wait does; over telnet the reply limit passing fails the same way.
std::expected<std::vector<std::string>, IcliAccessError> capture(
    const std::string& target, std::vector<std::string> commands,
    const CaptureSettings& settings = {});

// "localhost" or one to four dot-separated groups of 1-3 digits, each at most 255.
bool is_capture_target(const std::string& target);

}  // namespace quarvel::icli_access
