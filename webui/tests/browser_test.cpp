// The browser interface in Debian's chromium, headless, driven over the DevTools protocol
// (its pipe transport: no WebSocket, no npm): log in, see the port table, disable a port,
// apply, and find the line at the simulator; download a backup from the page and restore
// it from there. Screenshots stay in $QUARVEL_TEST_SCRATCH/webui-screenshots.

#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "api_fixture.hpp"
#include "backup/tar.hpp"
#include "build_paths.h"
#include "fake_switch/fake_switch.hpp"
#include "json/value.hpp"
#include "temp_root.hpp"
#include "web_fixture.hpp"

namespace quarvel::webui {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr const char* kChromium = "/usr/bin/chromium";

// Owns one browser process and the two pipes to it. Messages in both directions are JSON texts
// ended by a NUL byte. The call and wait_event methods read through next_message, which keeps
// events aside, so an event that arrives while a command waits for its answer is not lost. There
// is no reader thread: nothing is read between calls.
class Browser {
 public:
  // Starts the browser, opens a blank page and attaches to it. The attach is "flattened": commands
  // for the page travel over the same pipe and are told apart by the session id kept in session_.
  explicit Browser(const std::string& profile_dir) {
    int to[2], from[2];
    // O_CLOEXEC closes these original ends when the browser is executed. The copies made by dup2
    // do not carry the flag, so descriptors 3 and 4 stay open in the browser.
    if (::pipe2(to, O_CLOEXEC) != 0 || ::pipe2(from, O_CLOEXEC) != 0) {
      throw std::runtime_error("pipe");
    }
    pid_ = ::fork();
    // The pipe ends may themselves have the numbers 3 or 4, and a dup2 onto such a number would
    // close an end still needed. They are therefore first copied to numbers from 10 up.
    if (pid_ == 0) {
      // The browser reads commands on descriptor 3 and writes answers on 4.
      const int in = ::fcntl(to[0], F_DUPFD, 10), out = ::fcntl(from[1], F_DUPFD, 10);
      ::dup2(in, 3);
      ::dup2(out, 4);
      // The output of the browser goes to a file beside the profile directory, for example
      // "chromium-profile.log", and not into the test's own output.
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
    // The browser's ends were closed in this process just above. If the write end of the answers
    // stayed open here, a read would never see the end of the stream after the browser died.
    to_ = to[1];
    from_ = from[0];
    // Two steps lead to the session: the new target's id is needed to attach to it, and the attach
    // answers with the session id that later page commands carry.
    const auto target = call("Target.createTarget", R"({"url":"about:blank"})");
    const auto attached =
        call("Target.attachToTarget",
             R"({"targetId":")" + string_at(target, "targetId") + R"(","flatten":true})");
    session_ = string_at(attached, "sessionId");
    call("Page.enable", "{}", session_);
  }

  // Closing the pipes and sending SIGTERM both tell the browser to end; waitpid then reaps it, so
  // this destructor returns only after the process is gone or the wait has failed.
  ~Browser() {
    ::close(to_);
    ::close(from_);
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }

  // Sends one command and waits for its answer (events in between are kept for
  // wait_event).
  json::Value call(const std::string& method, const std::string& params,
                   const std::string& session = {}) {
    const int id = next_id_++;
    // `method`, `params` and `session` are pasted in as they are, so `params` must already be
    // valid JSON. Callers with free text, such as a selector, build an object and serialize it for
    // the quoting.
    std::string message =
        R"({"id":)" + std::to_string(id) + R"(,"method":")" + method + R"(","params":)" + params;
    if (!session.empty()) message += R"(,"sessionId":")" + session + "\"";
    message += "}";
    // The NUL byte ends the message; without it the browser would keep waiting for the rest of the
    // command.
    message.push_back('\0');
    // A partial write counts as a failure, because the browser would join the next command to the
    // unfinished one.
    if (::write(to_, message.data(), message.size()) != static_cast<ssize_t>(message.size())) {
      throw std::runtime_error("the browser does not take commands");
    }
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (auto message = next_message(deadline)) {
      const auto* got = message->as_object()->find("id");
      // Events have no id and were already kept by next_message. An answer with another id, such
      // as a late one to a command that timed out, is dropped.
      if (!got || !got->as_u64() || *got->as_u64() != static_cast<std::uint64_t>(id)) continue;
      // The exception carries the method and the browser's error object. wait_until catches it and
      // tries again; elsewhere it ends the test.
      if (const auto* error = message->as_object()->find("error")) {
        throw std::runtime_error(method + ": " + json::to_text(*error));
      }
      const auto* result = message->as_object()->find("result");
      return result ? *result : json::Value();
    }
    throw std::runtime_error(method + ": no answer");
  }

