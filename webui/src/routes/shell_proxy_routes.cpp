// "/shell" and below: the web terminal at 127.0.0.1:4200 (QUARVEL_WEB_TERMINAL_PORT moves
// it for tests).

#include <charconv>
#include <cstdlib>

#include "routes/route_groups.hpp"
#include "transport/proxy.hpp"

namespace quarvel::webui {

namespace {

std::uint16_t terminal_port() {
  const char* env = std::getenv("QUARVEL_WEB_TERMINAL_PORT");
  std::uint16_t port = 4200;
  if (env && *env) {
    std::uint16_t p = 0;
    const std::string_view s(env);
    if (auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), p);
        ec == std::errc() && end == s.data() + s.size() && p != 0) {
      port = p;
    }
  }
  return port;
}

}  // namespace

void register_shell_proxy_routes(RouteTable& routes, const AppState&) {
  routes.add({.method = "*",
              .path = "/shell/*",
              .access = Access::login,
              .handler = [port = terminal_port()](Request& r) -> Reply {
                std::string target = r.path.substr(std::string_view("/shell").size());
                if (target.empty()) target = "/";
                if (!r.query.empty()) target += "?" + r.query;
                // The body (up to the API limit) moves on, never copied; the rest of the
                // request stays for the answer's finishing.
                std::string body = std::move(r.body);
                Request forwarded = r;
                forwarded.body = std::move(body);
                return run_on_terminal_pool(
                    "shell_proxy", [request = std::move(forwarded), port, target]() mutable {
                      return forward_to_upstream(std::move(request), port, target);
                    });
              }});
}

}  // namespace quarvel::webui
