// The guards around every route of the real application: the Origin check, the head
// check that answers before a body is read, and the web terminal's proxy that cannot
// take the handlers' threads.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "api_fixture.hpp"
#include "session/cookie.hpp"
#include "web_fixture.hpp"

namespace quarvel::webui {
namespace {

using namespace std::chrono_literals;

// A path of the pattern that the pattern matches: parameters as "1", prefixes bare.
std::string sample_path(std::string pattern) {
  if (pattern.ends_with("/*")) pattern.resize(pattern.size() - 2);
  std::string out;
  std::size_t at = 0;
  while (at < pattern.size()) {
    const auto next = pattern.find('/', at + 1);
    const std::string segment = pattern.substr(at, next - at);
    out += segment.starts_with("/:") ? "/1" : segment;
    at = next == std::string::npos ? pattern.size() : next;
  }
  return out.empty() ? "/" : out;
}

// The routes that only read: another site may GET them.
const std::set<std::string>& read_only_routes() {
  static const std::set<std::string> paths = {
      "/",
      "/main",
      "/Frontend.js",
      "/I18n.js",
      "/favicon.ico",
      "/Product.js",
      "/Content/*",
      "/Scripts/*",
      "/images/*",
      "/fonts/*",
      "/api/v2/icli_firmware",
      "/api.php/v1/config",
      "/api.php/v1/applystatus",
      "/api.php/v1/status/30sec",
      "/api.php/v1/status/5min",
      "/api.php/v1/status/1hr",
      "/api.php/v1/bootid",
      "/api.php/v1/clientip",
      "/api.php/v1/syslog",
      "/api.php/v1/discovery",
      "/api.php/v1/mactable",
      "/api.php/v1/portdetail",
      "/api.php/v1/firmwares",
      "/api/v1/backup",
  };
  return paths;
}

// Every route is asked with another site's Origin and a valid session: only these GET
// routes, which only read, may answer; every other route refuses with 403.
TEST(RouteGuards, EveryRouteButTheReadOnlyOnesRefusesAnotherOrigin) {
  const std::set<std::string>& read_only = read_only_routes();
  test::ApiSwitch web;
  std::set<std::string> seen_read_only;
  for (const Route& route : web.routes().routes()) {
    const std::string method = route.method == "*" ? "GET" : route.method;
    const std::string path = sample_path(route.path);
    const bool may_read = method == "GET" && read_only.contains(route.path);
    if (may_read) seen_read_only.insert(route.path);
    const auto answer = web.call(method, path, {}, {{"Origin", "http://evil.example"}});
    if (may_read) {
      EXPECT_NE(answer.status, 403) << method << " " << path;
    } else {
      EXPECT_EQ(answer.status, 403) << method << " " << path << ": " << answer.body;
    }
    // Without an Origin, the Referer names the site.
    if (!may_read && method == "GET") {
      EXPECT_EQ(web.call("HEAD", path, {}, {{"Referer", "http://evil.example/x"}}).status, 403)
          << "HEAD " << path;
    }
  }
  EXPECT_EQ(seen_read_only, read_only);
}

// What a logged-in user is answered, page or API, is not kept by the browser.
TEST(RouteGuards, AnswersToALoggedInUserAreNotStored) {
  test::ApiSwitch web;
  int asked = 0;
  for (const Route& route : web.routes().routes()) {
    if (route.method != "GET" || route.access != Access::login ||
        !read_only_routes().contains(route.path)) {
      continue;
    }
    ++asked;
    const auto answer = web.get(sample_path(route.path));
    EXPECT_EQ(std::string(answer.headers.get("Cache-Control").value_or("<none>")), "no-store")
        << route.path << " (" << answer.status << ")";
  }
  EXPECT_GE(asked, 10);
}

// A body of a content type the route cannot read is refused before it is sent.
TEST(RouteGuards, AWrongContentTypeIsRefusedBeforeTheBody) {
  test::ApiSwitch web;
  const std::string cookie = std::string(kSessionCookie) + "=" +
                             seal_session(web.state().main->cookie_key,
                                          new_session(web.state().main->session_generation.load()));
  struct Case {
    const char* path;
    const char* type;
    const char* answer;
  } cases[] = {
      {"/api.php/v1/config", "text/plain",
       "Expected request with `Content-Type: application/json`"},
      {"/api.php/v1/dcdc_calibrate", "application/x-www-form-urlencoded",
       "Expected request with `Content-Type: application/json`"},
      {"/login", "application/json",
       "Form requests must have `Content-Type: application/x-www-form-urlencoded`"},
  };
  for (const auto& c : cases) {
    const int fd = test::connect_loopback(web.port());
    ASSERT_GE(fd, 0);
    const std::string head = std::string("POST ") + c.path +
                             " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(web.port()) +
                             "\r\nCookie: " + cookie + "\r\nContent-Type: " + c.type +
                             "\r\nContent-Length: 50000000\r\n\r\n";
    ASSERT_EQ(::send(fd, head.data(), head.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(head.size()));
    std::string got;
    char buf[4096];
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (got.find(c.answer) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 100) != 1) continue;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    EXPECT_TRUE(got.starts_with("HTTP/1.1 415 ")) << c.path << ": " << got;
    EXPECT_NE(got.find(c.answer), std::string::npos) << c.path << ": " << got;
  }
}

// Takes connections and never answers them; when it ends, they are closed.
class DeadUpstream {
 public:
  DeadUpstream() {
    fd_ = test::listen_loopback(port_, 64);
    thread_ = std::thread([this] {
      while (true) {
        const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return;
        std::lock_guard l(m_);
        taken_.push_back(c);
        cv_.notify_all();
      }
    });
  }
  ~DeadUpstream() {
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
    for (int c : taken_) ::close(c);
  }
  std::uint16_t port() const { return port_; }
  bool wait_connections(std::size_t n) {
    std::unique_lock l(m_);
    return cv_.wait_for(l, 30s, [&] { return taken_.size() >= n; });
  }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<int> taken_;
};

TEST(RouteGuards, ATerminalThatNeverAnswersHoldsOnlyItsOwnRequests) {
  std::unique_ptr<test::ApiSwitch> server;  // ends after the upstream has let go
  DeadUpstream upstream;
  ::setenv("QUARVEL_WEB_TERMINAL_PORT", std::to_string(upstream.port()).c_str(), 1);
  server = std::make_unique<test::ApiSwitch>();
  ::unsetenv("QUARVEL_WEB_TERMINAL_PORT");
  test::ApiSwitch& web = *server;
  const std::string cookie = std::string(kSessionCookie) + "=" +
                             seal_session(web.state().main->cookie_key,
                                          new_session(web.state().main->session_generation.load()));

  auto timed_status = [&] {
    const auto start = std::chrono::steady_clock::now();
    const auto answer = web.get("/api.php/v1/status/30sec");
    return std::pair(answer.status, std::chrono::steady_clock::now() - start);
  };
  const auto [quiet_status, quiet] = timed_status();
  ASSERT_NE(quiet_status, 0);

  std::vector<int> hanging;
  for (int i = 0; i < 16; ++i) {
    const int fd = test::connect_loopback(web.port());
    ASSERT_GE(fd, 0);
    const std::string request =
        "GET /shell/term HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(web.port()) +
        "\r\nCookie: " + cookie + "\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    hanging.push_back(fd);
  }
  ASSERT_TRUE(upstream.wait_connections(4));
  // Polled one after another while every proxied request hangs.
  const auto bound = std::max<std::chrono::steady_clock::duration>(1s, 4 * quiet);
  for (int i = 0; i < 20; ++i) {
    const auto [busy_status, busy] = timed_status();
    EXPECT_EQ(busy_status, quiet_status);
    ASSERT_LT(busy, bound) << "poll " << i;
  }
  for (int fd : hanging) ::close(fd);
}

}  // namespace
}  // namespace quarvel::webui
