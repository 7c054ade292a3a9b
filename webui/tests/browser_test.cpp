// The browser interface in Debian's chromium, headless, driven over the DevTools protocol
// (its pipe transport: no WebSocket, no npm): log in, see the port table, disable a port,
// apply, and find the line at the simulator. Screenshots stay in
// $QUARVEL_TEST_SCRATCH/webui-screenshots.

#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "fake_switch/fake_switch.hpp"
#include "json/value.hpp"
#include "temp_root.hpp"
#include "web_fixture.hpp"

namespace quarvel::webui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr const char* kChromium = "/usr/bin/chromium";

class Browser {
 public:
  explicit Browser(const std::string& profile_dir) {
    int to[2], from[2];
    if (::pipe2(to, O_CLOEXEC) != 0 || ::pipe2(from, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe");
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      // The browser reads commands on descriptor 3 and writes answers on 4.
      const int in = ::fcntl(to[0], F_DUPFD, 10), out = ::fcntl(from[1], F_DUPFD, 10);
      ::dup2(in, 3);
      ::dup2(out, 4);
      const int log = ::open((profile_dir + ".log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(log, 1);
      ::dup2(log, 2);
      const std::string profile = "--user-data-dir=" + profile_dir;
      ::execl(kChromium, kChromium, "--headless=new", "--remote-debugging-pipe", "--no-sandbox",
              "--disable-gpu", "--no-first-run", "--no-default-browser-check",
              "--window-size=1100,900", profile.c_str(), "about:blank",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(to[0]);
    ::close(from[1]);
    to_ = to[1];
    from_ = from[0];
    const auto target = call("Target.createTarget", R"({"url":"about:blank"})");
    const auto attached =
        call("Target.attachToTarget",
             R"({"targetId":")" + string_at(target, "targetId") + R"(","flatten":true})");
    session_ = string_at(attached, "sessionId");
    call("Page.enable", "{}", session_);
  }

  ~Browser() {
    ::close(to_);
    ::close(from_);
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  // Sends one command and waits for its answer (events in between are skipped).
  json::Value call(const std::string& method, const std::string& params,
                   const std::string& session = {}) {
    const int id = next_id_++;
    std::string message =
        R"({"id":)" + std::to_string(id) + R"(,"method":")" + method + R"(","params":)" + params;
    if (!session.empty()) message += R"(,"sessionId":")" + session + "\"";
    message += "}";
    message.push_back('\0');
    if (::write(to_, message.data(), message.size()) != static_cast<ssize_t>(message.size())) {
      throw std::runtime_error("the browser does not take commands");
    }
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      const auto end = pending_.find('\0');
      if (end == std::string::npos) {
        pollfd p{from_, POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0) continue;
        char buf[65536];
        const ssize_t n = ::read(from_, buf, sizeof buf);
        if (n <= 0) throw std::runtime_error("the browser went away");
        pending_.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      auto parsed = json::parse_value(std::string_view(pending_).substr(0, end));
      pending_.erase(0, end + 1);
      if (!parsed || !parsed->as_object()) continue;
      const auto* got = parsed->as_object()->find("id");
      if (!got || !got->as_u64() || *got->as_u64() != static_cast<std::uint64_t>(id)) continue;
      if (const auto* error = parsed->as_object()->find("error")) {
        throw std::runtime_error(method + ": " + json::to_text(*error));
      }
      const auto* result = parsed->as_object()->find("result");
      return result ? *result : json::Value();
    }
    throw std::runtime_error(method + ": no answer");
  }

  void navigate(const std::string& url) {
    call("Page.navigate", R"({"url":")" + url + "\"}", session_);
  }

  // The value of a JavaScript expression (promises awaited).
  json::Value evaluate(const std::string& expression) {
    json::Object params;
    params.insert_or_assign("expression", expression);
    params.insert_or_assign("returnByValue", true);
    params.insert_or_assign("awaitPromise", true);
    auto r = call("Runtime.evaluate", json::to_text(json::Value(std::move(params))), session_);
    const auto* o = r.as_object();
    const auto* inner = o ? o->find("result") : nullptr;
    const auto* value = inner && inner->as_object() ? inner->as_object()->find("value") : nullptr;
    return value ? *value : json::Value();
  }

  bool wait_until(const std::string& expression, std::chrono::seconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      try {
        const auto v = evaluate(expression);
        if (v.as_bool() && *v.as_bool()) return true;
      } catch (const std::runtime_error&) {
        // the page is between documents
      }
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  void screenshot(const std::string& path) {
    const auto r = call("Page.captureScreenshot", R"({"format":"png"})", session_);
    const std::string data = string_at(r, "data");
    std::string png(data.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(png.data()),
                                  reinterpret_cast<const unsigned char*>(data.data()),
                                  static_cast<int>(data.size()));
    png.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    std::ofstream(path, std::ios::binary) << png;
  }

 private:
  static std::string string_at(const json::Value& v, std::string_view key) {
    const auto* o = v.as_object();
    const auto* m = o ? o->find(key) : nullptr;
    return m && m->as_string() ? *m->as_string() : std::string();
  }

  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  int next_id_ = 1;
  std::string pending_;
  std::string session_;
};

TEST(BrowserUi, LogsInSeesThePortsDisablesOneAndApplies) {
  if (::access(kChromium, X_OK) != 0) {
    GTEST_SKIP() << "chromium is not installed (scripts/install-deps installs it): the browser "
                    "test did not run";
  }
  testing::TempRoot root;
  fake_switch::FakeSwitch sw;
  test::prepare_board(root);
  const std::uint16_t port = test::free_port();
  root.write_file("/tmp/quarvel-webui-config", "http_port=" + std::to_string(port) + "\n");

  // The daemon writes the status files from the simulator.
  pid_t monitor = -1;
  if (::access(QUARVEL_MONITOR_PROGRAM, X_OK) == 0) {
    ::setenv("QUARVEL_SYSLOG_PORT", std::to_string(test::free_port()).c_str(), 1);
    monitor = ::fork();
    if (monitor == 0) {
      const int log =
          ::open(root.path("/var/log/monitor.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(log, 1);
      ::dup2(log, 2);
      ::execl(QUARVEL_MONITOR_PROGRAM, QUARVEL_MONITOR_PROGRAM, static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  struct StopMonitor {
    pid_t pid;
    ~StopMonitor() {
      if (pid > 0) {
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
      }
    }
  } stop_monitor{monitor};

  test::ServerProcess server(root, port);
  const std::string shots =
      std::string(std::getenv("QUARVEL_TEST_SCRATCH") ? std::getenv("QUARVEL_TEST_SCRATCH") : ".") +
      "/webui-screenshots";
  fs::create_directories(shots);
  const std::string base = "http://127.0.0.1:" + std::to_string(port);

  Browser browser(root.path("/var/chromium-profile"));
  browser.navigate(base + "/");
  ASSERT_TRUE(browser.wait_until("!!document.querySelector('#login-form')"));
  browser.evaluate(
      "document.querySelector('#username').value = 'admin';"
      "document.querySelector('#password').value = 'wrong';"
      "document.querySelector('#login-form').submit(); true");
  ASSERT_TRUE(browser.wait_until("!!document.querySelector('#login-error')"));
  EXPECT_EQ(*browser.evaluate("document.querySelector('#login-error').textContent").as_string(),
            "Authentication Failed");
  browser.screenshot(shots + "/1-login-refused.png");
  browser.evaluate(
      "document.querySelector('#username').value = 'admin';"
      "document.querySelector('#password').value = 'admin';"
      "document.querySelector('#login-form').submit(); true");
  ASSERT_TRUE(browser.wait_until("location.pathname === '/main'"));

  // The API routes belong to the configuration and status handlers.
  const auto cookie = test::cookie_pair(
      test::http(port, {.method = "POST",
                        .target = "/login",
                        .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                        .body = "username=admin&password=admin"})
          .header("Set-Cookie")
          .value_or(""));
  if (test::get(port, "/api.php/v1/config", {{"Cookie", cookie}}).status == 404) {
    browser.screenshot(shots + "/2-main-without-api.png");
    GTEST_SKIP() << "the configuration API is not served by this build: the port table, "
                    "change and apply were not exercised";
  }
  ASSERT_TRUE(browser.wait_until("document.querySelectorAll('#ports tbody tr').length >= 3"));
  browser.screenshot(shots + "/2-ports.png");
  ASSERT_EQ(*browser.evaluate("document.querySelector('#port-3 [name=enable]').checked").as_bool(),
            true);
  const auto before = sw.lines().size();
  browser.evaluate(
      "document.querySelector('#port-3 [name=enable]').checked = false;"
      "document.querySelector('#apply').click(); true");
  ASSERT_TRUE(
      browser.wait_until("document.querySelector('#result').textContent === 'Applied.'", 60s))
      << browser.evaluate("document.querySelector('#result').textContent").as_string();
  browser.screenshot(shots + "/3-applied.png");
  const auto lines = sw.lines();
  EXPECT_NE(std::find(lines.begin() + static_cast<long>(before), lines.end(), "shutdown"),
            lines.end());
  ASSERT_TRUE(
      browser.wait_until("document.querySelector('#port-3 [name=enable]') && "
                         "!document.querySelector('#port-3 [name=enable]').checked"));
}

}  // namespace
}  // namespace quarvel::webui