  // The parameters of the first event `method` (seen before or within `limit`) that
  // `match` takes; it is consumed.
  std::optional<json::Value> wait_event(const std::string& method,
                                        const std::function<bool(const json::Value&)>& match,
                                        std::chrono::seconds limit = 30s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Searches the kept events first, then reads one more message and searches again. An event
    // that came in during an earlier call is therefore found without waiting.
    while (true) {
      for (auto it = events_.begin(); it != events_.end(); ++it) {
        const auto* name = it->as_object()->find("method");
        const auto* params = it->as_object()->find("params");
        if (name && name->as_string() && *name->as_string() == method && params && match(*params)) {
          // `params` points into the queue element, so the value is copied before the element is
          // erased.
          json::Value found = *params;
          events_.erase(it);
          return found;
        }
      }
      // The message itself is not needed here: if it was an event, next_message has put it into
      // events_ for the next round.
      if (!next_message(deadline)) return std::nullopt;
    }
  }

  // The node of the page's element `selector`, for the DOM domain's commands.
  std::int64_t node_of(const std::string& selector) {
    // The document is asked for on each call because node ids belong to the document loaded at
    // that moment and are of no use after a navigation. Depth 0 asks for the root without its
    // children.
    const auto document = call("DOM.getDocument", R"({"depth":0})", session_);
    const auto* root = document.as_object() ? document.as_object()->find("root") : nullptr;
    const auto* root_id = root && root->as_object() ? root->as_object()->find("nodeId") : nullptr;
    if (!root_id || !root_id->as_u64()) throw std::runtime_error("DOM.getDocument: no root");
    json::Object params;
    params.insert_or_assign("nodeId", json::Value(*root_id->as_u64()));
    params.insert_or_assign("selector", selector);
    const auto found =
        call("DOM.querySelector", json::to_text(json::Value(std::move(params))), session_);
    const auto* id = found.as_object() ? found.as_object()->find("nodeId") : nullptr;
    // The browser answers with node id 0, and not with an error, when no element matches the
    // selector.
    if (!id || !id->as_u64() || *id->as_u64() == 0) throw std::runtime_error("no " + selector);
    return static_cast<std::int64_t>(*id->as_u64());
  }

  // Chooses `file` in the page's file input `selector`, as a user would.
  void choose_file(const std::string& selector, const std::string& file) {
    // The files are given to the input by path, without a click or a file dialog, and the browser
    // reads them from disk. The path must therefore be one that the browser process can open.
    json::Object params;
    params.insert_or_assign("nodeId", json::Value(static_cast<std::uint64_t>(node_of(selector))));
    json::Array files;
    files.emplace_back(file);
    params.insert_or_assign("files", json::Value(std::move(files)));
    call("DOM.setFileInputFiles", json::to_text(json::Value(std::move(params))), session_);
  }

  // Returns when the browser has answered the command, which can be before the page has loaded.
  // Callers follow it with wait_until on something the new page contains.
  void navigate(const std::string& url) {
    call("Page.navigate", R"({"url":")" + url + "\"}", session_);
  }

  // The value of a JavaScript expression (promises awaited).
  json::Value evaluate(const std::string& expression) {
    json::Object params;
    params.insert_or_assign("expression", expression);
    // Without returnByValue an array or object comes back as a reference into the page, with no
    // `value` to read. The list of restore warnings depends on this.
    params.insert_or_assign("returnByValue", true);
    params.insert_or_assign("awaitPromise", true);
    auto r = call("Runtime.evaluate", json::to_text(json::Value(std::move(params))), session_);
    const auto* o = r.as_object();
    const auto* inner = o ? o->find("result") : nullptr;
    const auto* value = inner && inner->as_object() ? inner->as_object()->find("value") : nullptr;
    // An undefined result has no `value` member and gives an empty Value. Scripts run for their
    // effect end in "true" so that they give a plain result.
    return value ? *value : json::Value();
  }

  // Polls about every 100 ms until the expression gives the boolean true. Other values do not
  // count, however truthy in JavaScript, which is why tests for an element are written with "!!".
  // The limit is checked between evaluations, so one that is slow to answer can run past it.
  bool wait_until(const std::string& expression, std::chrono::seconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      // During a navigation the browser may refuse an evaluation or drop its answer. Such an error
      // counts as "not yet", and the next round asks the new document.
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
    // Base64 turns 4 characters into 3 bytes, so 8 characters need a buffer of 6. A failed decode
    // returns a negative count and leaves an empty picture.
    std::string png(data.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(png.data()),
                                  reinterpret_cast<const unsigned char*>(data.data()),
                                  static_cast<int>(data.size()));
    png.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
    // The stream is a temporary: it is flushed and closed at the end of this statement.
    std::ofstream(path, std::ios::binary) << png;
  }

 private:
  static std::string string_at(const json::Value& v, std::string_view key) {
    const auto* o = v.as_object();
    const auto* m = o ? o->find(key) : nullptr;
    return m && m->as_string() ? *m->as_string() : std::string();
  }

