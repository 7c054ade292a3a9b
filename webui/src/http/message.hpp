#pragma once

// The web server's own request and response types. Handlers and the library see only
// these; the transport (Boost.Beast) converts at the connection.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarvel::webui {

// Header fields in arrival order; names compare without regard to ASCII case.
class Headers {
 public:
  // The first value of `name`, or nothing.
  std::optional<std::string_view> get(std::string_view name) const;
  // Every value of `name`, in order.
  std::vector<std::string_view> get_all(std::string_view name) const;
  bool contains(std::string_view name) const { return get(name).has_value(); }
  // Appends a field (a name may repeat, as Set-Cookie does).
  void add(std::string name, std::string value);
  // Replaces every field of `name` by one.
  void set(std::string name, std::string value);
  void remove(std::string_view name);

  const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// How far the request body was read before the handler ran.
enum class BodyState : std::uint8_t {
  complete,   // `body` holds all of it
  too_large,  // it passed the route's limit: `body` is empty and the connection closes after
              // the answer; body readers answer 413 once their content type check passed
};

struct Request {
  std::string method;  // "GET", "POST", ... as received
  std::string target;  // path and query as received
  std::string path;    // the target up to "?", not decoded
  std::string query;   // after "?", not decoded ("" without one)
  // The ":name" segments of the route's pattern, percent-decoded, in pattern order.
  std::vector<std::pair<std::string, std::string>> path_params;
  Headers headers;
  std::string body;
  BodyState body_state = BodyState::complete;

  std::string peer_address;  // the connection's peer, "127.0.0.1"
  std::uint16_t peer_port = 0;
  bool tls = false;              // came in on the HTTPS listener
  std::uint16_t local_port = 0;  // the listener's port

  // The path parameter `name` (decoded), or nothing.
  std::optional<std::string_view> path_param(std::string_view name) const;
  // The value of cookie `name` from the Cookie headers, or nothing.
  std::optional<std::string_view> cookie(std::string_view name) const;
  // "https" or "http".
  std::string_view scheme() const { return tls ? "https" : "http"; }
  // The Host header ("" without one).
  std::string_view host() const;
  // True when the peer address lies in 127.0.0.0/8.
  bool from_loopback() const;
};

// A response built by a handler. `body` is sent as it stands (compression is the
// server's business); a HEAD request gets the headers only.
struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  // Set by the static-file service: the body is this file's bytes [offset, offset+length)
  // rather than `body`, read while sending.
  struct FileBody {
    std::string path;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
  };
  std::optional<FileBody> file;
  // Set by the static-file service for a file held in memory: the body is `bytes`, shared
  // rather than copied, kept alive by `owner`.
  struct HeldBody {
    std::shared_ptr<const void> owner;
    std::string_view bytes;
  };
  std::optional<HeldBody> held;

  // `status` with an empty body and no content type.
  static Response empty(int status = 200);
  // Plain text, "text/plain; charset=utf-8".
  static Response text(int status, std::string body);
  // "text/html; charset=utf-8".
  static Response html(std::string body, int status = 200);
  // Bytes with the given content type.
  static Response bytes(std::string content_type, std::string body, int status = 200);
  // JSON text already written, "application/json". JSON replies are built with the
  // codecs' json_reply; this is for text made elsewhere.
  static Response json_text(std::string json, int status = 200);
  // 303 See Other to `location` (sent as given), empty body.
  static Response see_other(std::string location);
};

// "text/plain; charset=utf-8".
inline constexpr std::string_view kTextPlain = "text/plain; charset=utf-8";

}  // namespace quarvel::webui
