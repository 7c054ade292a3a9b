/*
 * Serves a simulated switch command line on a Unix stream socket: one thread polls all connections
 * while other threads steer it through FakeSwitch. Received bytes become lines in Input, pump
 * turns lines into answers, scripted or from execute, Sink cuts the answers into timed chunks, and
 * flush sends those that are due. State, script and request flags are shared under the FakeSwitch
 * mutex, which the loop holds from the return of poll to the end of the pass. Requests set a flag
 * and write to an eventfd to wake the loop, and waiters re-check their conditions on one shared
 * condition variable. Firmware downloads run on their own threads and hand results back the same
 * way.
 */
#include "fake_switch/fake_switch.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <list>
#include <stdexcept>

#include "engine.hpp"
#include "platform/platform.hpp"

namespace quarvel::fake_switch {

namespace {

using Clock = std::chrono::steady_clock;

struct Chunk {
  std::string bytes;
  Clock::time_point due;
  Millis gap{0};  // at least this long after the chunk before it went out
};

// A line whose scripted reply is delayed. While one is set, pump takes no further lines, so
// answers keep the order of the commands.
struct Pending {
  std::string line;
  Reply reply;
  Clock::time_point due;
};

// Received bytes not yet taken as lines. Taken lines only move a start offset; the
// buffer is compacted once it runs out of complete lines, so a large batch costs one
// copy rather than one per line.
class Input {
 public:
  void append(const char* data, std::size_t n) { buffer_.append(data, n); }
  bool empty() const { return start_ == buffer_.size(); }
  void clear() {
    buffer_.clear();
    start_ = 0;
  }
  // The view points into the buffer, so append, clear or erase invalidates it.
  std::string_view unread() const { return std::string_view(buffer_).substr(start_); }
  bool has_line() const { return unread().find_first_of("\r\n") != std::string_view::npos; }

  // The next complete line ("\n", "\r\n" or a lone "\r").
  bool take_line(std::string& line) {
    // The "\n" of a "\r\n" split over two reads arrives here; without the skip it would count as
    // an extra empty line. The flag waits until at least one byte is there to judge.
    if (skip_lf_ && !empty()) {
      if (buffer_[start_] == '\n') ++start_;
      skip_lf_ = false;
    }
    const std::string_view rest = unread();
    const auto end = rest.find_first_of("\r\n");
    if (end == std::string_view::npos) {
      buffer_.erase(0, start_);
      start_ = 0;
      return false;
    }
    line.assign(rest.substr(0, end));
    if (rest[end] == '\r') {
      // With "ab\r\ncd\n" unread, end is 2 and the next byte is "\n", so the start moves by 4, to
      // "cd". A "\r" as the last byte received can't be judged yet, hence the flag.
      if (end + 1 < rest.size()) {
        start_ += end + (rest[end + 1] == '\n' ? 2 : 1);
      } else {
        clear();
        skip_lf_ = true;
      }
    } else {
      start_ += end + 1;
    }
    return true;
  }

 private:
  std::string buffer_;
  std::size_t start_ = 0;
  bool skip_lf_ = false;  // a lone "\r" ended the last line
};

struct Conn {
  int fd = -1;
  Conversation conv;
  // Counts up to 3; until then lines are login input, not commands.
  int login_lines = 0;
  Input in;
  bool peer_closed = false;
  bool silent = false;       // NoReply: answers nothing more
  bool closing = false;      // close once the output is written
  bool output_dead = false;  // the peer reads no more: output is dropped
  bool fetching = false;     // a firmware fetch runs: later lines wait for it
  // Set at accept from execute_delay. Input is still read before this time, but no line is run.
  Clock::time_point hold_until;
  Clock::time_point next_read;  // a throttled read waits until then
  std::optional<Pending> pending;
  std::deque<Chunk> out;
};

// Returns a listening descriptor that the caller owns, or throws. An old file at the path is
// unlinked first, because bind fails on an existing one.
int make_listener(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Equal length is refused too, as the zeroed last byte must remain as terminator.
  if (path.size() >= sizeof addr.sun_path) {
    throw std::runtime_error("fake switch: socket path too long: " + path);
  }
  std::memcpy(addr.sun_path, path.data(), path.size());
  // An error here is ignored; if the directory is really missing, bind fails and reports it.
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  ::unlink(path.c_str());
  // Non-blocking, so accept_all can loop until no client is waiting without stalling the other
  // connections.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw std::runtime_error("fake switch: socket: " + std::string(strerror(errno)));
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 || ::listen(fd, 128) < 0) {
    // Taken before close, which may change errno.
    std::string e = strerror(errno);
    ::close(fd);
    throw std::runtime_error("fake switch: cannot listen on " + path + ": " + e);
  }
  return fd;
}

}  // namespace

