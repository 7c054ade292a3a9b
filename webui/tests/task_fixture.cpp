/*
 * Assembles the application state by hand, registers the three route groups and starts the server
 * on a loopback port the system picks. The session cookie is sealed under the key stored in that
 * state, so no login request is made. Every request goes through call, which adds that cookie.
 */
#include "task_fixture.hpp"

#include <chrono>

#include "routes/route_groups.hpp"
#include "session/cookie.hpp"
#include "session/throttle.hpp"

namespace quarvel::webui::test {

TaskServer::TaskServer() {
  app = std::make_shared<Application>();
  app->state.main = std::make_shared<MainPart>();
  app->state.main->cookie_key.fill(7);
  app->state.main->login_throttle = std::make_shared<LoginThrottle>();
  app->state.task = std::make_shared<TaskPart>();
  register_static_files_routes(app->routes, app->state);
  register_firmware_routes(app->routes, app->state);
  register_diag_routes(app->routes, app->state);
  server = std::make_unique<WebServer>(app);
  // Port 0 asks for a free port, so http_port() has the real number only after start.
  server->start({.http_address = "127.0.0.1", .http_port = 0});
  port = server->http_port();
  // The firmware URL names the port bound; no request has come in yet.
  app->state.task->http_port = port;
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  cookie = std::string(kSessionCookie) + "=" +
           seal_session(app->state.main->cookie_key,
                        {.token = "abcdefghij", .issued = now, .last_used = now, .generation = 0});
}

TaskServer::~TaskServer() { server->stop(); }

HttpReply TaskServer::get(const std::string& target) const { return call({.target = target}); }

// The call is taken by value, so the cookie goes into a copy and the caller's headers stay as they
// were.
HttpReply TaskServer::call(HttpCall c) const {
  c.headers.emplace_back("Cookie", cookie);
  return http(port, c);
}

}  // namespace quarvel::webui::test
