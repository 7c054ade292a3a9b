/*
 * Serves a simulated switch's command line over telnet on a loopback port. One thread accepts
 * clients and talks to them one after another: the parser turns received bytes into lines and
 * negotiations, the first two lines are the login, and later lines are commands answered from a
 * script or by the engine. Commands run under the switch's own mutex, while the recorded logins
 * and negotiations have a separate one. An eventfd wakes the thread when the server is destroyed.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "engine.hpp"
#include "fake_switch/fake_switch.hpp"

namespace quarvel::fake_switch {

namespace {

// The four negotiation commands are consecutive, from 251 to 254. The parser's range check and the
// name table below rely on that order.
constexpr unsigned char kIac = 255, kSb = 250, kSe = 240, kWill = 251, kWont = 252, kDo = 253,
                        kDont = 254, kEcho = 1;

// The port in addr is 0, so the kernel picks a free one, and getsockname reads back which. The
// caller owns the returned descriptor.
int loopback_listener(std::uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("fake telnet: socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) < 0 || ::listen(fd, 8) < 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) < 0) {
    ::close(fd);
    throw std::runtime_error("fake telnet: cannot listen on 127.0.0.1");
  }
  port = ntohs(addr.sin_port);
  return fd;
}

// Repeats after short writes and gives up silently when the client has gone. MSG_NOSIGNAL turns
// the SIGPIPE of a closed connection into an error.
void send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// "DO 1", "DONT 1", ...: a negotiation as the tests see it.
std::string negotiation_text(unsigned char command, unsigned char option) {
  static constexpr const char* kNames[] = {"WILL", "WONT", "DO", "DONT"};
  // The command must lie between kWill and kDont. DONT is 254, and 254 - 251 = 3 picks the last
  // name.
  return std::string(kNames[command - kWill]) + " " + std::to_string(option);
}

// Splits client input into lines, dropping telnet commands; negotiations are noted.
class InputParser {
 public:
  // Feeds bytes; complete lines are appended to `lines`, negotiations to `negotiations`.
  void feed(std::string_view bytes, std::vector<std::string>& lines,
            std::vector<std::string>& negotiations) {
    // All parse state is in members, so a command or line split between two reads goes on in the
    // next call. For 255 253 1, the 255 sets iac_, the 253 is kept in command_, and the 1
    // completes "DO 1".
    for (unsigned char c : bytes) {
      if (skip_ > 0) {
        --skip_;
        negotiations.push_back(negotiation_text(command_, c));
        continue;
      }
      if (in_sb_) {
        if (iac_ && c == kSe) in_sb_ = false;
        // A doubled 255 inside a subnegotiation clears the flag again, so a 240 right after it is
        // data and does not end the block.
        iac_ = !iac_ && c == kIac;
        continue;
      }
      if (iac_) {
        iac_ = false;
        // A doubled 255 stands for one data byte of that value. Two-byte commands not handled here
        // are dropped.
        if (c == kIac) {
          add(c, lines);
        } else if (c == kSb) {
          in_sb_ = true;
        } else if (c >= kWill && c <= kDont) {
          skip_ = 1;
          command_ = c;
        }
        continue;
      }
      if (c == kIac) {
        iac_ = true;
        continue;
      }
      add(c, lines);
    }
  }

 private:
  void add(unsigned char c, std::vector<std::string>& lines) {
    // CR LF, CR NUL, a lone CR and a lone LF each end one line. The line is delivered at the CR
    // already, and the flag swallows the LF or NUL even if it comes with the next read.
    if (after_cr_) {
      after_cr_ = false;
      if (c == '\n' || c == '\0') return;
    }
    if (c == '\r' || c == '\n') {
      after_cr_ = c == '\r';
      lines.push_back(std::move(line_));
      line_.clear();
      return;
    }
    line_ += static_cast<char>(c);
  }

  std::string line_;
  bool after_cr_ = false;
  bool iac_ = false;
  bool in_sb_ = false;
  int skip_ = 0;
  unsigned char command_ = 0;
};

// Data bytes 0xFF go out doubled, as telnet wants.
std::string escape_iac(std::string_view data) {
  std::string out;
  for (char c : data) {
    out += c;
    if (static_cast<unsigned char>(c) == kIac) out += c;
  }
  return out;
}

// Puts the line break before each line instead of after it, so the text can follow the echoed
// command directly. "a\nb\n" becomes "\r\na\r\nb", and empty output adds nothing.
std::string crlf_lines(std::string_view output) {
  std::string out;
  while (!output.empty()) {
    auto nl = output.find('\n');
    out += "\r\n";
    out += output.substr(0, nl);
    output.remove_prefix(nl == std::string_view::npos ? output.size() : nl + 1);
  }
  return out;
}

}  // namespace

FakeTelnetServer::FakeTelnetServer(FakeSwitch& sw, TelnetOptions options)
    : switch_(sw), options_(options) {
  // The socket listens before the thread starts, so the port is known and clients can connect as
  // soon as the constructor returns.
  listen_fd_ = loopback_listener(port_);
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this] { run(); });
}

// The wake-up reaches the thread in either of its polls. It must be joined before the descriptors
// are closed, because it still uses them.
FakeTelnetServer::~FakeTelnetServer() {
  std::uint64_t one = 1;
  (void)!::write(wake_fd_, &one, sizeof one);
  thread_.join();
  ::close(listen_fd_);
  ::close(wake_fd_);
}

// Returns a copy made under the lock, since the server thread may append at the same time.
std::vector<std::string> FakeTelnetServer::logins() const {
  std::lock_guard lock(mutex_);
  return logins_;
}

std::vector<std::string> FakeTelnetServer::negotiations() const {
  std::lock_guard lock(mutex_);
  return negotiations_;
}

void FakeTelnetServer::run() {
  while (true) {
    pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {listen_fd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    // The eventfd is not read anywhere, so it stays readable. A stop that ends serve is therefore
    // seen again here and ends this loop too.
    if (fds[0].revents & POLLIN) return;
    if (fds[1].revents & POLLIN) {
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      serve(fd);
      ::close(fd);
    }
  }
}

void FakeTelnetServer::serve(int fd) {
  Conversation conv;
  {
    std::lock_guard lock(switch_.mutex_);
    // Ids start at 1000 and follow the switch's shared connection counter, which is why its mutex
    // is held.
    conv.id = 1000 + switch_.state_.accepted_connections++;
  }
  if (!options_.silent) {
    std::string greeting;
    // With two offers the client gets 255 251 1 and 255 251 2, that is WILL for options 1 and 2,
    // ahead of the first prompt.
    for (int i = 0; i < options_.iac_offers; ++i) {
      greeting += {static_cast<char>(kIac), static_cast<char>(kWill), static_cast<char>(1 + i)};
    }
    send_all(fd, greeting + "\r\nUsername: ");
  }
  InputParser parser;
  std::vector<std::string> lines;
  std::vector<std::string> negotiations;
  int logins = 0;
  bool muted = false;
  bool echoing = false;
  const std::string will_echo{static_cast<char>(kIac), static_cast<char>(kWill),
                              static_cast<char>(kEcho)};
  const std::string wont_echo{static_cast<char>(kIac), static_cast<char>(kWont),
                              static_cast<char>(kEcho)};
  char buf[1024];
  while (true) {
    pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {fd, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
    if (fds[0].revents & POLLIN) return;
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    lines.clear();
    negotiations.clear();
    parser.feed(std::string_view(buf, static_cast<std::size_t>(n)), lines, negotiations);
    if (!negotiations.empty()) {
      std::lock_guard lock(mutex_);
      negotiations_.insert(negotiations_.end(), negotiations.begin(), negotiations.end());
    }
    for (auto& line : lines) {
      // A silent or muted server goes on reading, so negotiations are still noted, but the lines
      // are thrown away.
      if (options_.silent || muted) continue;
      // The first line is the user name and the second the password. Both are recorded and any
      // values are accepted.
      if (logins < 2) {
        {
          std::lock_guard lock(mutex_);
          logins_.push_back(line);
        }
        if (logins++ == 0) conv.user = line;
        if (logins == 1) echoing = options_.echo_from_password;
        send_all(fd, logins == 1 ? (echoing ? will_echo : "") + "Password: " : "\r\n# ");
        continue;
      }
      Answer a;
      {
        std::lock_guard lock(switch_.mutex_);
        record_line(switch_.state_, conv, line, nullptr);
        // The line is recorded before a reply is chosen. A scripted reply without output falls
        // through to the engine, and the lock covers the whole step so that other users of the
        // state see it complete.
        auto reply = switch_.take_script(line);
        if (reply && reply->output) {
          a.output = *reply->output;
        } else {
          a = execute(switch_.state_, conv, line);
        }
        switch_.changed_.notify_all();
      }
      // The command has already been recorded and run at this point. The client just gets its
      // echo, with no output and no prompt.
      if (options_.mute_after_echo) {
        send_all(fd, line + "\r\n");
        muted = true;
        continue;
      }
      if (a.close) return;
      std::string out = line;
      if (options_.invalid_utf8) out += '\xff';
      out += crlf_lines(a.output);
      out += "\r\n# ";
      // The echo command stays outside escape_iac, which would double its leading 255 and turn it
      // into data. The exchange makes sure it is sent once, before the first command's output.
      send_all(fd, (std::exchange(echoing, false) ? wont_echo : "") + escape_iac(out));
      if (options_.close_before_exit) return;
    }
  }
}

}  // namespace quarvel::fake_switch
