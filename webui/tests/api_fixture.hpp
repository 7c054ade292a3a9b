#pragma once

// A switch in a temp root for the API tests: a database of default rows, the
// switch-application simulator, and the web server listening on loopback.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "boot_fixture.hpp"
#include "fake_switch/fake_switch.hpp"
#include "http/message.hpp"
#include "json/value.hpp"
#include "server/application.hpp"
#include "temp_root.hpp"
#include "transport/server.hpp"

namespace quarvel::webui::test {

inline constexpr const char* kModel14 = "ZP8-14-600-AC";
inline constexpr const char* kModel8 = "ZP8-8-200-DC";

struct Answer {
  int status = 0;
  std::string content_type;  // "" when the answer has none
  std::string body;
  Headers headers;
};

// The JSON value of an answer's text (a failed parse fails the test).
json::Value parse(const std::string& text);
// A document's text with the top-level member `key` set to `value`.
std::string with_member(const std::string& doc_text, const std::string& key, json::Value value);
// The text member `key` of an object, or "<none>".
std::string member(const json::Value& v, std::string_view key);
// True when any table holds a staged change.
bool pending();
// True when a switch log entry ("TAG message") begins with `prefix`.
bool logged(const testing::TempRoot& root, std::string_view prefix);

class ApiSwitch {
 public:
  explicit ApiSwitch(const char* model = kModel14);
  ~ApiSwitch();

  const testing::TempRoot& root() const { return root_; }
  fake_switch::FakeSwitch& sw() { return *sw_; }
  const AppState& state() const { return app_->state; }
  const RouteTable& routes() const { return app_->routes; }
  std::uint16_t port() const;

  // One request over HTTP on loopback, with a valid session cookie unless `login` is
  // false. Headers are added as given.
  Answer call(std::string method, std::string target, std::string body = {},
              std::vector<std::pair<std::string, std::string>> headers = {}, bool login = true);
  Answer get(std::string target) { return call("GET", std::move(target)); }
  Answer post(std::string target, std::string body = {},
              std::string content_type = "application/json") {
    return call("POST", std::move(target), std::move(body), {{"Content-Type", content_type}});
  }

 private:
  testing::TempRoot root_;
  std::unique_ptr<fake_switch::FakeSwitch> sw_;
  std::shared_ptr<Application> app_;
  std::unique_ptr<WebServer> server_;
};

}  // namespace quarvel::webui::test
