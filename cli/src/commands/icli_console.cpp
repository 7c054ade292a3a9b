/*
 * Joins an engineer's terminal to a switch's command interface, either byte by byte over a local
 * socket or line by line over telnet. Both sessions are a single loop that polls the switch and
 * the keyboard together, and once the keyboard has ended its slot holds -1, which poll ignores.
 * The socket console then goes on showing output, while the telnet session gives up when no typed
 * line is left to send. Telnet also holds typed lines back until its login lines have gone out.
 * Changed terminal settings are put back by destructors, so early returns need no clean-up of
 * their own.
 */
#include "commands/icli_console.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <termios.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/platform.hpp"
#include "switch_access/icli_session.hpp"
#include "switch_access/telnet_client.hpp"
#include "text/text.hpp"
#include "text/values.hpp"

namespace quarvel::cli {

namespace {

namespace detail = icli_session::detail;

// Used for the error text only; the connection itself goes to detail::socket_path().
constexpr std::string_view kSocketName = "/var/run/icli.socket";
// The byte a terminal sends for Ctrl+]: "]" is 93, and Ctrl keeps the low five bits, 93 & 31 = 29.
constexpr unsigned char kCtrlBracket = 29;
constexpr std::size_t kSocketRead = 4096;
constexpr std::size_t kKeyRead = 256;

// Reads errno, so call it straight after the failing call, before anything else can overwrite it.
std::string last_error() { return std::strerror(errno); }

// The terminal's saved settings, put back when dropped.
class RawTerminal {
 public:
  explicit RawTerminal(int fd, const termios& saved) : fd_(fd), saved_(saved) {}
  // A copy would put the settings back when it was dropped, possibly while the console still needs
  // raw mode.
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  ~RawTerminal() { (void)::tcsetattr(fd_, TCSANOW, &saved_); }

 private:
  int fd_;
  termios saved_;
};

// Reads once; the count, 0 at the end, -1 on a failure (interrupted reads are repeated).
ssize_t read_some(int fd, char* buffer, std::size_t size) {
  ssize_t n;
  do {
    n = ::read(fd, buffer, size);
  } while (n < 0 && errno == EINTR);
  return n;
}

// The switch's bytes for a raw terminal: a "\n" that does not follow "\r" (also across
// reads) becomes "\r\n".
class LineEnds {
 public:
  // "a\nb" comes out as "a\r\nb". If one read ends in "\r" and the next begins with "\n", the pair
  // is left alone because previous_ lives on between calls; use one object for the whole session.
  std::string convert(std::string_view bytes) {
    std::string shown;
    shown.reserve(bytes.size() + 16);
    for (char c : bytes) {
      if (c == '\n' && previous_ != '\r') shown += '\r';
      shown += c;
      previous_ = c;
    }
    return shown;
  }