// The event loop: one thread serves every connection.
class Server {
 public:
  enum class Listen { Yes, Refuse, Remove };

  explicit Server(FakeSwitch& sw) : sw_(sw) {
    listen_fd_ = make_listener(sw_.options_.socket_path);
    wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (!sw_.options_.transcript_file.empty()) {
      transcript_ = std::fopen(sw_.options_.transcript_file.c_str(), "ae");
    }
    // Started last, because the loop uses the descriptors and the transcript at once.
    thread_ = std::thread([this] { run(); });
  }

  // The lock is released before the join, since the loop needs it to see stop_. The fetchers are
  // joined after the loop, when no new one can start, and before wake_fd_ is closed, since they
  // still write to it. A running download therefore holds up destruction.
  ~Server() {
    {
      std::lock_guard lock(sw_.mutex_);
      stop_ = true;
    }
    wake();
    thread_.join();
    for (auto& w : fetchers_) w.join();
    for (auto& c : conns_) ::close(c.fd);
    if (listen_fd_ >= 0) ::close(listen_fd_);
    ::unlink(sw_.options_.socket_path.c_str());
    ::close(wake_fd_);
    if (transcript_ != nullptr) std::fclose(transcript_);
  }

  // Applies a listening change on the loop thread and waits for it.
  void set_listen(Listen want) {
    std::unique_lock lock(sw_.mutex_);
    listen_request_ = want;
    wake();
    // Waiting releases the mutex so that the loop can apply the request and reset it. The loop
    // thread itself must not call this, as it would wait for itself.
    sw_.changed_.wait(lock, [&] { return !listen_request_; });
  }

  // Makes every delayed reply due on the loop's next pass.
  void release_delayed() {
    std::lock_guard lock(sw_.mutex_);
    // Only scripted reply delays are cut short; the hold after accept and the pauses between
    // chunks stay.
    release_request_ = true;
    wake();
  }

 private:
  // An eventfd adds up its writes, so several wake-ups before the next read cost a single pass.
  void wake() {
    std::uint64_t one = 1;
    (void)!::write(wake_fd_, &one, sizeof one);
  }

  // Runs with the mutex held. Resetting the request is what set_listen waits for, so it comes
  // after the change is done.
  void apply_listen_request() {
    if (!listen_request_) return;
    const std::string& path = sw_.options_.socket_path;
    if (*listen_request_ == Listen::Yes) {
      if (listen_fd_ < 0) listen_fd_ = make_listener(path);
    } else {
      if (listen_fd_ >= 0) ::close(listen_fd_);
      listen_fd_ = -1;
      // A closed listener leaves its file behind: connecting to it is refused.
      if (*listen_request_ == Listen::Remove) ::unlink(path.c_str());
    }
    listen_request_.reset();
    sw_.changed_.notify_all();
  }

