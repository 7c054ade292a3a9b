#pragma once

// Test support of the web server: a small HTTP(S) client over loopback, free ports, the
// real program started in a temp root, and an in-process server for routes of a test's
// own.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "temp_root.hpp"

#include "test_ports.hpp"

namespace quarvel::webui::test {

struct HttpReply {
  int status = 0;  // 0: the connection closed without an answer
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  std::optional<std::string> header(std::string_view name) const;
  std::vector<std::string> headers_named(std::string_view name) const;
};

struct HttpCall {
  std::string method = "GET";
  std::string target = "/";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::string host = "127.0.0.1";  // where to connect
  bool tls = false;
};

// One request on its own connection ("Connection: close"), the answer read to the end.
HttpReply http(std::uint16_t port, const HttpCall& call);
inline HttpReply get(std::uint16_t port, std::string target,
                     std::vector<std::pair<std::string, std::string>> headers = {}) {
  return http(port, {.target = std::move(target), .headers = std::move(headers)});
}

// Parses one raw answer.
HttpReply parse_reply(const std::string& raw);

// A TCP connection to 127.0.0.1:port made from the address `source`; -1 when none.
int connect_loopback(std::uint16_t port, const char* source = "127.0.0.1");

// A socket listening on 127.0.0.1 at a free port, which goes to `port`.
int listen_loopback(std::uint16_t& port, int backlog);

// True when something accepts connections on host:port.
bool accepts(const std::string& host, std::uint16_t port);

// A session cookie ("name=value") from a login as admin/admin.
std::string login_cookie(std::uint16_t port);

// "name=value" of a Set-Cookie value.
std::string cookie_pair(const std::string& set_cookie);

// A demo board in the temp root: database of default rows (login admin / admin), the
// boot apply marked done, the browser files in "/opt/quarvel/web".
void prepare_board(const testing::TempRoot& root, bool boot_applied = true);

// The settings file of a program started on ports of the fixture's choice: the port
// lines come first.
struct WebSettings {
  std::string extra;              // the other lines, each with its line feed
  bool https = false;             // an "https_port" line as well
  bool wait = true;               // wait until it listens (else wait_listening does)
  unsigned descriptor_limit = 0;  // the program's RLIMIT_NOFILE (0: the test's own)
};

// The real program in the root, stopped when dropped.
class ServerProcess {
 public:
  ServerProcess() = default;
  // Writes the settings file with ports it picks, starts the program and waits until it
  // listens; a port the program finds taken is replaced and the program started again.
  ServerProcess(const testing::TempRoot& root, WebSettings settings);
  // Starts the program on the settings file as it is and waits until it listens on
  // `wait_port` (0: no wait): a restart on the ports of an earlier start.
  ServerProcess(const testing::TempRoot& root, std::uint16_t wait_port,
                unsigned descriptor_limit = 0);
  ServerProcess(ServerProcess&&) = delete;
  ~ServerProcess();
  pid_t pid() const { return pid_; }
  std::uint16_t http_port() const { return http_port_; }
  std::uint16_t https_port() const { return https_port_; }
  // Waits until the program started with WebSettings listens, as the constructor does.
  void wait_listening();
  // Waits until the program exits; its status.
  int wait_exit();
  std::string output() const;

 private:
  // Writes the settings file with `port` (and the next one for HTTPS) and starts.
  void launch(std::uint16_t port);
  void start(unsigned descriptor_limit);
  void stop();
  // Waits until the program listens on the HTTP port: true; false when it found one of
  // its ports taken (it is stopped then).
  bool listening();

  const testing::TempRoot* root_ = nullptr;
  WebSettings settings_;
  pid_t pid_ = -1;
  std::string out_path_;
  std::size_t output_before_ = 0;  // the output of earlier starts
  std::size_t log_before_ = 0;     // the switch-log entries of earlier starts
  std::uint16_t http_port_ = 0;
  std::uint16_t https_port_ = 0;
};

}  // namespace quarvel::webui::test
