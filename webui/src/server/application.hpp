#pragma once

// The application both listeners serve: the route table, the shared state and the steps
// every request takes before and after its handler (route lookup, access rules, the
// Origin check, session refresh, compression). Transport-free, so it is tested alone.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "http/message.hpp"
#include "server/app_state.hpp"
#include "server/route.hpp"

namespace quarvel::webui {

struct Application {
  RouteTable routes;
  AppState state;
  // The wall clock of the session checks (tests move it).
  std::function<std::chrono::system_clock::time_point()> now = [] {
    return std::chrono::system_clock::now();
  };
};

// What to do with a request whose headers have arrived.
struct Admission {
  const Route* route = nullptr;  // run it, unless `answer` is set
  std::optional<Response> answer;
  // A refreshed session cookie ("Set-Cookie" value) for the route's response.
  std::optional<std::string> session_cookie;
};

// Looks the route up (404, 405 + Allow), applies its access rule (login: 303 to "/";
// loopback: 403), the Origin check (403) on all but a read-only route's GET and HEAD, and
// the route's head check (415). Fills the request's path parameters.
Admission admit(const Application& app, Request& request);

// True when the request's Origin (or, without one, Referer) names the request's own
// scheme, host and port, or when it carries neither.
bool same_origin(const Request& request);

// The session check of a request: valid (with a refreshed cookie when due) or not.
struct LoginCheck {
  bool valid = false;
  std::optional<std::string> refreshed_cookie;
};
LoginCheck check_login_cookie(const Application& app, const Request& request);

// Marks the answers of the login-checked routes "Cache-Control: no-store", adds the
// refreshed cookie (unless the handler set the session cookie itself) and
// compresses the body for the client when worthwhile. A file body is read in first when
// it is small enough to compress.
void finish_response(const Request& request, const Admission& admission, Response& response);

// Runs the blocking task's work (on the calling blocking thread), logging "[slow-blocking]
// <name> took <ms>ms" past 1000 ms. A failure prints "blocking task '<name>' panicked: <e>"
// on standard error and gives nothing (the request is abandoned).
std::optional<Response> run_blocking_work(const std::string& name, BlockingWork& work);
std::optional<std::optional<Response>> run_before_lock(
    const std::string& name, std::move_only_function<std::optional<Response>()>& step);

}  // namespace quarvel::webui