  void run() {
    std::vector<pollfd> fds;
    while (true) {
      auto now = Clock::now();
      int timeout = -1;
      auto consider = [&](Clock::time_point due) {
        // Rounded up: a deadline 0.3 ms away gives 1 ms, where 0 would make the loop spin until it
        // came.
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
        ms = std::max<decltype(ms)>(ms, 0);
        if (timeout < 0 || ms < timeout) timeout = static_cast<int>(ms);
      };
      fds.clear();
      // Slot 0 is the wake-up, slot 1 the listener, and connections follow from 2 in list order;
      // the loop over the results relies on this.
      fds.push_back({wake_fd_, POLLIN, 0});
      fds.push_back({listen_fd_, POLLIN, 0});  // fd -1 is ignored by poll
      for (auto& c : conns_) {
        const bool throttled = c.next_read > now;
        // After the end of the stream the socket stays readable, so asking for POLLIN again would
        // return at once on each pass.
        short ev = c.peer_closed || throttled ? 0 : POLLIN;
        if (throttled && !c.peer_closed) consider(c.next_read);
        if (!c.out.empty() && !c.output_dead) {
          if (c.out.front().due <= now) {
            ev |= POLLOUT;
          } else {
            consider(c.out.front().due);
          }
        }
        if (c.pending) consider(c.pending->due);
        if (c.hold_until > now && !c.in.empty()) consider(c.hold_until);
        // A hang-up is reported whatever is asked: a throttled connection waits unpolled.
        fds.push_back({ev == 0 && throttled ? -1 : c.fd, ev, 0});
      }
      if (mac_due_) consider(*mac_due_);
      ::poll(fds.data(), fds.size(), timeout);

      std::unique_lock lock(sw_.mutex_);
      if (fds[0].revents & POLLIN) {
        std::uint64_t v;
        (void)!::read(wake_fd_, &v, sizeof v);
      }
      if (stop_) return;
      apply_listen_request();
      now = Clock::now();
      if (release_request_) {
        release_request_ = false;
        for (auto& c : conns_) {
          if (c.pending) c.pending->due = std::min(c.pending->due, now);
        }
      }
      finish_fetches(now);
      // The index moves on even when a connection is erased, which keeps it in step with the poll
      // set. New connections join the list only after this loop.
      std::size_t i = 2;
      for (auto it = conns_.begin(); it != conns_.end(); ++i) {
        Conn& c = *it;
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) read_input(c, now);
        // Runs whatever poll reported, because a delay, a hold or a fetch may have ended without
        // any socket event.
        pump(c, now);
        flush(c, now);
        if (finished(c)) {
          ::close(c.fd);
          --sw_.state_.open_connections;
          it = conns_.erase(it);
          sw_.changed_.notify_all();
        } else {
          ++it;
        }
      }
      // New connections only after the lines already received have run.
      if (listen_fd_ >= 0 && (fds[1].revents & POLLIN)) accept_all(now);
      if (mac_due_ && *mac_due_ <= now) {
        mac_due_.reset();
        write_mac_table(sw_.state_);
      }
    }
  }

  void accept_all(Clock::time_point now) {
    while (true) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd < 0) return;
      SwitchState& s = sw_.state_;
      // Counted even when the connection is closed at once, whereas open_connections is not.
      ++s.accepted_connections;
      if (s.close_at_accept) {
        ::close(fd);
        sw_.changed_.notify_all();
        continue;
      }
      ++s.open_connections;
      Conn c;
      c.fd = fd;
      c.conv.id = ++next_id_;
      c.hold_until = now + s.execute_delay;
      conns_.push_back(std::move(c));
      sw_.changed_.notify_all();
    }
  }

  // Reads what has arrived; a throttled connection takes a twentieth of its second's
  // bytes per read and waits for their time.
  void read_input(Conn& c, Clock::time_point now) {
    const std::size_t rate = sw_.state_.read_rate;
    if (c.next_read > now) return;
    // A rate of 0 means no limit. At 1000 bytes a second the budget is 50; at 10 it would be 0, so
    // it is raised to 1 to keep the input moving.
    std::size_t budget = rate > 0 ? std::max<std::size_t>(1, rate / 20) : SIZE_MAX;
    const std::size_t allowed = budget;
    char buf[8192];
    while (budget > 0) {
      ssize_t n = ::recv(c.fd, buf, std::min(sizeof buf, budget), MSG_DONTWAIT);
      if (n > 0) {
        // Bytes for a closing connection are read and dropped.
        if (!c.closing) c.in.append(buf, static_cast<std::size_t>(n));
        if (rate > 0) budget -= static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) c.peer_closed = true;
      break;
    }
    if (rate > 0) {
      // Only bytes really read are charged: 20 bytes at 1000 a second put off the next read by 20
      // ms.
      c.next_read = now + std::chrono::duration_cast<Clock::duration>(
                              std::chrono::duration<double>(double(allowed - budget) / rate));
    }
  }

  // A closing connection waits only for its output. After the peer closes, complete lines, a
  // delayed reply and a fetch are still worked off, but an unfinished last line is dropped.
  bool finished(const Conn& c) const {
    bool idle = c.out.empty() || c.output_dead;
    if (c.closing) return idle;
    if (!c.peer_closed || c.pending || c.fetching) return false;
    // The peer has gone: run what it sent, then let go.
    return idle && !c.in.has_line();
  }

  // Collects the pieces of the answers of one pass into chunks as the write mode says.
  class Sink {
   public:
    Sink(Conn& c, const SwitchState& s, Clock::time_point now)
        : conn_(c),
          mode_(s.write_mode),
          pause_(mode_ == WriteMode::Coalesced ? Millis(0) : s.write_pause),
          due_(now) {
      // Starts behind the chunks already queued, so the pause also holds between answers of
      // different passes.
      if (!c.out.empty()) due_ = std::max(due_, c.out.back().due + pause_);
    }
    // In Coalesced mode this cuts nothing, so finish must be called or the collected bytes are
    // lost.
    ~Sink() { end_line(); }
    void piece(std::string_view bytes) {
      if (bytes.empty()) return;
      line_ += bytes;
      if (mode_ == WriteMode::Piecewise) cut();
    }
    void end_line() {
      if (mode_ != WriteMode::Coalesced) cut();
    }
    void finish() { cut(); }

   private:
    // Queues the collected bytes and moves the due time on. With a 10 ms pause, Piecewise sends
    // echo, one output line and prompt at 0, 10 and 20 ms.
    void cut() {
      if (line_.empty()) return;
      conn_.out.push_back({std::move(line_), due_, pause_});
      // A moved-from string has no specified content, so it is emptied explicitly.
      line_.clear();
      due_ += pause_;
    }
    Conn& conn_;
    WriteMode mode_;
    Millis pause_;
    Clock::time_point due_;
    std::string line_;
  };

  // Answers a delayed reply that has come due before taking any new line, then runs lines until
  // one closes the connection, is delayed or starts a fetch.
  void pump(Conn& c, Clock::time_point now) {
    if (c.closing || c.fetching || c.hold_until > now) return;
    SwitchState& s = sw_.state_;
    Sink sink(c, s, now);
    if (c.pending) {
      if (c.pending->due > now) return;
      Pending p = std::move(*c.pending);
      c.pending.reset();
      answer(c, p.line, p.reply, sink);
    }
    std::string line;
    while (!c.closing && !c.pending && !c.fetching && c.in.take_line(line)) {
      // The first three lines are the login: the first gives the user, the other two are accepted
      // unchecked, and the third brings the prompt. None is echoed or recorded.
      if (c.login_lines < 3) {
        if (c.login_lines == 0) c.conv.user = line;
        if (++c.login_lines == 3) {
          if (s.close_after_login) {
            c.closing = true;
            c.in.clear();
          } else {
            sink.piece(s.prompt);
            sink.end_line();
          }
        }
        continue;
      }
      // Recorded on being taken, before the silent check and any delay, so unanswered commands
      // show up in the transcript too.
      record_line(s, c.conv, line, transcript_);
      if (c.silent) continue;
      std::optional<Reply> reply = sw_.take_script(line);
      if (reply && reply->delay.count() > 0) {
        auto due = now + reply->delay;
        reply->delay = Millis(0);
        c.pending = Pending{line, std::move(*reply), due};
        break;
      }
      answer(c, line, reply ? *reply : Reply{}, sink);
    }
    sink.finish();
    sw_.changed_.notify_all();
  }

  // Scripted output replaces the command, so execute doesn't run and the state stays as it was. A
  // reply without output runs the command and still applies its fault.
  void answer(Conn& c, const std::string& line, const Reply& reply, Sink& sink) {
    SwitchState& s = sw_.state_;
    Answer a;
    if (reply.output) {
      a.output = *reply.output;
      if (!a.output.empty() && a.output.back() != '\n') a.output += '\n';
    } else {
      a = execute(s, c.conv, line);
      if (a.write_mac_table) {
        if (s.mac_write_delay.count() > 0) {
          // There is one deadline, so a further command before it falls due postpones the write
          // instead of adding a second.
          mac_due_ = Clock::now() + s.mac_write_delay;
        } else {
          write_mac_table(s);
        }
      }
    }
    const std::string echo = line + "\n";
    switch (reply.fault) {
      // The command has already run unless its output was scripted; only the answer is withheld.
      // Later lines are recorded but not run.
      case Fault::NoReply:
        c.silent = true;
        return;
      case Fault::EofMidReply:
        sink.piece(echo);
        // Rounded down: of 5 bytes, 2 are sent, and no prompt follows.
        sink.piece(std::string_view(a.output).substr(0, a.output.size() / 2));
        c.closing = true;
        c.in.clear();
        return;
      default:
        break;
    }
    sink.piece(echo);
    // Only the echo goes out now; finish_fetches sends the output and the prompt.
    if (!a.fetch_url.empty()) {
      start_fetch(c, a.fetch_url);
      return;
    }
    if (a.close) {
      c.closing = true;
      c.in.clear();
      return;
    }
    write_output(a.output, sink);
    // Puts a second prompt on a new line after the regular one.
    if (reply.fault == Fault::StalePrompt) sink.piece("\n" + s.prompt);
    sink.end_line();
  }

  // The output lines, one piece each, and the prompt.
  void write_output(std::string_view out, Sink& sink) {
    while (!out.empty()) {
      auto nl = out.find('\n');
      std::size_t len = nl == std::string_view::npos ? out.size() : nl + 1;
      sink.piece(out.substr(0, len));
      out.remove_prefix(len);
    }
    sink.piece(sw_.state_.prompt);
  }

  // The download runs on a thread of its own and completes even when the client has
  // gone; the connection answers its later lines once it is done.
  void start_fetch(Conn& c, const std::string& url) {
    c.fetching = true;
    // Downloads without the mutex, so the loop goes on serving. The thread carries the
    // connection's id and leaves the Conn itself to the loop thread.
    fetchers_.emplace_back([this, id = c.conv.id, url] {
      FetchOutcome outcome = fetch_firmware(url);
      {
        std::lock_guard lock(sw_.mutex_);
        fetched_.emplace_back(id, std::move(outcome));
      }
      wake();
    });
  }

  // Runs before the connections are pumped, so lines held back by a fetch are answered in the same
  // pass, after its output.
  void finish_fetches(Clock::time_point now) {
    for (auto& [id, outcome] : fetched_) {
      sw_.state_.fetches.push_back(std::move(outcome.fetch));
      for (auto& c : conns_) {
        if (c.conv.id != id) continue;
        c.fetching = false;
        Sink sink(c, sw_.state_, now);
        write_output(outcome.output, sink);
        sink.finish();
      }
    }
    if (!fetched_.empty()) sw_.changed_.notify_all();
    fetched_.clear();
  }

  // Sends chunks in order until one isn't due or the socket is full. A partly sent chunk stays in
  // front with the rest of its bytes, and as it is already due, the loop polls for POLLOUT.
  void flush(Conn& c, Clock::time_point now) {
    while (!c.out.empty() && !c.output_dead && c.out.front().due <= now) {
      std::string& bytes = c.out.front().bytes;
      ssize_t n = ::send(c.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        // The client has gone or stopped reading: keep running its lines regardless.
        c.output_dead = true;
        c.out.clear();
        return;
      }
      bytes.erase(0, static_cast<std::size_t>(n));
      if (!bytes.empty()) continue;
      c.out.pop_front();
      if (!c.out.empty()) {
        Chunk& next = c.out.front();
        // Keeps the gap when a chunk leaves late: with chunks due at 0 and 10 ms and a gap of 10,
        // sending the first at 30 moves the second to 40.
        next.due = std::max(next.due, Clock::now() + next.gap);
      }
    }
    // Lines still run after the output has died, so pump may have queued more.
    if (c.output_dead) c.out.clear();
  }

  FakeSwitch& sw_;
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  std::FILE* transcript_ = nullptr;
  bool stop_ = false;
  std::optional<Listen> listen_request_;
  bool release_request_ = false;
  std::list<Conn> conns_;
  int next_id_ = 0;
  std::optional<Clock::time_point> mac_due_;
  std::vector<std::thread> fetchers_;
  // Filled by the fetcher threads under the mutex and emptied by the loop.
  std::vector<std::pair<int, FetchOutcome>> fetched_;
  std::thread thread_;
};

