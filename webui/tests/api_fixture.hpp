#pragma once

// A switch in a temp root for the API tests: a database of default rows, the
// switch-application simulator, and the web application's routes.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "boot_fixture.hpp"
#include "fake_switch/fake_switch.hpp"
#include "http/message.hpp"
#include "routes/route_groups.hpp"
#include "server/app_state.hpp"
#include "server/route.hpp"
#include "temp_root.hpp"
#include "webconfig/document_build.hpp"

namespace quarvel::webui::test {

inline constexpr const char* kModel14 = "ZP8-14-600-AC";
inline constexpr const char* kModel8 = "ZP8-8-200-DC";

struct Answer {
  int status = 0;
  std::string content_type;  // "" when the answer has none
  std::string body;
  Headers headers;
};

class ApiSwitch {
 public:
  explicit ApiSwitch(const char* model = kModel14)
      : sw_(std::make_unique<fake_switch::FakeSwitch>(
            fake_switch::Options{.model_kind = model == std::string(kModel8) ? 4 : 1})) {
    {
      auto db = testing::set_up(root_, model);
      state_.main = std::make_shared<MainPart>();
      state_.main->config_cache = std::make_shared<Guarded<ConfigDataJson>>(
          bidir_data::build_config_json(db));
      state_.task = std::make_shared<TaskPart>();
    }
    root_.write_file("/tmp/boot-applied", "");
    register_all_routes(routes_, state_);
  }

  const testing::TempRoot& root() const { return root_; }
  fake_switch::FakeSwitch& sw() { return *sw_; }
  const AppState& state() const { return state_; }

  Answer call(std::string method, std::string target, std::string body = {},
              std::vector<std::pair<std::string, std::string>> headers = {}) {
    Request request;
    request.method = std::move(method);
    request.target = target;
    const auto q = target.find('?');
    request.path = target.substr(0, q);
    request.query = q == std::string::npos ? "" : target.substr(q + 1);
    for (auto& [k, v] : headers) request.headers.add(k, v);
    request.body = std::move(body);
    request.peer_address = "127.0.0.1";
    auto match = routes_.find(request.method, request.path);
    if (!match.route) return {.status = match.allowed.empty() ? 404 : 405};
    request.path_params = match.params;
    Reply reply = match.route->handler(request);
    Response response;
    if (reply.ready()) {
      response = std::move(reply.response());
    } else {
      BlockingTask& task = reply.task();
      std::optional<Response> early;
      if (task.before_lock) early = task.before_lock();
      response = early ? std::move(*early) : task.work();
    }
    Answer a{.status = response.status, .body = std::move(response.body),
             .headers = response.headers};
    a.content_type = std::string(response.headers.get("Content-Type").value_or(""));
    return a;
  }
  Answer get(std::string target) { return call("GET", std::move(target)); }
  Answer post(std::string target, std::string body = {},
              std::string content_type = "application/json") {
    return call("POST", std::move(target), std::move(body), {{"Content-Type", content_type}});
  }

 private:
  testing::TempRoot root_;
  std::unique_ptr<fake_switch::FakeSwitch> sw_;
  AppState state_;
  RouteTable routes_;
};

}  // namespace quarvel::webui::test
