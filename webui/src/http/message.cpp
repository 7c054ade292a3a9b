/*
 * Looks up headers, path parameters and cookies in a request and builds the common kinds of
 * response. Lookups scan small vectors from the front and return views into the message's own
 * strings, so a result holds only while the message lives and that field is unchanged. The
 * response builders that carry a body all end in Response::bytes.
 */
#include "http/message.hpp"

#include <algorithm>

namespace quarvel::webui {

namespace {

// The sizes must be compared first: std::equal is given no end for `b` and would read past a
// shorter one. Only A to Z are folded, whatever the locale.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<std::string_view> Headers::get(std::string_view name) const {
  for (const auto& [n, v] : fields_) {
    if (same_name(n, name)) return std::string_view(v);
  }
  return std::nullopt;
}

std::vector<std::string_view> Headers::get_all(std::string_view name) const {
  std::vector<std::string_view> out;
  for (const auto& [n, v] : fields_) {
    if (same_name(n, name)) out.emplace_back(v);
  }
  return out;
}

void Headers::add(std::string name, std::string value) {
  fields_.emplace_back(std::move(name), std::move(value));
}

void Headers::set(std::string name, std::string value) {
  // Removal has to come before the append, or it would erase the new field too. The replaced field
  // therefore moves to the end of the order.
  remove(name);
  add(std::move(name), std::move(value));
}

void Headers::remove(std::string_view name) {
  std::erase_if(fields_, [&](const auto& f) { return same_name(f.first, name); });
}

std::optional<std::string_view> Request::path_param(std::string_view name) const {
  for (const auto& [n, v] : path_params) {
    if (n == name) return std::string_view(v);
  }
  return std::nullopt;
}

// The first match wins across all Cookie headers. Unlike header names, cookie names are compared
// with case, and the value is returned without percent-decoding.
std::optional<std::string_view> Request::cookie(std::string_view name) const {
  for (std::string_view line : headers.get_all("Cookie")) {
    while (!line.empty()) {
      const auto semi = line.find(';');
      std::string_view pair = trim_blanks(line.substr(0, semi));
      // `line` moves on before the checks below, so a piece skipped by `continue` cannot be read
      // again and hold the loop.
      line = semi == std::string_view::npos ? std::string_view() : line.substr(semi + 1);
      const auto eq = pair.find('=');
      if (eq == std::string_view::npos) continue;
      if (trim_blanks(pair.substr(0, eq)) != name) continue;
      std::string_view value = trim_blanks(pair.substr(eq + 1));
      // The size test keeps a lone quote from counting as both the opening and the closing one,
      // which would make size - 2 wrap around.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      return value;
    }
  }
  return std::nullopt;
}

std::string_view Request::host() const { return headers.get("Host").value_or(""); }

bool Request::from_loopback() const {
  // IPv4 only; an IPv4-mapped IPv6 text counts too.
  std::string_view a = peer_address;
  if (a.starts_with("::ffff:")) a.remove_prefix(7);
  return a.starts_with("127.");
}

Response Response::empty(int status) {
  Response r;
  r.status = status;
  return r;
}

Response Response::text(int status, std::string body) {
  return bytes(std::string(kTextPlain), std::move(body), status);
}

Response Response::html(std::string body, int status) {
  return bytes("text/html; charset=utf-8", std::move(body), status);
}

// The headers are new here, so `add` cannot make a second Content-Type. A caller that wants
// another type afterwards needs `set`.
Response Response::bytes(std::string content_type, std::string body, int status) {
  Response r;
  r.status = status;
  r.headers.add("Content-Type", std::move(content_type));
  r.body = std::move(body);
  return r;
}

Response Response::json_text(std::string json, int status) {
  return bytes("application/json", std::move(json), status);
}

Response Response::see_other(std::string location) {
  Response r;
  r.status = 303;
  r.headers.add("Location", std::move(location));
  return r;
}

}  // namespace quarvel::webui
