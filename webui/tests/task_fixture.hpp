#pragma once

// The server in-process with the task routes (firmware, ping, traceroute) and the static
// files, and a valid session cookie for them.

#include <memory>
#include <string>

#include "server/application.hpp"
#include "transport/server.hpp"
#include "web_fixture.hpp"

namespace quarvel::webui::test {

struct TaskServer {
  TaskServer();
  ~TaskServer();

  TaskPart& task() const { return *app->state.task; }
  // GET `target` with the session cookie.
  HttpReply get(const std::string& target) const;
  HttpReply call(HttpCall c) const;

  std::shared_ptr<Application> app;
  std::unique_ptr<WebServer> server;
  std::uint16_t port = 0;
  std::string cookie;  // "name=value"
};

}  // namespace quarvel::webui::test
