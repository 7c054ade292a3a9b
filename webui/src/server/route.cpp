/*
 * Matches a request's method and raw path against the declared routes, and wraps blocking work
 * into replies. The lookup is a linear scan in declaration order, so where two patterns cover the
 * same path and method, the one added first wins. While it scans, it gathers what is needed to
 * tell an unknown path from a wrong method.
 */
#include "server/route.hpp"

#include <algorithm>
#include <stdexcept>

#include "http/form.hpp"

namespace quarvel::webui {

namespace {

// Splits "/a/b" into {"a", "b"}; "/" gives {""}.
std::vector<std::string_view> segments(std::string_view path) {
  // A final slash counts: "/a/" gives {"a", ""} and so differs from "/a".
  std::vector<std::string_view> out;
  if (path.starts_with('/')) path.remove_prefix(1);
  while (true) {
    const auto slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

bool matches(std::string_view pattern, std::string_view path,
             std::vector<std::pair<std::string, std::string>>* params) {
  if (!path.starts_with('/')) return false;
  if (pattern.ends_with("/*")) {
    const std::string_view prefix = pattern.substr(0, pattern.size() - 2);
    return path == prefix || (path.starts_with(prefix) && path[prefix.size()] == '/');
  }
  const auto want = segments(pattern);
  const auto have = segments(path);
  if (want.size() != have.size()) return false;
  std::vector<std::pair<std::string, std::string>> found;
  for (std::size_t i = 0; i < want.size(); ++i) {
    // An empty segment does not fill a parameter. Decoding comes after the split, so an encoded
    // slash stays inside its parameter; literal segments are compared undecoded.
    if (want[i].starts_with(':') && !have[i].empty()) {
      found.emplace_back(std::string(want[i].substr(1)), percent_decode(have[i], false));
    } else if (want[i] != have[i]) {
      return false;
    }
  }
  if (params) *params = std::move(found);
  return true;
}

bool method_fits(std::string_view route, std::string_view method) {
  return route == "*" || route == method || (route == "GET" && method == "HEAD");
}

}  // namespace

Reply run_blocking(std::string name, BlockingWork work) {
  return BlockingTask{.name = std::move(name), .locked = false, .work = std::move(work)};
}

Reply run_blocking_locked(std::string name, BlockingWork work) {
  return BlockingTask{.name = std::move(name), .locked = true, .work = std::move(work)};
}

Reply run_on_terminal_pool(std::string name, BlockingWork work) {
  return BlockingTask{.name = std::move(name), .pool = TaskPool::terminal, .work = std::move(work)};
}

void RouteTable::add(Route route) {
  // Only identical patterns clash; "/a/:x" and "/a/b" may both be added.
  for (const Route& r : routes_) {
    if (r.method == route.method && r.path == route.path) {
      throw std::logic_error("route declared twice: " + route.method + " " + route.path);
    }
  }
  routes_.push_back(std::move(route));
}

// The pointers in the result refer to elements of `routes_`, so a later add() can leave them
// dangling.
RouteTable::Match RouteTable::find(std::string_view method, std::string_view path) const {
  Match m;
  for (const Route& r : routes_) {
    std::vector<std::pair<std::string, std::string>> params;
    if (!matches(r.path, path, &params)) continue;
    if (!m.path_route) m.path_route = &r;
    if (method_fits(r.method, method)) {
      m.route = &r;
      m.params = std::move(params);
      m.allowed.clear();
      return m;
    }
    // With GET and POST routes on one path, a DELETE ends with {"GET", "HEAD", "POST"}.
    if (std::ranges::find(m.allowed, r.method) == m.allowed.end()) m.allowed.push_back(r.method);
    if (r.method == "GET" && std::ranges::find(m.allowed, "HEAD") == m.allowed.end()) {
      m.allowed.push_back("HEAD");
    }
  }
  return m;
}

}  // namespace quarvel::webui
