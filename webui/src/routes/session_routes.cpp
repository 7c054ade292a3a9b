// POST "/login" and GET "/logout".

#include "areas/credentials.hpp"
#include "http/form.hpp"
#include "routes/route_groups.hpp"
#include "session/cookie.hpp"
#include "session/throttle.hpp"

namespace quarvel::webui {

namespace {

constexpr std::size_t kLoginBodyLimit = 64 * 1024;
constexpr std::string_view kLoginFailed = "/?error=Authentication Failed";

// Form reading and throttling run before the blocking task is queued, so a refused request never
// reaches the password hash.
Reply login_handler(Request& request, const std::shared_ptr<MainPart>& main) {
  std::optional<std::string> username, password;
  const FormField fields[] = {{"username", &username}, {"password", &password}};
  // Both values are dereferenced below without a test, so a successful read has to mean that both
  // fields were filled.
  if (auto read = read_form_body(request, fields); !read) return std::move(read.error());
  // A throttled address and a wrong password get the same redirect, so the answer does not tell
  // which of the two happened.
  if (!main->login_throttle->try_attempt(request.peer_address, LoginThrottle::Clock::now())) {
    return Response::see_other(std::string(kLoginFailed));
  }
  // The password check reads the database and hashes: off the workers.
  return run_blocking("login", [main, user = std::move(*username), pass = std::move(*password),
                                address = request.peer_address, tls = request.tls] {
    if (!credentials::check_login(user, pass))
      return Response::see_other(std::string(kLoginFailed));
    main->login_throttle->succeeded(address);
    // The generation is read after the password check, so a logout that lands while the hash runs
    // does not void the cookie issued here.
    const SessionClaims claims = new_session(main->session_generation.load());
    Response r = Response::see_other("/main");
    r.headers.add("Set-Cookie", session_cookie_header(seal_session(main->cookie_key, claims), tls));
    return r;
  });
}

}  // namespace

void register_session_routes(RouteTable& routes, const AppState& state) {
  routes.add({.method = "POST",
              .path = "/login",
              .access = Access::open,
              .check_head = refuse_non_form,
              .handler = [main = state.main](Request& r) { return login_handler(r, main); },
              .body_limit = kLoginBodyLimit});
  // Logging out ends every session: there is one administrator account.
  routes.add({.method = "GET",
              .path = "/logout",
              .access = Access::login,
              .handler = [main = state.main](Request& r) -> Reply {
                // Raising the generation is what invalidates cookies held by other browsers. The
                // removal header below reaches only the browser that asked. The route is not
                // marked read_only, so even this GET goes through the Origin check.
                main->revoke_sessions();
                Response out = Response::see_other("/");
                out.headers.add("Set-Cookie",
                                session_removal_header(std::chrono::system_clock::now(), r.tls));
                return out;
              }});
}

}  // namespace quarvel::webui
