#pragma once

// The client side of a telnet connection to a switch's command line, shared by the
// capture and the interactive session. Option offers of the server are reported as
// events; only an interactive session answers one: the server's offer to echo.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel::telnet {

// One event of the connection: received data, or nothing for a protocol event
// (option negotiation and the like).
using Event = std::optional<std::string>;

class Client {
 public:
  enum class Echo {
    Ignore,     // option offers are reported, never answered
    Negotiate,  // WILL ECHO gets DO ECHO, WONT ECHO gets DONT ECHO (see server_echoes)
  };

  // Connects to `host` (a name is resolved by the system) on `port`; nothing on failure.
  static std::optional<Client> connect(const std::string& host, std::uint16_t port,
                                       Echo echo = Echo::Ignore);

  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  int fd() const;

  // Reads once, at most 256 bytes, and gives the events they held (possibly none);
  // nothing once the connection has ended or a read failed. Blocks until bytes come
  // (or the socket's receive time-out passes).
  std::optional<std::vector<Event>> read();
  // Why the last read gave nothing: the system error of a failed read (EAGAIN once the
  // receive time-out has passed), 0 at the end of the stream.
  int read_error() const;

  // Sends `line` and "\r\n"; a failed write is ignored.
  void send_line(std::string_view line);

  // True while the server echoes what it receives (it offered to and was told DO): the
  // user's terminal must not echo as well. Always false with Echo::Ignore.
  bool server_echoes() const;

 private:
  struct State;
  explicit Client(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Checks received data as UTF-8 across reads: a character split between two chunks is
// held back until its end arrives.
class Utf8Chunks {
 public:
  // The whole characters so far; nothing when the data is not UTF-8.
  std::optional<std::string> feed(std::string_view data);
  // True while the start of a character waits for its end.
  bool pending() const { return !carry_.empty(); }

 private:
  std::string carry_;
};

}  // namespace quarvel::telnet
