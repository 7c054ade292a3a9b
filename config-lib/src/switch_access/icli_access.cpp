#include "switch_access/icli_access.hpp"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <algorithm>
#include <optional>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "platform/platform.hpp"
#include "switch_access/icli_session.hpp"
#include "switch_access/telnet_client.hpp"
#include "text/text.hpp"

namespace quarvel {

namespace {

using text::debug_quoted;

std::string_view kind_name(IcliAccessError::Kind kind) {
  switch (kind) {
    case IcliAccessError::Kind::NotIp:
      return "NotIp";
    case IcliAccessError::Kind::CouldntConnect:
      return "CouldntConnect";
    case IcliAccessError::Kind::BrokenPipe:
      return "BrokenPipe";
    case IcliAccessError::Kind::GarbledResponse:
      return "GarbledResponse";
    case IcliAccessError::Kind::StdInFail:
      return "StdInFail";
    case IcliAccessError::Kind::DataInputFail:
      return "DataInputFail";
    case IcliAccessError::Kind::NotConfirmed:
      return "NotConfirmed";
  }
  return {};
}

}  // namespace

std::string IcliAccessError::to_string() const {
  switch (kind) {
    case Kind::NotIp:
      return "\"" + field + "\" is not an IP address";
    case Kind::CouldntConnect:
      return "Unable to connect to server at \"" + field + "\"";
    case Kind::BrokenPipe:
      return "Connection Broke";
    case Kind::GarbledResponse:
      return "Data Corruption Detected on Telnet Response";
    case Kind::StdInFail:
      return "User Input Thread Broke";
    case Kind::DataInputFail:
      return "icli input failure: \"" + field + "\"";
    case Kind::NotConfirmed:
      return "not confirmed by the switch application: " + field;
  }
  return {};
}

std::string IcliAccessError::debug_string() const {
  std::string out(kind_name(kind));
  switch (kind) {
    case Kind::NotIp:
    case Kind::CouldntConnect:
      return out + " { bad_ip: " + debug_quoted(field) + " }";
    case Kind::DataInputFail:
      return out + " { failure_txt: " + debug_quoted(field) + " }";
    case Kind::NotConfirmed:
      return out + " { reason: " + debug_quoted(field) + " }";
    default:
      return out;
  }
}

}  // namespace quarvel