// The path and the board must be ready before the server exists, since its thread may serve a
// client straight away.
FakeSwitch::FakeSwitch(Options options) : options_(std::move(options)) {
  if (options_.socket_path.empty()) options_.socket_path = platform::path("/var/run/icli.socket");
  reset_board(state_, options_.model_kind, options_.provisioning_password);
  server_ = std::make_unique<Server>(*this);
}

// Stops the loop while the mutex, state and condition variable it uses are still alive.
FakeSwitch::~FakeSwitch() { server_.reset(); }

void FakeSwitch::script(Match match, Reply reply) {
  std::lock_guard lock(mutex_);
  script_.push_back({std::move(match), std::move(reply)});
}

void FakeSwitch::clear_script() {
  std::lock_guard lock(mutex_);
  script_.clear();
}

// The caller holds the mutex. The earliest matching entry with uses left wins: a positive count
// drops by one per use, 0 is used up and a negative count never runs out. With times 2, the third
// matching line falls through to later entries or to the built-in command.
std::optional<Reply> FakeSwitch::take_script(std::string_view line) {
  for (auto& e : script_) {
    if (e.reply.times == 0 || !e.match.matches(line)) continue;
    if (e.reply.times > 0) --e.reply.times;
    return e.reply;
  }
  return std::nullopt;
}