 private:
  char previous_ = '\0';
};

}  // namespace

RemoteIcliLogins& remote_icli_logins() {
  // Built on the first call, so the environment is read once and later changes to it have no
  // effect. Callers get a reference to the one object, and what they change applies to the whole
  // process.
  static RemoteIcliLogins logins = [] {
    RemoteIcliLogins defaults;
    // Tests move port 23 to a server of their own.
    if (const char* text = std::getenv("QUARVEL_TELNET_PORT"); text != nullptr) {
      if (const auto port = helpers::parse_decimal<std::uint16_t>(text); port && *port != 0) {
        defaults.capture.port = defaults.telnet.port = *port;
      }
    }
    return defaults;
  }();
  return logins;
}

std::expected<void, std::string> run_icli_console(Output& out, int in_fd) {
  platform::UniqueFd sock(detail::connect_unix(detail::socket_path()));
  if (sock.get() < 0) {
    return std::unexpected("Could not connect to " + std::string(kSocketName) + ": " +
                           last_error());
  }
  // Sent while the terminal is still in its normal mode, so a failure here leaves nothing to
  // restore.
  if (!detail::write_all(sock.get(), detail::login_block("admin"))) {
    return std::unexpected("Error opening icli: " + last_error());
  }
  out.write("Connected to ICLI. Press Ctrl+] to disconnect.\r\n");
  termios saved{};
  // This fails when in_fd is no terminal, so the console cannot be fed from a pipe or a file.
  if (::tcgetattr(in_fd, &saved) != 0) {
    return std::unexpected("Failed to get terminal attributes: " + last_error());
  }
  termios raw = saved;
  ::cfmakeraw(&raw);
  if (::tcsetattr(in_fd, TCSANOW, &raw) != 0) {
    return std::unexpected("Failed to set raw mode: " + last_error());
  }
  // Created only once raw mode is on. From here every way out of the function restores the
  // terminal.
  const RawTerminal restore(in_fd, saved);

  // One loop waits on both sides, so either ends the console at once.
  LineEnds line_ends;
  bool keys_open = true;
  char buffer[kSocketRead];
  while (true) {
    pollfd fds[2] = {{sock.get(), POLLIN, 0}, {keys_open ? in_fd : -1, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Any event counts, not just POLLIN: a hang-up or an error has to reach the read, which then
    // ends the loop. Testing POLLIN alone could leave poll returning at once, over and over.
    if (fds[0].revents != 0) {
      const ssize_t n = read_some(sock.get(), buffer, sizeof buffer);
      if (n <= 0) break;
      out.write(line_ends.convert(std::string_view(buffer, static_cast<std::size_t>(n))));
    }
    if (fds[1].revents != 0) {
      char keys[kKeyRead];
      const ssize_t n = read_some(in_fd, keys, sizeof keys);
      if (n < 0 && errno == EAGAIN) continue;
      // Without keys the console shows the switch's output until it closes.
      if (n <= 0) {
        keys_open = false;
        continue;
      }
      std::string_view typed(keys, static_cast<std::size_t>(n));
      // Keys in front of Ctrl+] are still sent and those behind it are dropped: "ab", 29, "c"
      // sends "ab" and ends. Without it stop is npos, and substr passes on everything.
      const auto stop = typed.find(static_cast<char>(kCtrlBracket));
      // A failed write only stops the keyboard side; output already on its way is still shown
      // until the socket reports its end.
      if (!detail::write_all(sock.get(), typed.substr(0, stop))) keys_open = false;
      if (stop != std::string_view::npos) break;
    }
  }
  (void)::shutdown(sock.get(), SHUT_RDWR);
  // The terminal is still raw at this point, so the line needs its own "\r".
  out.write("\r\nDisconnected from ICLI.\r\n");
  return {};
}

namespace {

// The terminal's own echo of typed lines, off while the server echoes them (a password
// prompt, a switch that echoes itself). Put back as it was when dropped. Input that is
// no terminal is left alone.
class LocalEcho {
 public:
  explicit LocalEcho(int fd) : fd_(fd), active_(::tcgetattr(fd, &saved_) == 0) {}
  LocalEcho(const LocalEcho&) = delete;
  LocalEcho& operator=(const LocalEcho&) = delete;
  ~LocalEcho() {
    if (off_) (void)::tcsetattr(fd_, TCSANOW, &saved_);
  }

  void follow(bool server_echoes) {
    // Nothing to do when the input is no terminal, when the echo is already as wanted, or when it
    // was off from the start; the last case keeps this class from ever turning on an echo it did
    // not find.
    if (!active_ || server_echoes == off_ || (saved_.c_lflag & ECHO) == 0) return;
    termios now = saved_;
    if (server_echoes) now.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // off_ follows only a successful change, so a failed one is tried again on the next call.
    if (::tcsetattr(fd_, TCSANOW, &now) == 0) off_ = server_echoes;
  }

 private:
  int fd_;
  // Must stay declared before active_: members are initialised in this order, and the tcgetattr
  // call in active_'s initialiser fills saved_. The other way round, the braces here would wipe
  // the settings just read.
  termios saved_{};
  bool active_;
  bool off_ = false;
};

// Splits what is typed into lines; a line is complete at its "\n".
class TypedLines {
 public:
  // Bytes after the last "\n" wait for the next call: "sho" and then "w\nx" yields the line "show"
  // and keeps "x".
  void feed(std::string_view bytes) {
    for (char c : bytes) {
      if (c == '\n') {
        lines_.push_back(std::exchange(partial_, {}));
      } else {
        partial_ += c;
      }
    }
  }
  std::optional<std::string> next() {
    if (lines_.empty()) return std::nullopt;
    std::string line = std::move(lines_.front());
    lines_.pop_front();
    return line;
  }
  bool empty() const { return lines_.empty(); }

 private:
  std::string partial_;
  std::deque<std::string> lines_;
};

}  // namespace

std::expected<void, IcliAccessError> run_icli_telnet(const std::string& target_in, Output& out,
                                                     int in_fd,
                                                     const icli_access::CaptureSettings& login) {
  const std::string target = target_in.empty() ? std::string("localhost") : target_in;
  // An empty target stands for localhost, but the typed word "localhost" is refused like any other
  // text that is no address.
  if (!target_in.empty() && (target == "localhost" || !icli_access::is_capture_target(target))) {
    return std::unexpected(IcliAccessError::not_ip(target));
  }
  auto client = telnet::Client::connect(target, login.port, telnet::Client::Echo::Negotiate);
  if (!client) return std::unexpected(IcliAccessError::couldnt_connect(target));
  LocalEcho local_echo(in_fd);

  // The login lines follow the server's prompts: one per event it sends.
  std::deque<std::string> login_lines{login.login, login.password};
  TypedLines typed;
  bool keys_open = true;
  telnet::Utf8Chunks utf8;
  char keys[kKeyRead];
  while (true) {
    // Typed lines go out as soon as the login is through.
    while (login_lines.empty()) {
      auto line = typed.next();
      if (!line) break;
      const std::string command(text::trim(*line));
      // Compared after trimming, and only once the login lines are out, so an "exit" typed early
      // waits its turn in the queue.
      if (command == "exit") {
        out.write("closing stdin thread\n");
        out.write("exiting from icli telnet\n");
        return {};
      }
      client->send_line(command);
    }
    // Lines already typed are sent before the end of input counts, so piped commands still go out.
    // Input that ends without "exit" is reported as an error, and a last line without "\n" is not
    // sent.
    if (!keys_open && typed.empty()) {
      return std::unexpected(IcliAccessError(IcliAccessError::Kind::StdInFail));
    }

    pollfd fds[2] = {{client->fd(), POLLIN, 0}, {keys_open ? in_fd : -1, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(IcliAccessError(IcliAccessError::Kind::BrokenPipe));
    }
    if (fds[0].revents != 0) {
      auto events = client->read();
      if (!events) return std::unexpected(IcliAccessError(IcliAccessError::Kind::BrokenPipe));
      // Done before the received text is written, so the local echo is already off when a password
      // prompt appears.
      local_echo.follow(client->server_echoes());
      for (auto& event : *events) {
        if (event) {
          auto received = utf8.feed(*event);
          if (!received) {
            return std::unexpected(IcliAccessError(IcliAccessError::Kind::GarbledResponse));
          }
          out.write(*received);
        }
        // An event without text counts as a step as well. The first event releases the login name,
        // the second the password, and later ones send nothing.
        if (!login_lines.empty()) {
          client->send_line(text::trim(login_lines.front()));
          login_lines.pop_front();
        }
      }
    }
    if (fds[1].revents != 0) {
      const ssize_t n = read_some(in_fd, keys, sizeof keys);
      if (n < 0 && errno == EAGAIN) continue;
      if (n <= 0) {
        keys_open = false;
      } else {
        typed.feed(std::string_view(keys, static_cast<std::size_t>(n)));
      }
    }
  }
}

}  // namespace quarvel::cli