namespace quarvel::icli_access {

namespace {

namespace detail = icli_session::detail;

constexpr std::size_t kLineBuffer = 8192;
constexpr auto kPauseBeforeExit = std::chrono::seconds(1);
// The writes of a batch waiting for its confirmation are sized to what the switch
// application has read lately: a piece it reads in a tenth of a second at that pace,
// so one that slows down a hundredfold still frees a write within the write limit. The
// smallest is freed by a reader of 20 bytes a second well within that limit.
constexpr std::size_t kSmallestPiece = 128;
constexpr std::size_t kLargestPiece = 64 * 1024;
constexpr auto kPieceTime = std::chrono::milliseconds(100);
constexpr auto kPaceWindow = std::chrono::milliseconds(500);
// How often the wait for a confirmation looks at the unread part of the batch.
constexpr auto kQueueLook = std::chrono::milliseconds(100);

using Socket = platform::UniqueFd;

// A reply reader gives up on a switch that sends nothing for the reply limit.
void set_reply_timeout(int fd) {
  const auto limit = std::chrono::duration_cast<std::chrono::microseconds>(icli_limits().reply);
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(limit.count() / 1000000);
  tv.tv_usec = static_cast<suseconds_t>(limit.count() % 1000000);
  (void)::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// The receive time-out (SO_RCVTIMEO) has passed.
bool reply_timed_out(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

// What ended a reply reader early, for its caller: the receive time-out or another
// read failure.
std::string read_failure(int err) {
  if (reply_timed_out(err)) {
    const auto seconds = std::chrono::duration<double>(icli_limits().reply).count();
    return fmt::format("no reply from the switch application for {} s", seconds);
  }
  return "Failed to read from socket: " + detail::error_text(err);
}

std::expected<Socket, IcliAccessError> connect_switch() {
  std::string path = detail::socket_path();
  Socket sock(detail::connect_unix(path));
  if (sock.get() < 0) return std::unexpected(IcliAccessError::couldnt_connect(path));
  return sock;
}

// Connects to the local ICLI socket and writes the login block for "admin".
std::expected<Socket, IcliAccessError> connect_and_login() {
  auto sock = connect_switch();
  if (!sock) return sock;
  if (!detail::write_all(sock->get(), detail::login_block("admin"))) {
    return std::unexpected(IcliAccessError(IcliAccessError::Kind::StdInFail));
  }
  return sock;
}

std::expected<void, IcliAccessError> refuse_control_lines(const std::vector<std::string>& lines) {
  if (long bad = detail::find_control_line(lines); bad >= 0) {
    return std::unexpected(IcliAccessError::data_input_fail(detail::control_line_message(bad)));
  }
  return {};
}

// "10 s", or "300 ms" for a limit of no whole seconds.
std::string limit_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

IcliAccessError took_no_byte(std::chrono::milliseconds limit) {
  return IcliAccessError::not_confirmed("it took no byte of the batch for " + limit_text(limit));
}

// The bytes of this side's writes that the peer has not read yet (SIOCOUTQ); 0 when
// the system cannot tell.
int unread_bytes(int fd) {
  int queued = 0;
  if (::ioctl(fd, SIOCOUTQ, &queued) != 0) return 0;
  return queued;
}

// The size of the next write of a confirmed batch, from the pace at which the switch
// application has read the batch over the last moments.
class PieceSizer {
 public:
  explicit PieceSizer(int fd) : fd_(fd), mark_at_(Clock::now()) {}
  void wrote(std::size_t n) { written_ += n; }
  std::size_t next() {
    const auto now = Clock::now();
    const std::size_t unread = static_cast<std::size_t>(std::max(unread_bytes(fd_), 0));
    const std::size_t read = written_ - std::min(written_, unread);
    const auto span = std::max(now - mark_at_, Clock::duration(std::chrono::milliseconds(1)));
    const double pace = static_cast<double>(read - std::min(read, mark_read_)) /
                        std::chrono::duration<double>(span).count();
    if (now - mark_at_ >= kPaceWindow) {
      mark_at_ = now;
      mark_read_ = read;
    }
    const double piece = pace * std::chrono::duration<double>(kPieceTime).count();
    return std::clamp(static_cast<std::size_t>(piece), kSmallestPiece, kLargestPiece);
  }

 private:
  using Clock = std::chrono::steady_clock;
  int fd_;
  std::size_t written_ = 0;
  Clock::time_point mark_at_;
  std::size_t mark_read_ = 0;
};

// After the last line: the end of the input tells the switch application that the batch
// is whole, and its close that it has run it. While part of the batch is still queued,
// each piece it takes is progress and the write limit bounds a stall. Once it has taken
// all of it, it must close within the confirm limit, whatever it writes meanwhile, and
// say something at least every write limit. Its replies are dropped.
std::expected<void, IcliAccessError> await_close(int fd) {
  using Clock = std::chrono::steady_clock;
  const IcliLimits limits = icli_limits();
  (void)::shutdown(fd, SHUT_WR);
  char buf[16384];
  int queued = unread_bytes(fd);
  auto stalled_at = Clock::now() + limits.write;
  std::optional<Clock::time_point> close_by;
  Clock::time_point silent_at;
  while (true) {
    const auto now = Clock::now();
    if (queued > 0) {
      if (const int left = unread_bytes(fd); left < queued) {
        queued = left;
        stalled_at = now + limits.write;
      }
    }
    if (queued == 0 && !close_by) {
      close_by = now + limits.confirm;
      silent_at = now + limits.write;
    }
    Clock::time_point deadline = stalled_at;
    if (close_by) deadline = std::min(*close_by, silent_at);
    if (now >= deadline) {
      if (!close_by) {
        return std::unexpected(took_no_byte(limits.write));
      }
      if (now >= *close_by) {
        return std::unexpected(IcliAccessError::not_confirmed(
            "it read the whole batch but did not close the connection within " +
            limit_text(limits.confirm)));
      }
      return std::unexpected(IcliAccessError::not_confirmed(
          "it neither answered nor closed the connection for " + limit_text(limits.write)));
    }
    // The queue shrinking wakes nobody: look at it again every so often.
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    if (queued > 0) wait = std::min(wait, kQueueLook);
    pollfd p{fd, POLLIN, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(wait.count()));
    if (rc < 0 && errno != EINTR) break;
    if (rc <= 0) continue;
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0) return {};
    if (n > 0) {
      silent_at = Clock::now() + limits.write;
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      break;
    }
  }
  return std::unexpected(IcliAccessError::not_confirmed(detail::error_text(errno)));
}

// Whether a batch ends when its last line is written or when the switch application has
// confirmed it by closing the connection.
enum class Delivery { Written, Confirmed };

// Writes the texts in order on a new connection. Replies are read and dropped meanwhile;
// the batch fails when the switch takes no byte of it for the write limit. A batch to be
// confirmed goes in writes sized to the peer's pace: the system frees a write only once
// the peer has read all of it, so small ones show a slow reader's progress.
std::expected<void, IcliAccessError> send_batch(std::initializer_list<std::string_view> texts,
                                                Delivery delivery) {
  auto sock = connect_switch();
  if (!sock) return std::unexpected(sock.error());
  bool reading = true;
  const auto limit = icli_limits().write;
  std::optional<PieceSizer> sizer;
  if (delivery == Delivery::Confirmed) sizer.emplace(sock->get());
  for (auto text : texts) {
    while (!text.empty()) {
      const std::string_view part = text.substr(0, sizer ? sizer->next() : SIZE_MAX);
      text.remove_prefix(part.size());
      if (sizer) sizer->wrote(part.size());
      if (detail::write_progressing(sock->get(), part, limit, &reading)) continue;
      if (delivery == Delivery::Written) {
        return std::unexpected(IcliAccessError::data_input_fail(detail::error_text(errno)));
      }
      if (errno == ETIMEDOUT) return std::unexpected(took_no_byte(limit));
      return std::unexpected(IcliAccessError::not_confirmed(detail::error_text(errno)));
    }
  }
  if (delivery == Delivery::Confirmed) return await_close(sock->get());
  // The lines sit in the switch's receive queue; closing here leaves nothing behind.
  return {};
}

std::expected<void, IcliAccessError> send_lines(const IcliLines& commands, Delivery delivery) {
  // Checked line by line before anything goes out: nothing is sent when one is refused.
  if (const std::size_t bad = commands.first_unsafe(); bad < commands.size()) {
    return std::unexpected(
        IcliAccessError::data_input_fail(detail::control_line_message(static_cast<long>(bad))));
  }
  return send_batch({detail::login_block("admin"), commands.text()}, delivery);
}

// Reads lines (up to and including "\n") through one buffer.
class LineReader {
 public:
  enum class Result { Line, End, Error };

  explicit LineReader(int fd) : fd_(fd), buffer_(kLineBuffer, '\0') {}

  // A last line without "\n" before the end of the stream is returned as a line.
  Result read_line(std::string& line) {
    line.clear();
    while (true) {
      std::string_view pending(buffer_.data() + begin_, end_ - begin_);
      if (auto nl = pending.find('\n'); nl != std::string_view::npos) {
        line.append(pending.substr(0, nl + 1));
        begin_ += nl + 1;
        return Result::Line;
      }
      line.append(pending);
      begin_ = end_ = 0;
      ssize_t n = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error_ = errno;
        return line.empty() ? Result::Error : Result::Line;
      }
      if (n == 0) return line.empty() ? Result::End : Result::Line;
      end_ = static_cast<std::size_t>(n);
    }
  }

  int error() const { return error_; }

 private:
  int fd_;
  std::string buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  int error_ = 0;
};

}  // namespace

std::expected<void, IcliAccessError> run_commands(const std::vector<std::string>& commands) {
  // The login block and the lines go out as one byte stream, checked in the same pass
  // that joins them: nothing is sent when one line is refused.
  std::string text = detail::login_block("admin");
  if (long bad = text::append_lines(commands, text); bad >= 0) {
    return std::unexpected(IcliAccessError::data_input_fail(detail::control_line_message(bad)));
  }
  return send_batch({text}, Delivery::Written);
}

std::expected<void, IcliAccessError> run_commands(const IcliLines& commands) {
  return send_lines(commands, Delivery::Written);
}

std::expected<void, IcliAccessError> run_commands(
    std::initializer_list<std::string_view> commands) {
  return run_commands(IcliLines(commands));
}

std::expected<void, IcliAccessError> deliver(const IcliLines& commands) {
  return send_lines(commands, Delivery::Confirmed);
}

std::expected<std::vector<std::string>, IcliAccessError> run_and_collect(
    std::vector<std::string> commands) {
  if (auto ok = refuse_control_lines(commands); !ok) return std::unexpected(ok.error());
  auto sock = connect_and_login();
  if (!sock) return std::unexpected(sock.error());
  set_reply_timeout(sock->get());

  std::vector<std::string> unique;
  for (auto& c : commands) {
    if (unique.empty() || unique.back() != c) unique.push_back(std::move(c));
  }

  LineReader reader(sock->get());
  std::vector<std::string> lines;
  std::string line;
  int left = 3;
  for (std::size_t step = 0; step < 4; ++step) {
    std::string out = step < unique.size() ? unique[step] : std::string("\n");
    out += '\n';
    if (!detail::write_all(sock->get(), out)) {
      return std::unexpected(IcliAccessError::data_input_fail(detail::error_text(errno)));
    }
    const auto read = reader.read_line(line);
    // The reply limit ends the reply, and a line it cuts short is none: passing before
    // the first line, it leaves no reply at all, which is no empty one.
    if (reply_timed_out(reader.error())) {
      if (lines.empty()) {
        return std::unexpected(IcliAccessError::data_input_fail(read_failure(reader.error())));
      }
      break;
    }
    if (read != LineReader::Result::Line) break;
    if (!text::is_valid_utf8(line)) line.clear();
    if (left == 0) break;
    lines.push_back(line);
    --left;
  }
  return lines;
}

// The state the reader thread shares with its SessionStream.
struct SessionStream::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<std::string> slot;  // the channel: capacity one line
  bool sender_done = false;
  bool receiver_gone = false;
  std::optional<std::string> failure;  // why the reader ended before the reply did
  int fd = -1;  // open while the thread reads; closed by the thread under the mutex
};

