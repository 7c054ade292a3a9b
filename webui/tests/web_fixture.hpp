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

#include "free_port.hpp"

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

// A TCP port free on 127.0.0.1 right now.
inline std::uint16_t free_port() { return quarvel::testing::free_loopback_port(); }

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

// The real program in the root, stopped when dropped.
class ServerProcess {
 public:
  ServerProcess() = default;
  // `descriptor_limit`: the program's RLIMIT_NOFILE (0: the test's own).
  ServerProcess(const testing::TempRoot& root, std::uint16_t wait_port,
                unsigned descriptor_limit = 0);
  ServerProcess(ServerProcess&&) = delete;
  ~ServerProcess();
  pid_t pid() const { return pid_; }
  // Waits until the program exits; its status.
  int wait_exit();
  std::string output() const;

 private:
  pid_t pid_ = -1;
  std::string out_path_;
};

}  // namespace quarvel::webui::test
