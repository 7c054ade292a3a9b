#pragma once

// The client side of a telnet connection to a switch's command line, shared by the
// capture and the interactive session. Option offers of the server are reported as
// events and never answered.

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
  // Connects to `host` (a name is resolved by the system) on `port`; nothing on failure.
  static std::optional<Client> connect(const std::string& host, std::uint16_t port);

  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  int fd() const;

  // Reads once, at most 256 bytes, and gives the events they held (possibly none);
  // nothing once the connection has ended or a read failed. Blocks until bytes come
  // (or the socket's receive time-out passes).
  std::optional<std::vector<Event>> read();

  // Sends `line` and "\r\n"; a failed write is ignored.
  void send_line(std::string_view line);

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