namespace {

// Nothing is printed here: a failure goes to the caller (SessionStream::wait).
void session_thread(std::shared_ptr<SessionStream::Shared> shared, std::string text) {
  const int fd = shared->fd;
  std::vector<std::string> lines;
  std::optional<std::string> failure;
  if (!detail::write_all(fd, text)) {
    failure = "Failed to write to socket: " + detail::error_text(errno);
  } else {
    LineReader reader(fd);
    std::string line;
    while (true) {
      auto r = reader.read_line(line);
      if (r == LineReader::Result::End) break;
      if (r == LineReader::Result::Error) {
        failure = read_failure(reader.error());
        break;
      }
      if (line.size() < 2) continue;
      bool last = line.find('#') != std::string::npos && line.find("exit") != std::string::npos;
      lines.push_back(std::move(line));
      if (last) break;
    }
  }
  std::unique_lock lock(shared->mutex);
  ::close(shared->fd);
  shared->fd = -1;
  // A reader stopped by its receiver has not failed.
  if (!shared->receiver_gone) shared->failure = std::move(failure);
  for (auto& l : lines) {
    shared->changed.wait(lock, [&] { return !shared->slot || shared->receiver_gone; });
    if (shared->receiver_gone) break;
    shared->slot = std::move(l);
    shared->changed.notify_all();
  }
  shared->sender_done = true;
  shared->changed.notify_all();
}

}  // namespace

