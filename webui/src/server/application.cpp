/*
 * Carries a request from its headers to its finished response, around the handler. admit finds the
 * route, then applies the access, Origin and head checks in that order, and leaves either a route
 * to run or an answer to send, plus a renewed session cookie when one is due. finish_response
 * reads the same Admission, so it must be kept until the handler has answered. The blocking
 * runners at the end turn exceptions into an empty result, so a throwing task does not unwind into
 * its thread.
 */
#include "server/application.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <fstream>

#include "server/compression.hpp"
#include "server/services.hpp"
#include "session/cookie.hpp"
#include "text/text.hpp"

namespace quarvel::webui {

namespace {

// Scheme and host are kept in lower case and the port is always filled in, so two origins can be
// compared field by field.
struct Origin {
  std::string scheme, host;
  unsigned port = 0;
};

// "scheme://host[:port]" from the start of a URL; nothing when it is not one.
std::optional<Origin> origin_of(std::string_view url) {
  const auto sep = url.find("://");
  if (sep == std::string_view::npos) return std::nullopt;
  Origin o;
  o.scheme = text::ascii_lower(url.substr(0, sep));
  std::string_view rest = url.substr(sep + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  // With user information in front, the text before '@' could be mistaken for the host, so such a
  // URL is refused.
  if (rest.find('@') != std::string_view::npos) return std::nullopt;
  std::string_view host = rest;
  std::string_view port;
  // An IPv6 address has colons of its own, so the port is looked for only after the closing
  // bracket. The brackets stay in the host: "[::1]:80" gives "[::1]" and 80.
  if (rest.starts_with('[')) {
    const auto close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = rest.substr(0, close + 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') return std::nullopt;
      port = rest.substr(close + 2);
    }
  } else if (const auto colon = rest.rfind(':'); colon != std::string_view::npos) {
    host = rest.substr(0, colon);
    port = rest.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  o.host = text::ascii_lower(host);
  if (port.empty()) {
    o.port = o.scheme == "https" ? 443 : o.scheme == "http" ? 80 : 0;
  } else {
    unsigned p = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return std::nullopt;
      p = p * 10 + unsigned(c - '0');
      // Tested after every digit, so a long run of digits is refused before p can overflow.
      if (p > 65535) return std::nullopt;
    }
    o.port = p;
  }
  return o;
}

// A GET counts as changing unless its route is marked read_only, and a method other than GET or
// HEAD counts even on a read_only route.
bool state_changing(const Route& route, std::string_view method) {
  return !route.read_only || !(method == "GET" || method == "HEAD");
}

}  // namespace

bool same_origin(const Request& request) {
  std::optional<std::string_view> claimed = request.headers.get("Origin");
  if (!claimed) claimed = request.headers.get("Referer");
  if (!claimed) return true;
  // A header that is present but does not parse, such as "Origin: null", yields nothing here and
  // makes the comparison false.
  const auto theirs = origin_of(*claimed);
  const auto ours = origin_of(std::string(request.scheme()) + "://" + std::string(request.host()));
  return theirs && ours && theirs->scheme == ours->scheme && theirs->host == ours->host &&
         theirs->port == ours->port;
}

// The cookie must open under this start's key and carry the current generation, so a restart or
// revoke_sessions ends older sessions without a list of them being kept.
LoginCheck check_login_cookie(const Application& app, const Request& request) {
  const auto value = request.cookie(kSessionCookie);
  if (!value || !app.state.main) return {};
  const auto& main = *app.state.main;
  const auto now = app.now();
  SessionClaims claims;
  if (check_session(main.cookie_key, *value, main.session_generation.load(), now, &claims) !=
      SessionCheck::valid) {
    return {};
  }
  LoginCheck check{.valid = true};
  const auto t = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // Renewal waits until kSessionRefresh has passed since last_used, so most requests in a busy
  // session set no cookie. Only last_used changes; the other claims are sealed again as they were.
  if (t - claims.last_used >= kSessionRefresh.count()) {
    claims.last_used = t;
    check.refreshed_cookie =
        session_cookie_header(seal_session(main.cookie_key, claims), request.tls);
  }
  return check;
}

Admission admit(const Application& app, Request& request) {
  Admission a;
  auto match = app.routes.find(request.method, request.path);
  if (!match.route) {
    if (match.allowed.empty()) {
      a.answer = Response::empty(404);
      return a;
    }
    // The login check runs first on the login-checked paths.
    if (match.path_route->access == Access::login && !check_login_cookie(app, request).valid) {
      a.answer = Response::see_other("/");
      return a;
    }
    Response r = Response::empty(405);
    std::string allow;
    for (const auto& m : match.allowed) allow += (allow.empty() ? "" : ",") + m;
    r.headers.add("Allow", allow);
    a.answer = std::move(r);
    return a;
  }
  const Route& route = *match.route;
  switch (route.access) {
    case Access::open:
      break;
    case Access::loopback:
      if (!request.from_loopback()) {
        a.answer = Response::empty(403);
        return a;
      }
      break;
    case Access::login: {
      auto check = check_login_cookie(app, request);
      if (!check.valid) {
        a.answer = Response::see_other("/");
        return a;
      }
      a.session_cookie = std::move(check.refreshed_cookie);
      break;
    }
  }
  // Comes after the access rule, so a request without a session is redirected rather than told
  // about its origin.
  if (state_changing(route, request.method) && !same_origin(request)) {
    a.answer = Response::text(403, "Cross-origin request refused");
    return a;
  }
  // Runs before the body is needed, so an unsuitable request can be refused on its headers alone.
  if (route.check_head) {
    if (auto refused = route.check_head(request)) {
      a.answer = std::move(refused);
      return a;
    }
  }
  request.path_params = std::move(match.params);
  a.route = &route;
  return a;
}

// Order matters: headers and cookie are settled first, because the returns further down leave the
// body uncompressed but must not lose them.
void finish_response(const Request& request, const Admission& admission, Response& response) {
  // What a logged-in user is shown is not kept by the browser: after a logout, going back
  // asks the server again and gets the login page.
  if (admission.route && admission.route->access == Access::login) {
    response.headers.set("Cache-Control", "no-store");
  }
  if (admission.session_cookie) {
    // A handler that set or removed the session cookie has the last word; a renewed cookie added
    // after it would override that in the browser.
    bool handler_set = false;
    for (auto v : response.headers.get_all("Set-Cookie")) {
      handler_set = handler_set || v.starts_with(kSessionCookie);
    }
    if (!handler_set) response.headers.add("Set-Cookie", *admission.session_cookie);
  }
  // A held file was compressed (or not) by the static-file service.
  if (response.held) return;
  const std::uint64_t size = response.file ? response.file->length : response.body.size();
  const Encoding e = encoding_for(request, response, size);
  if (e == Encoding::identity) return;
  // Files are compressed when they are small enough to hold; bigger ones go out as
  // they are.
  constexpr std::uint64_t kMaxCompressedFile = 4 << 20;
  if (response.file && size > kMaxCompressedFile) return;
  if (response.file) {
    // Only the part from offset over length bytes is read. If the read fails, the response still
    // holds its file and goes out uncompressed.
    std::ifstream in(response.file->path, std::ios::binary);
    std::string bytes(size, '\0');
    in.seekg(static_cast<std::streamoff>(response.file->offset));
    if (!in.read(bytes.data(), static_cast<std::streamsize>(size))) return;
    response.body = std::move(bytes);
    response.file.reset();
  }
  auto packed = compress(e, response.body);
  if (!packed) return;
  response.body = std::move(*packed);
  // The headers change only once compression has succeeded, so a failure above leaves body and
  // headers in agreement.
  mark_encoded(response.headers, e);
}

namespace {

// If f throws, the exception passes straight through and no slow-task line is logged.
template <class F>
auto timed(const std::string& name, F&& f) {
  const auto start = std::chrono::steady_clock::now();
  auto result = f();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  if (ms > 1000) web_log(fmt::format("[slow-blocking] {} took {}ms", name, ms));
  return result;
}

void report_panic(const std::string& name, std::string_view what) {
  std::fputs(fmt::format("blocking task '{}' panicked: {}\n", name, what).c_str(), stderr);
}

}  // namespace

std::optional<Response> run_blocking_work(const std::string& name, BlockingWork& work) {
  try {
    return timed(name, [&] { return std::optional<Response>(work()); });
  } catch (const std::exception& e) {
    report_panic(name, e.what());
  } catch (...) {
    report_panic(name, "unknown failure");
  }
  return std::nullopt;
}

// The outer optional is empty when the step threw. An inner empty one means that it ran and
// produced no response, so callers must test the two levels separately.
std::optional<std::optional<Response>> run_before_lock(
    const std::string& name, std::move_only_function<std::optional<Response>()>& step) {
  try {
    return std::optional<std::optional<Response>>(step());
  } catch (const std::exception& e) {
    report_panic(name, e.what());
  } catch (...) {
    report_panic(name, "unknown failure");
  }
  return std::nullopt;
}

}  // namespace quarvel::webui