SwitchState FakeSwitch::snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

// The change runs under the mutex, so it sees no half-finished pass and should not call methods
// that lock it again.
void FakeSwitch::update(const std::function<void(SwitchState&)>& change) {
  std::lock_guard lock(mutex_);
  int kind = state_.model_kind;
  change(state_);
  // A changed model number rebuilds the board after the callback has returned.
  if (state_.model_kind != kind) {
    reset_board(state_, state_.model_kind, options_.provisioning_password);
  }
  changed_.notify_all();
}

// The condition is tested under the mutex on each notification. The result is false only if it
// still doesn't hold when the time is up.
bool FakeSwitch::wait_for(const std::function<bool(const SwitchState&)>& done,
                          Millis timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return done(state_); });
}

// Counts the whole transcript over all connections, not just lines that arrive after the call.
bool FakeSwitch::wait_for_lines(std::size_t count, Millis timeout) const {
  return wait_for([&](const SwitchState& s) { return s.transcript.size() >= count; }, timeout);
}

// These three return once the loop has applied the change. Connections already open are not
// touched.
void FakeSwitch::refuse_connections() { server_->set_listen(Server::Listen::Refuse); }
void FakeSwitch::remove_socket() { server_->set_listen(Server::Listen::Remove); }
void FakeSwitch::accept_connections() { server_->set_listen(Server::Listen::Yes); }
void FakeSwitch::release_delayed() { server_->release_delayed(); }

}  // namespace quarvel::fake_switch