SessionStream::SessionStream(std::shared_ptr<Shared> shared, std::thread thread)
    : shared_(std::move(shared)), thread_(std::move(thread)) {}

SessionStream::SessionStream(SessionStream&& o) noexcept
    : shared_(std::move(o.shared_)), thread_(std::move(o.thread_)) {}

SessionStream& SessionStream::operator=(SessionStream&& o) noexcept {
  if (this != &o) {
    stop();
    shared_ = std::move(o.shared_);
    thread_ = std::move(o.thread_);
  }
  return *this;
}

SessionStream::~SessionStream() { stop(); }

std::optional<std::string> SessionStream::next_line() {
  if (!shared_) return std::nullopt;
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait(lock, [&] { return shared_->slot || shared_->sender_done; });
  if (!shared_->slot) return std::nullopt;
  std::optional<std::string> line = std::exchange(shared_->slot, std::nullopt);
  shared_->changed.notify_all();
  return line;
}

std::expected<void, IcliAccessError> SessionStream::wait() {
  stop();
  if (!shared_ || !shared_->failure) return {};
  return std::unexpected(IcliAccessError::data_input_fail(*shared_->failure));
}

void SessionStream::stop() {
  if (!shared_) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->receiver_gone = true;
    // Wakes a reader blocked on a switch that says nothing more.
    if (shared_->fd >= 0) ::shutdown(shared_->fd, SHUT_RDWR);
    shared_->changed.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

std::expected<SessionStream, IcliAccessError> start_session(std::vector<std::string> commands) {
  if (auto ok = refuse_control_lines(commands); !ok) return std::unexpected(ok.error());
  auto sock = connect_and_login();
  if (!sock) return std::unexpected(sock.error());
  set_reply_timeout(sock->get());
  std::string text = detail::joined_lines(commands);
  auto shared = std::make_shared<SessionStream::Shared>();
  shared->fd = sock->release();
  std::thread thread(session_thread, shared, std::move(text));
  return SessionStream(std::move(shared), std::move(thread));
}

// The channel between a streaming session's reader thread and its receiver.
struct StreamingSession::Shared {
  explicit Shared(StreamLimits l) : limits(l) {}

  StreamLimits limits;
  mutable std::mutex mutex;
  std::condition_variable changed;
  std::deque<StreamItem> items;  // a Dropped marker only ever at the front
  std::size_t lines = 0;
  std::size_t bytes = 0;
  bool sender_done = false;
  bool receiver_gone = false;
  int fd = -1;  // open while the thread runs; closed by the thread under the mutex

  // False when the receiver is gone.
  bool send_line(std::string line) {
    std::lock_guard lock(mutex);
    if (receiver_gone) return false;
    while (lines > 0 && (lines >= limits.max_lines || bytes + line.size() > limits.max_bytes)) {
      drop_oldest_line();
    }
    bytes += line.size();
    ++lines;
    items.push_back({StreamItem::Kind::Line, std::move(line), 0});
    changed.notify_all();
    return true;
  }

  void drop_oldest_line() {
    const bool marked = items.front().kind == StreamItem::Kind::Dropped;
    const auto line = items.begin() + (marked ? 1 : 0);
    bytes -= line->text.size();
    --lines;
    items.erase(line);
    if (marked) {
      ++items.front().dropped;
    } else {
      items.push_front({StreamItem::Kind::Dropped, {}, 1});
    }
  }

  std::optional<StreamItem> take() {
    StreamItem item = std::move(items.front());
    items.pop_front();
    if (item.kind == StreamItem::Kind::Line) {
      --lines;
      bytes -= item.text.size();
    }
    return item;
  }
};

namespace {

void streaming_session_thread(std::shared_ptr<StreamingSession::Shared> shared, std::string text,
                              std::uint32_t short_line_limit) {
  const int fd = shared->fd;
  std::optional<std::string> failure;
  if (!detail::write_all(fd, text)) {
    failure = "Failed to write to socket: " + detail::error_text(errno);
  } else {
    LineReader reader(fd);
    std::string line;
    std::uint32_t short_lines = 0;
    while (true) {
      const auto r = reader.read_line(line);
      if (r == LineReader::Result::End) break;
      if (r == LineReader::Result::Error) {
        failure = read_failure(reader.error());
        break;
      }
      if (line.size() < 2) {
        if (++short_lines > short_line_limit) break;
        continue;
      }
      if (!shared->send_line(std::move(line))) break;
    }
  }
  std::lock_guard lock(shared->mutex);
  ::close(shared->fd);
  shared->fd = -1;
  if (failure && !shared->receiver_gone) {
    shared->items.push_back({StreamItem::Kind::Failed, std::move(*failure), 0});
  }
  shared->sender_done = true;
  shared->changed.notify_all();
}

}  // namespace

StreamingSession::StreamingSession(std::shared_ptr<Shared> shared, std::thread thread)
    : shared_(std::move(shared)), thread_(std::move(thread)) {}

StreamingSession::StreamingSession(StreamingSession&& o) noexcept
    : shared_(std::move(o.shared_)), thread_(std::move(o.thread_)) {}

StreamingSession& StreamingSession::operator=(StreamingSession&& o) noexcept {
  if (this != &o) {
    stop();
    shared_ = std::move(o.shared_);
    thread_ = std::move(o.thread_);
  }
  return *this;
}

StreamingSession::~StreamingSession() { stop(); }

std::optional<StreamItem> StreamingSession::next() {
  if (!shared_) return std::nullopt;
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait(lock, [&] { return !shared_->items.empty() || shared_->sender_done; });
  if (shared_->items.empty()) return std::nullopt;
  return shared_->take();
}

std::optional<StreamItem> StreamingSession::try_next() {
  if (!shared_) return std::nullopt;
  std::lock_guard lock(shared_->mutex);
  if (shared_->items.empty()) return std::nullopt;
  return shared_->take();
}

bool StreamingSession::finished() const {
  if (!shared_) return true;
  std::lock_guard lock(shared_->mutex);
  return shared_->sender_done && shared_->items.empty();
}

void StreamingSession::join() {
  if (thread_.joinable()) thread_.join();
}

void StreamingSession::stop() {
  if (!shared_) return;
  {
    std::lock_guard lock(shared_->mutex);
    shared_->receiver_gone = true;
    // Wakes a reader blocked on a switch that says nothing more.
    if (shared_->fd >= 0) ::shutdown(shared_->fd, SHUT_RDWR);
  }
  if (thread_.joinable()) thread_.join();
}

std::expected<StreamingSession, IcliAccessError> start_streaming_session(
    std::vector<std::string> commands, std::uint32_t short_line_limit, StreamLimits limits) {
  if (auto ok = refuse_control_lines(commands); !ok) return std::unexpected(ok.error());
  auto sock = connect_and_login();
  if (!sock) return std::unexpected(sock.error());
  auto shared = std::make_shared<StreamingSession::Shared>(limits);
  shared->fd = sock->get();
  std::thread thread;
  try {
    thread = std::thread(streaming_session_thread, shared, detail::joined_lines(commands),
                         short_line_limit);
  } catch (const std::system_error& e) {
    return std::unexpected(
        IcliAccessError::data_input_fail(std::string("cannot start the reader: ") + e.what()));
  }
  (void)sock->release();
  return StreamingSession(std::move(shared), std::move(thread));
}

// ---- telnet capture ----

bool is_capture_target(const std::string& target) {
  if (target == "localhost") return true;
  int groups = 0;
  std::size_t i = 0;
  while (true) {
    std::size_t start = i;
    int value = 0;
    while (i < target.size() && target[i] >= '0' && target[i] <= '9' && i - start < 4) {
      value = value * 10 + (target[i] - '0');
      ++i;
    }
    std::size_t digits = i - start;
    if (digits == 0 || digits > 3 || value > 255) return false;
    if (++groups > 4) return false;
    if (i == target.size()) return true;
    if (target[i] != '.') return false;
    ++i;
  }
}

namespace {

// The commands and a final "exit" on the local ICLI socket; the reply lines without
// their line ends.
std::expected<std::vector<std::string>, IcliAccessError> capture_local(
    std::vector<std::string> commands) {
  commands.emplace_back("exit");
  auto stream = start_session(std::move(commands));
  if (!stream) return std::unexpected(stream.error());
  std::vector<std::string> lines;
  while (auto line = stream->next_line()) {
    while (!line->empty() && (line->back() == '\n' || line->back() == '\r')) line->pop_back();
    lines.push_back(std::move(*line));
  }
  // A reply cut short by a read failure or the time-out is no capture.
  if (auto done = stream->wait(); !done) return std::unexpected(done.error());
  return lines;
}

}  // namespace

std::expected<std::vector<std::string>, IcliAccessError> capture(const std::string& target_in,
                                                                 std::vector<std::string> commands,
                                                                 const CaptureSettings& settings) {
  const std::string target = target_in.empty() ? std::string("localhost") : target_in;
  if (!is_capture_target(target)) return std::unexpected(IcliAccessError::not_ip(target));
  // The login and password travel as lines of their own, just like the commands.
  if (text::has_control_char(settings.login)) {
    return std::unexpected(IcliAccessError::data_input_fail(
        "the login name holds a control character; nothing was sent"));
  }
  if (text::has_control_char(settings.password)) {
    return std::unexpected(IcliAccessError::data_input_fail(
        "the password holds a control character; nothing was sent"));
  }
  if (auto ok = refuse_control_lines(commands); !ok) return std::unexpected(ok.error());
  if (target == "localhost") return capture_local(std::move(commands));
  auto client = telnet::Client::connect(target, settings.port);
  if (!client) return std::unexpected(IcliAccessError::couldnt_connect(target));
  set_reply_timeout(client->fd());

  std::vector<std::string> queue;
  queue.reserve(commands.size() + 3);
  queue.push_back(settings.login);
  queue.push_back(settings.password);
  for (auto& c : commands) queue.push_back(std::move(c));
  queue.emplace_back("exit");
  std::size_t next = 0;

  std::vector<std::string> texts;
  telnet::Utf8Chunks utf8;
  bool exit_sent = false;
  while (auto events = client->read()) {
    for (auto& ev : *events) {
      if (ev) {
        auto data = utf8.feed(*ev);
        if (!data) return std::unexpected(IcliAccessError(IcliAccessError::Kind::GarbledResponse));
        if (!data->empty()) texts.push_back(std::move(*data));
      }
      if (next == queue.size()) continue;
      std::string line(text::trim(queue[next++]));
      if (line == "exit") {
        std::this_thread::sleep_for(kPauseBeforeExit);
        exit_sent = true;
      }
      client->send_line(line);
    }
  }
  // The reply limit passing is no end of the connection: what came is cut short.
  if (reply_timed_out(client->read_error())) {
    return std::unexpected(IcliAccessError::data_input_fail(read_failure(client->read_error())));
  }
  if (utf8.pending()) {
    return std::unexpected(IcliAccessError(IcliAccessError::Kind::GarbledResponse));
  }
  if (!exit_sent) return std::unexpected(IcliAccessError(IcliAccessError::Kind::BrokenPipe));
  return texts;
}

}  // namespace quarvel::icli_access
