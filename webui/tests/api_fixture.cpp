/*
 * Runs the real web server inside the test process, against a temp root and a simulated switch,
 * and talks to it over loopback sockets. The constructor prepares the root and its files first,
 * then builds the router and starts the server on a free port. A call writes one HTTP/1.1 request
 * by hand with "Connection: close", so the end of the stream marks the end of the answer, and
 * splits what came back into an Answer. Session cookies are sealed with the key and generation of
 * the running application, so no login request is needed.
 */
#include "api_fixture.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "db/config_db.hpp"
#include "session/cookie.hpp"
#include "startup/router.hpp"
#include "store/apply.hpp"
#include "web_fixture.hpp"

namespace quarvel::webui::test {

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Sends `request` to 127.0.0.1:`port` and reads the whole answer (the server closes).
std::string exchange(std::uint16_t port, const std::string& request) {
  const int fd = connect_loopback(port);
  if (fd < 0) throw std::runtime_error("cannot connect to port " + std::to_string(port));
  std::size_t sent = 0;
  while (sent < request.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return; a SIGPIPE would end the whole test
    // process. After a failed send the answer is still read, since a server may refuse a request
    // early.
    const auto n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string answer;
  char buf[16384];
  while (true) {
    const auto n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    answer.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

// Joins the parts of a chunked body. In "5\r\nhello\r\n0\r\n\r\n" the hexadecimal size line gives
// 5, "hello" is kept, 1 + 2 + 5 + 2 bytes are dropped, and the size 0 ends the loop.
std::string dechunk(std::string_view body) {
  std::string out;
  while (true) {
    const auto eol = body.find("\r\n");
    if (eol == std::string_view::npos) break;
    const std::size_t size = std::stoul(std::string(body.substr(0, eol)), nullptr, 16);
    if (size == 0) break;
    out.append(body.substr(eol + 2, size));
    body.remove_prefix(eol + 2 + size + 2);
  }
  return out;
}

}  // namespace

json::Value parse(const std::string& text) {
  auto v = json::parse_value(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : json::Value{};
}

std::string with_member(const std::string& doc_text, const std::string& key, json::Value value) {
  auto v = parse(doc_text);
  v.as_object()->insert_or_assign(key, std::move(value));
  return json::to_text(v);
}

std::string member(const json::Value& v, std::string_view key) {
  const auto* o = v.as_object();
  const json::Value* m = o ? o->find(key) : nullptr;
  return m && m->as_string() ? *m->as_string() : std::string("<none>");
}

bool pending() {
  auto db = storage::open_config_db(false);
  return storage::has_pending_changes(db);
}

bool logged(const testing::TempRoot& root, std::string_view prefix) {
  for (const auto& line : root.switch_log_entries()) {
    if (line.starts_with(prefix)) return true;
  }
  return false;
}

// root_ is declared before sw_, so the temp root exists when the simulator is made. The model is
// compared as a std::string because comparing the pointers would not compare the text.
ApiSwitch::ApiSwitch(const char* model)
    : sw_(std::make_unique<fake_switch::FakeSwitch>(
          fake_switch::Options{.model_kind = model == std::string(kModel8) ? 4 : 1})) {
  (void)testing::set_up(root_, model);
  root_.write_file("/tmp/boot-applied", "");
  std::filesystem::create_directories(root_.path("/opt/quarvel/web"));
  root_.write_file("/opt/quarvel/web/index.html", "<html></html>");
  app_ = build_router(0);
  server_ = std::make_unique<WebServer>(app_);
  server_->start(
      ListenPlan{.https_port = std::nullopt, .http_address = "127.0.0.1", .http_port = 0});
}

ApiSwitch::~ApiSwitch() {
  // The stop has to come first: wait blocks for as long as a listener runs.
  server_->stop();
  server_->wait();
}

std::uint16_t ApiSwitch::port() const { return server_->http_port(); }

Answer ApiSwitch::call(std::string method, std::string target, std::string body,
                       std::vector<std::pair<std::string, std::string>> headers, bool login) {
  std::string request = method + " " + target +
                        " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
                        "\r\nConnection: close\r\n";
  if (login) {
    const SessionClaims claims = new_session(app_->state.main->session_generation.load());
    request += "Cookie: " + std::string(kSessionCookie) + "=" +
               seal_session(app_->state.main->cookie_key, claims) + "\r\n";
  }
  for (const auto& [k, v] : headers) request += k + ": " + v + "\r\n";
  // A POST without a body still states its length, as 0.
  if (!body.empty() || method == "POST") {
    request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  }
  request += "\r\n" + body;

  const std::string raw = exchange(port(), request);
  Answer a;
  const auto head_end = raw.find("\r\n\r\n");
  // "HTTP/1.1 200" has 12 characters: the version and a space take 9, and the status is the three
  // digits from offset 9.
  if (raw.size() < 12 || head_end == std::string::npos) return a;  // status 0: no answer
  a.status = std::stoi(raw.substr(9, 3));
  std::string_view head(raw.data(), head_end);
  head.remove_prefix(std::min(head.size(), head.find("\r\n") + 2));
  bool chunked = false;
  while (!head.empty()) {
    // The last header line has no line end left in `head`, so it runs to the end of the text.
    const auto eol = std::min(head.find("\r\n"), head.size());
    const std::string_view line = head.substr(0, eol);
    const auto colon = line.find(':');
    if (colon != std::string_view::npos) {
      std::string name(line.substr(0, colon));
      std::string value(line.substr(colon + 1));
      value.erase(0, value.find_first_not_of(' '));
      if (lower(name) == "transfer-encoding" && lower(value) == "chunked") chunked = true;
      if (lower(name) == "content-type") a.content_type = value;
      a.headers.add(std::move(name), std::move(value));
    }
    head.remove_prefix(std::min(head.size(), eol + 2));
  }
  a.body = raw.substr(head_end + 4);
  if (chunked) a.body = dechunk(a.body);
  if (method == "HEAD") a.body.clear();
  return a;
}

}  // namespace quarvel::webui::test