  // The next message of the browser, events kept aside; nothing past the deadline.
  std::optional<json::Value> next_message(std::chrono::steady_clock::time_point deadline) {
    // A read may bring half a message or several at once. pending_ keeps the bytes not yet used,
    // and each round either takes the text up to the first NUL or reads more.
    while (true) {
      const auto end = pending_.find('\0');
      if (end == std::string::npos) {
        // The deadline is checked only when no complete message is buffered, so one that has
        // already arrived is still delivered after it.
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        pollfd p{from_, POLLIN, 0};
        // Waits at most 200 ms at a time. A timeout or an interrupted poll goes back to the top,
        // where the deadline is checked again.
        if (::poll(&p, 1, 200) <= 0) continue;
        char buf[65536];
        const ssize_t n = ::read(from_, buf, sizeof buf);
        if (n <= 0) throw std::runtime_error("the browser went away");
        pending_.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      auto parsed = json::parse_value(std::string_view(pending_).substr(0, end));
      // The erase comes after the parse because the parser reads through a view into pending_. The
      // extra 1 removes the NUL.
      pending_.erase(0, end + 1);
      // Messages that are not objects are skipped here, so the callers can use as_object() on the
      // result without a check.
      if (!parsed || !parsed->as_object()) continue;
      if (parsed->as_object()->find("method")) {
        // Events that nobody waits for would pile up, so the queue is bounded: the 513th pushes
        // out the oldest. A test must wait for an event before that many newer ones have come in.
        if (events_.size() == kKeptEvents) events_.pop_front();
        // The queue gets a copy, since the original is moved out to the caller just below.
        events_.push_back(*parsed);
      }
      return std::move(*parsed);
    }
  }

  static constexpr std::size_t kKeptEvents = 512;
  pid_t pid_ = -1;
  int to_ = -1, from_ = -1;
  int next_id_ = 1;
  std::string pending_;
  std::deque<json::Value> events_;
  std::string session_;
};

// A switch in a temp root (simulator, daemon, web server) and a browser on its login page.
class BrowserUi : public ::testing::Test {
 protected:
  // Brings the parts up in the order they need: board files, port and configuration file, status
  // daemon, web server, browser. A skip returns from here early, but TearDown still runs, so it
  // has to cope with parts that were never started.
  void SetUp() override {
    if (::access(kChromium, X_OK) != 0) {
      GTEST_SKIP() << "chromium is not installed (scripts/install-deps installs it): the "
                      "browser test did not run";
    }
    test::prepare_board(root_);
    port_ = test::free_port();
    // The same port goes into the configuration file, the server process and base_. The file is
    // written before the server starts.
    root_.write_file("/tmp/quarvel-webui-config", "http_port=" + std::to_string(port_) + "\n");

    // The daemon writes the status files from the simulator.
    if (::access(QUARVEL_MONITOR_PROGRAM, X_OK) == 0) {
      ::setenv("QUARVEL_SYSLOG_PORT", std::to_string(test::free_port()).c_str(), 1);
      // The environment variable is set before the fork so that the daemon inherits it. If the
      // program is not there, monitor_ stays -1 and the tests run without the daemon.
      monitor_ = ::fork();
      if (monitor_ == 0) {
        const int log =
            ::open(root_.path("/var/log/monitor.out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(log, 1);
        ::dup2(log, 2);
        ::execl(QUARVEL_MONITOR_PROGRAM, QUARVEL_MONITOR_PROGRAM, static_cast<char*>(nullptr));
        ::_exit(127);
      }
    }
    server_ = std::make_unique<test::ServerProcess>(root_, port_);
    // Without the variable the screenshots go below the current directory.
    const char* scratch = std::getenv("QUARVEL_TEST_SCRATCH");
    shots_ = std::string(scratch ? scratch : ".") + "/webui-screenshots";
    fs::create_directories(shots_);
    base_ = "http://127.0.0.1:" + std::to_string(port_);
    browser_ = std::make_unique<Browser>(root_.path("/var/chromium-profile"));
    browser_->navigate(base_ + "/");
    // Each test starts with the login form on the page, so its first script finds the fields.
    ASSERT_TRUE(browser_->wait_until("!!document.querySelector('#login-form')"));
  }

  void TearDown() override {
    // The browser goes first, so that it is not left polling or loading from a server that has
    // gone. The daemon ends last of the three, and the simulator and temp root outlive them all as
    // members.
    browser_.reset();
    server_.reset();
    // The check matters: monitor_ is -1 when no daemon was started, and kill with -1 would signal
    // every process this user may signal.
    if (monitor_ > 0) {
      ::kill(monitor_, SIGTERM);
      int status = 0;
      ::waitpid(monitor_, &status, 0);
    }
  }

  // The password is pasted between single quotes in the script, so it must not contain a quote or
  // a backslash. The call does not wait for the next page.
  void submit_login(const std::string& password) {
    browser_->evaluate(
        "document.querySelector('#username').value = 'admin';"
        "document.querySelector('#password').value = '" +
        password + "'; document.querySelector('#login-form').submit(); true");
  }

  // A session cookie of the test's own, for the API.
  std::string api_cookie() const {
    // Logs in over plain HTTP, apart from the browser, so the test can ask the API for its state
    // without touching the page's session. A reply without a cookie passes an empty text on.
    return test::cookie_pair(
        test::http(port_, {.method = "POST",
                           .target = "/login",
                           .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                           .body = "username=admin&password=admin"})
            .header("Set-Cookie")
            .value_or(""));
  }

  // Runs `edits` on the page, presses "Save and apply" and waits for "Applied.".
  bool save_and_apply(const std::string& edits) {
    // `edits` is joined directly to the click, so it must be complete statements ending in a
    // semicolon. The edit and the click run in one script, with no page code in between unless an
    // event handler calls it.
    browser_->evaluate(edits + "document.querySelector('#apply').click(); true");
    // An apply that fails shows another text, so this then waits out the full 60 seconds and
    // returns false. Callers print "#result" to show the reason.
    return browser_->wait_until("document.querySelector('#result').textContent === 'Applied.'",
                                60s);
  }

  // A JSON post to the API with the session `cookie`.
  test::HttpReply api_post(const std::string& cookie, const std::string& target,
                           const std::string& body) {
    return test::http(port_, {.method = "POST",
                              .target = target,
                              .headers = {{"Cookie", cookie}, {"Content-Type", "application/json"}},
                              .body = body});
  }

  std::string text_of(const std::string& selector) {
    const auto v = browser_->evaluate("document.querySelector('" + selector + "').textContent");
    return v.as_string() ? *v.as_string() : std::string("<none>");
  }

  // Members are destroyed in reverse order, so the temp root, declared first, is removed last,
  // after the simulator that works with it.
  testing::TempRoot root_;
  fake_switch::FakeSwitch sw_;
  std::uint16_t port_ = 0;
  pid_t monitor_ = -1;
  std::unique_ptr<test::ServerProcess> server_;
  std::string shots_, base_;
  std::unique_ptr<Browser> browser_;
};

TEST_F(BrowserUi, LogsInSeesThePortsDisablesOneAndApplies) {
  Browser& browser = *browser_;
  const std::string& shots = shots_;
  // The wrong password comes first, while the page is still without a session.
  submit_login("wrong");
  ASSERT_TRUE(browser.wait_until("!!document.querySelector('#login-error')"));
  EXPECT_EQ(text_of("#login-error"), "Authentication Failed");
  browser.screenshot(shots + "/1-login-refused.png");
  submit_login("admin");
  ASSERT_TRUE(browser.wait_until("location.pathname === '/main'"));

  // The API routes belong to the configuration and status handlers.
  if (test::get(port_, "/api.php/v1/config", {{"Cookie", api_cookie()}}).status == 404) {
    browser.screenshot(shots + "/2-main-without-api.png");
    GTEST_SKIP() << "the configuration API is not served by this build: the port table, "
                    "change and apply were not exercised";
  }
  // Port 3 is edited below, so at least three rows must be there.
  ASSERT_TRUE(browser.wait_until("document.querySelectorAll('#ports tbody tr').length >= 3"));
  browser.screenshot(shots + "/2-ports.png");
  // Port 3 has to start enabled; otherwise clearing its box would change nothing and no "shutdown"
  // line would be due.
  ASSERT_EQ(*browser.evaluate("document.querySelector('#port-3 [name=enable]').checked").as_bool(),
            true);
  // Remembers how many lines the simulator has received, so that the search below starts after
  // them. A "shutdown" from an earlier configuration would otherwise satisfy the test.
  const auto before = sw_.lines().size();
  ASSERT_TRUE(save_and_apply("document.querySelector('#port-3 [name=enable]').checked = false;"))
      << text_of("#result");
  browser.screenshot(shots + "/3-applied.png");
  const auto lines = sw_.lines();
  EXPECT_NE(std::find(lines.begin() + static_cast<long>(before), lines.end(), "shutdown"),
            lines.end());
  // The row can be missing for a moment while the table is rebuilt. The first half of the
  // expression keeps the second from reading a property of null.
  ASSERT_TRUE(
      browser.wait_until("document.querySelector('#port-3 [name=enable]') && "
                         "!document.querySelector('#port-3 [name=enable]').checked"));
}

// Each port offers the PoE modes the model gives it ("/Product.js"): an SFP port none,
// and the heading names the switch once.
TEST_F(BrowserUi, OffersEachPortOnlyItsPoeModes) {
  Browser& browser = *browser_;
  submit_login("admin");
  ASSERT_TRUE(browser.wait_until("location.pathname === '/main'"));
  // Waits for the full table of this 14-port model, since the last ports are read below.
  ASSERT_TRUE(browser.wait_until("document.querySelectorAll('#ports tbody tr').length === 14"));
  // Joins the option values of a port's PoE list in page order, so both the set of modes and their
  // order are compared. A port with a single option gives just "Off".
  auto modes = [&](int port) {
    const auto v = browser.evaluate("[...document.querySelectorAll('#port-" + std::to_string(port) +
                                    " [name=poe] option')].map((o) => o.value).join(',')");
    return v.as_string() ? *v.as_string() : std::string("<none>");
  };
  // These ports are the first and last of three groups, 1 to 8, 9 to 12 and 13 to 14, so a group
  // boundary that moves by one is noticed.
  EXPECT_EQ(modes(1), "Off,24V,48V,48VH");
  EXPECT_EQ(modes(8), "Off,24V,48V,48VH");
  EXPECT_EQ(modes(9), "Off,24V,48V");
  EXPECT_EQ(modes(12), "Off,24V,48V");
  EXPECT_EQ(modes(13), "Off");
  EXPECT_EQ(modes(14), "Off");
  EXPECT_EQ(text_of("h1"), "Quarvel Switch");
  const auto title = browser.evaluate("document.title");
  EXPECT_EQ(title.as_string() ? *title.as_string() : "", "Quarvel Switch");
  browser.screenshot(shots_ + "/poe-modes.png");
}

// The configuration document with its version left out: what a restore brings back.
std::string without_version(const std::string& doc_text) {
  // A text that is not a JSON object comes back marked and with its content, so a failed request
  // shows up readably in the comparison.
  auto doc = json::parse_value(doc_text);
  if (!doc || !doc->as_object()) return "<not a document: " + doc_text + ">";
  doc->as_object()->insert_or_assign("Config_Version", json::Value(0));
  return json::to_text(*doc);
}

TEST_F(BrowserUi, DownloadsABackupAndRestoresItFromThePage) {
  Browser& browser = *browser_;
  submit_login("admin");
  ASSERT_TRUE(browser.wait_until("location.pathname === '/main'"));
  ASSERT_TRUE(browser.wait_until("document.querySelectorAll('#ports tbody tr').length >= 3"));
  const std::string cookie = api_cookie();
  const std::string backed_up = test::get(port_, "/api.php/v1/config", {{"Cookie", cookie}}).body;

  // The download lands in the temp root under the name the browser gives it.
  const std::string downloads = root_.path("/var/downloads");
  fs::create_directories(downloads);
  // "allowAndName" stores the file under the download's guid instead of the suggested name, and
  // eventsEnabled is needed for the two events awaited below. The command belongs to the browser
  // as a whole, so it is sent without a session id.
  browser.call(
      "Browser.setDownloadBehavior",
      R"({"behavior":"allowAndName","eventsEnabled":true,"downloadPath":")" + downloads + "\"}");
  browser.evaluate("document.querySelector('#backup').click(); true");
  // The click may have produced this event while evaluate was still waiting for its answer; in
  // that case it is taken from the kept events.
  const auto begun =
      browser.wait_event("Browser.downloadWillBegin", [](const json::Value&) { return true; });
  ASSERT_TRUE(begun) << "the page started no download";
  const std::string guid = test::member(*begun, "guid");
  // Progress events come repeatedly while the download runs, so the match waits for a final state
  // of this guid. "canceled" also ends the wait, and the check after it then fails at once instead
  // of after 30 seconds.
  const auto done = browser.wait_event("Browser.downloadProgress", [&](const json::Value& p) {
    const std::string state = test::member(p, "state");
    return test::member(p, "guid") == guid && (state == "completed" || state == "canceled");
  });
  ASSERT_TRUE(done) << "the download did not end";
  ASSERT_EQ(test::member(*done, "state"), "completed");
  const std::string suggested = test::member(*begun, "suggestedFilename");
  EXPECT_TRUE(suggested.ends_with(".qcfg")) << suggested;
  const std::string file = downloads + "/" + guid;
  std::ifstream in(file, std::ios::binary);
  const std::string archive((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(archive.empty());
  // The second archive is made by another request, so this also requires that two backups of the
  // same configuration are identical byte for byte.
  EXPECT_EQ(archive, test::get(port_, "/api/v1/backup", {{"Cookie", cookie}}).body);
  auto members = qcfg::tar_read_members(archive);
  ASSERT_TRUE(members) << members.error();
  ASSERT_FALSE(members->empty());
  EXPECT_EQ(members->front().name, "www/config.json");
  browser.evaluate("document.querySelector('#restore-form').scrollIntoView(); true");
  browser.screenshot(shots_ + "/backup-1-downloaded.png");

  // A port renamed and disabled from the page, applied.
  ASSERT_TRUE(
      save_and_apply("document.querySelector('#port-2 [name=name]').value = 'changed-after-backup';"
                     "document.querySelector('#port-2 [name=enable]').checked = false;"))
      << text_of("#result");
  const std::string changed = test::get(port_, "/api.php/v1/config", {{"Cookie", cookie}}).body;
  // Proves that the edits changed the applied document; otherwise the restore below would have
  // nothing to bring back.
  ASSERT_NE(without_version(changed), without_version(backed_up));
  browser.screenshot(shots_ + "/backup-2-changed.png");

  // A file that is no backup is refused with the server's reason, and nothing is staged.
  const std::string junk = downloads + "/not-a-backup.qcfg";
  std::ofstream(junk) << "not an archive";
  // The same bytes are posted to the server directly to learn its reason. The page's text is then
  // compared with that answer and not with a wording fixed in the test.
  const std::string refusal =
      test::member(test::parse(test::http(port_, {.method = "POST",
                                                  .target = "/api.php/v1/restore",
                                                  .headers = {{"Cookie", cookie}},
                                                  .body = "not an archive"})
                                   .body),
                   "error");
  browser.choose_file("#restore-file", junk);
  browser.evaluate("document.querySelector('#restore').click(); true");
  ASSERT_TRUE(browser.wait_until(
      "document.querySelector('#restore-result').textContent.startsWith('Restore failed')", 30s))
      << text_of("#restore-result");
  EXPECT_EQ(text_of("#restore-result"), "Restore failed: " + refusal);
  // After a refusal there is nothing to apply, so the page must not offer the button.
  EXPECT_TRUE(*browser.evaluate("document.querySelector('#apply-restore').hidden").as_bool());
  EXPECT_FALSE(test::pending());

  // The restore stages the archive and reports the staged address, mode and port.
  browser.choose_file("#restore-file", file);
  browser.evaluate("document.querySelector('#restore').click(); true");
  ASSERT_TRUE(browser.wait_until(
      "document.querySelector('#restore-result').textContent.startsWith('Restored')", 30s))
      << text_of("#restore-result");
  // The expected address, mode and port come from the document read before the backup, not from
  // the restore's own answer.
  const json::Value doc = test::parse(backed_up);
  EXPECT_EQ(text_of("#restore-result"),
            "Restored and staged: address " + test::member(doc, "IPv4_Address") + " (" +
                test::member(doc, "IPv4_Mode") + "), HTTPS port " +
                test::member(doc, "HTTPS_Port") + ". Apply it to take effect.");
  // Each warning of the answer is listed, as the server logged it.
  const auto listed = browser.evaluate(
      "[...document.querySelectorAll('#restore-warnings li')].map((li) => li.textContent)");
  ASSERT_NE(listed.as_array(), nullptr);
  std::vector<std::string> shown, logged;
  // An entry that is not text becomes "" instead of being left out, so it shows up as a
  // difference.
  for (const auto& w : *listed.as_array()) shown.push_back(w.as_string() ? *w.as_string() : "");
  constexpr std::string_view kWarning = "WEBSERVER restore: ";
  for (const auto& line : root_.switch_log_entries()) {
    // The refused upload above was logged as "restore failed: ", which does not begin with this
    // prefix, so just the warnings are collected. The prefix is cut off because the page lists the
    // bare message.
    if (line.starts_with(kWarning)) logged.push_back(line.substr(kWarning.size()));
  }
  // Compares number, order and text of the warnings; two empty lists are also equal.
  EXPECT_EQ(shown, logged);
  EXPECT_TRUE(test::pending());
  // The restore is staged, and the API still returns the applied document. The whole text is
  // compared, version included, so an early apply would be noticed.
  EXPECT_EQ(test::get(port_, "/api.php/v1/config", {{"Cookie", cookie}}).body, changed);
  browser.evaluate("document.querySelector('#restore-form').scrollIntoView(); true");
  browser.screenshot(shots_ + "/backup-3-restored.png");

  // Applied from the page: the configuration is the backed-up one again.
  browser.evaluate("document.querySelector('#apply-restore').click(); true");
  ASSERT_TRUE(browser.wait_until(
      "document.querySelector('#restore-result').textContent === 'Applied.'", 60s))
      << text_of("#restore-result");
  EXPECT_FALSE(test::pending());
  // The warnings belong to the staged restore, so the page must clear them once it is applied.
  EXPECT_EQ(*browser.evaluate("document.querySelectorAll('#restore-warnings li').length").as_u64(),
            0u);
  EXPECT_EQ(without_version(test::get(port_, "/api.php/v1/config", {{"Cookie", cookie}}).body),
            without_version(backed_up));
  // The page has to show the restored values by itself: the test does not press reload here.
  ASSERT_TRUE(
      browser.wait_until("document.querySelector('#port-2 [name=name]').value !== "
                         "'changed-after-backup' && "
                         "document.querySelector('#port-2 [name=enable]').checked"));
  browser.evaluate("document.querySelector('#restore-form').scrollIntoView(); true");
  browser.screenshot(shots_ + "/backup-4-applied.png");
}

// The paths of the members in which `a` and `b` differ ("Ports[4].Name").
void differences(const json::Value& a, const json::Value& b, const std::string& path,
                 std::vector<std::string>& out) {
  // Equal parts end the recursion at once. Objects are compared by key and arrays of equal length
  // by index; whatever else differs is reported with the path reached so far.
  if (a == b) return;
  const auto *oa = a.as_object(), *ob = b.as_object();
  const auto *la = a.as_array(), *lb = b.as_array();
  if (oa && ob) {
    // The dot goes before a member name except at the top. "Ports" gets "[4]" from the array
    // branch, then "." and "Name", which gives "Ports[4].Name".
    const std::string prefix = path.empty() ? "" : path + ".";
    for (const auto& m : oa->members()) {
      const auto* other = ob->find(m.key);
      if (other)
        differences(m.value, *other, prefix + m.key, out);
      else
        out.push_back(prefix + m.key);
    }
    // The first loop compared the shared keys, so this one adds those found only in `b`. The
    // result follows the member order of `a`, then `b`, and the tests compare it as an exact list.
    for (const auto& m : ob->members()) {
      if (!oa->find(m.key)) out.push_back(prefix + m.key);
    }
  } else if (la && lb && la->size() == lb->size()) {
    for (std::size_t i = 0; i < la->size(); ++i) {
      differences((*la)[i], (*lb)[i], path + "[" + std::to_string(i) + "]", out);
    }
  } else {
    // Reached for plain values, for different types and for arrays of different length. A list of
    // 3 against one of 4 is reported once as "Ports", not by element.
    out.push_back(path);
  }
}

std::vector<std::string> differences(const std::string& a, const std::string& b) {
  std::vector<std::string> out;
  differences(test::parse(a), test::parse(b), "", out);
  return out;
}

// `doc` with `value` in member `key` of its port at `index`.
json::Value with_port_member(json::Value doc, std::size_t index, const std::string& key,
                             json::Value value) {
  // `doc` is a copy, or moved in by the caller, so the caller's other documents do not change. The
  // index counts from 0: index 1 is port 2. An index past the end is not added.
  auto* ports = doc.as_object()->find("Ports");
  ports->as_array()->at(index).as_object()->insert_or_assign(key, std::move(value));
  return doc;
}

// The page still holds the document from before a restore: its "Save and apply" stages
// only what was changed on it, so the restored values and the page's change both apply.
TEST_F(BrowserUi, SaveAndApplyAfterARestoreKeepsTheRestoredValues) {
  Browser& browser = *browser_;
  submit_login("admin");
  ASSERT_TRUE(browser.wait_until("location.pathname === '/main'"));
  const std::string cookie = api_cookie();
  // Asks the server anew on each use, so it gives the applied document of that moment.
  const auto config = [&] {
    return test::get(port_, "/api.php/v1/config", {{"Cookie", cookie}}).body;
  };
  const std::string backed_up = config();
  const std::string archive = root_.path("/var/backup.qcfg");
  // The temporary stream closes at the end of the statement, so the archive is complete on disk
  // before the browser is told to read it.
  std::ofstream(archive, std::ios::binary)
      << test::get(port_, "/api/v1/backup", {{"Cookie", cookie}}).body;

  // Changed and applied after the backup: a member the page does not show, and members
  // of ports 2 and 3 that it does.
  json::Value changed = test::parse(backed_up);
  changed.as_object()->insert_or_assign("Switch_Name", json::Value("changed-after-backup"));
  changed = with_port_member(std::move(changed), 1, "Name", json::Value("changed-after-backup"));
  changed = with_port_member(std::move(changed), 1, "Enable", json::Value(false));
  changed = with_port_member(std::move(changed), 2, "PoE", json::Value("48V"));
  ASSERT_EQ(api_post(cookie, "/api.php/v1/config", json::to_text(changed)).body,
            R"({"result":"Ok"})");
  ASSERT_EQ(api_post(cookie, "/api.php/v1/apply", "").body, R"({"result":"Ok"})");
  // Checks that exactly these five members differ. The final comparison relies on it: a value that
  // was not restored would appear there under one of these names.
  ASSERT_EQ(differences(config(), backed_up),
            (std::vector<std::string>{"Config_Version", "Ports[1].Enable", "Ports[1].Name",
                                      "Ports[2].PoE", "Switch_Name"}));
  // Entry 1 must be shut down here, so that finding it up at the end shows that the restore
  // reached the switch.
  ASSERT_TRUE(sw_.snapshot().ports.at(1).shutdown);

  // The page shows the changed state; the backup is restored from it (staged only).
  browser.evaluate("document.querySelector('#reload').click(); true");
  // The page was loaded before the change was applied through the API. Waiting for the new name
  // makes sure that the document it holds is the changed one, which the rest of the test depends
  // on.
  ASSERT_TRUE(browser.wait_until(
      "document.querySelector('#port-2 [name=name]') && "
      "document.querySelector('#port-2 [name=name]').value === 'changed-after-backup'"));
  browser.choose_file("#restore-file", archive);
  browser.evaluate("document.querySelector('#restore').click(); true");
  ASSERT_TRUE(browser.wait_until(
      "document.querySelector('#restore-result').textContent.startsWith('Restored')", 30s))
      << text_of("#restore-result");

  // One port renamed on the page, which still holds the document from before the restore.
  ASSERT_TRUE(save_and_apply(
      "document.querySelector('#port-5 [name=name]').value = 'renamed-after-restore';"))
      << text_of("#result");
  browser.screenshot(shots_ + "/restore-then-save.png");
  EXPECT_FALSE(test::pending());
  const std::string applied = config();
  // If the page had saved its whole document, the old values of "Switch_Name" and of ports 2 and 3
  // would have come back and be listed here. Just the version and the new name of port 5, at index
  // 4, may differ.
  EXPECT_EQ(differences(applied, backed_up),
            (std::vector<std::string>{"Config_Version", "Ports[4].Name"}));
  EXPECT_EQ(
      test::member(test::parse(applied).as_object()->find("Ports")->as_array()->at(4), "Name"),
      "renamed-after-restore");
  EXPECT_FALSE(sw_.snapshot().ports.at(1).shutdown) << "the restored enable reached the switch";
  ASSERT_TRUE(browser.wait_until(
      "document.querySelector('#port-2 [name=name]').value !== 'changed-after-backup' && "
      "document.querySelector('#port-2 [name=enable]').checked && "
      "document.querySelector('#port-5 [name=name]').value === 'renamed-after-restore'"));
}

// A page loaded before another apply is refused on save: the page says why, in the
// server's words, and nothing is staged.
TEST_F(BrowserUi, AStalePageIsToldToReload) {
  Browser& browser = *browser_;
  submit_login("admin");
  ASSERT_TRUE(browser.wait_until("location.pathname === '/main'"));
  ASSERT_TRUE(browser.wait_until("document.querySelectorAll('#ports tbody tr').length >= 3"));
  const std::string cookie = api_cookie();
  // Another administrator saves and applies after this page was loaded.
  const std::string current = test::get(port_, "/api.php/v1/config", {{"Cookie", cookie}}).body;
  // The document is posted back unchanged: the apply alone is enough to make the page's copy
  // stale, as the 409 below shows.
  ASSERT_EQ(api_post(cookie, "/api.php/v1/config", current).status, 200);
  ASSERT_EQ(api_post(cookie, "/api.php/v1/apply", "").status, 200);
  // Posts the outdated document once more, as the page is about to do, to get the server's own
  // wording for the comparison.
  const auto stale = api_post(cookie, "/api.php/v1/config", current);
  ASSERT_EQ(stale.status, 409);

  browser.evaluate(
      "document.querySelector('#port-3 [name=name]').value = 'from-a-stale-page';"
      "document.querySelector('#apply').click(); true");
  ASSERT_TRUE(browser.wait_until(
      "document.querySelector('#result').textContent.startsWith('Apply failed')", 30s))
      << text_of("#result");
  EXPECT_EQ(text_of("#result"), "Apply failed: " + test::member(test::parse(stale.body), "error"));
  // The version conflict must be found before anything is stored, so the typed name may not stay
  // staged.
  EXPECT_FALSE(test::pending());
}

// An apply that fails leaves the page's change staged: the page says that it goes with
// the next apply and offers to discard it; after a discard nothing is staged and the
// page shows the applied document again.
TEST_F(BrowserUi, AFailedApplySaysTheChangesStayPendingAndDiscardDropsThem) {
  Browser& browser = *browser_;
  submit_login("admin");
  ASSERT_TRUE(browser.wait_until("location.pathname === '/main'"));
  ASSERT_TRUE(browser.wait_until("document.querySelectorAll('#ports tbody tr').length >= 3"));
  // This text is used both as an expression to read and, with " = ..." added, as the target of an
  // assignment.
  const std::string name = "document.querySelector('#port-3 [name=name]').value";
  // Keeps the applied name, which the page must show again after the discard.
  const auto applied_name = browser.evaluate(name);
  ASSERT_TRUE(applied_name.as_string());
  ASSERT_TRUE(browser.wait_until("document.querySelector('#pending').hidden"));

  // Without the socket the server cannot reach the switch. Saving still works, so the failure
  // comes at the apply, with the change already staged.
  sw_.remove_socket();
  browser.evaluate(name + " = 'never-applied'; document.querySelector('#apply').click(); true");
  // The button becoming usable again shows that the page has finished handling the failure.
  // Checking the text alone could let the test go on too early.
  ASSERT_TRUE(browser.wait_until(
      "document.querySelector('#result').textContent.startsWith('Apply failed') && "
      "!document.querySelector('#apply').disabled",
      60s))
      << text_of("#result");
  EXPECT_TRUE(browser.wait_until("!document.querySelector('#pending').hidden"));
  EXPECT_EQ(text_of("#pending-text"),
            "The changes were not applied. They stay pending and will go with the next apply.");
  EXPECT_TRUE(test::pending());
  browser.screenshot(shots_ + "/apply-failed-pending.png");

  // Typed but not saved: after the discard the page shows the applied name again.
  browser.evaluate(name + " = 'typed-not-saved'; document.querySelector('#discard').click(); true");
  // The socket is still missing here, so the discard has to work without the switch. The applied
  // name is pasted between single quotes and must not contain one.
  EXPECT_TRUE(browser.wait_until("document.querySelector('#pending').hidden && " + name + " === '" +
                                 *applied_name.as_string() + "'"))
      << text_of("#result");
  EXPECT_EQ(text_of("#result"), "The pending changes were discarded.");
  EXPECT_FALSE(test::pending());
  browser.screenshot(shots_ + "/discarded.png");
  sw_.accept_connections();
}

}  // namespace
}  // namespace quarvel::webui
