// The reverse proxy's HTTP client (Boost.Beast, synchronous, on one of the web
// terminal's own threads).

#include "transport/proxy.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <thread>

#include "session/cookie.hpp"

namespace quarvel::webui {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// With the pauses between tries, connecting gives up after about 6.3 seconds at worst: three waits
// of 2 s plus 100 and 200 ms.
constexpr int kConnectTries = 3;
constexpr int kConnectTimeoutMs = 2000;
// 64 MiB, or 67,108,864 bytes; the answer is held whole in memory, so a longer one makes the read
// fail.
constexpr std::uint64_t kMaxUpstreamBody = 64ull << 20;
constexpr int kUpstreamTimeoutSeconds = 120;

bool hop_by_hop(std::string_view name) {
  // content-length is dropped with the connection fields because it is worked out anew:
  // prepare_payload() sets it for the request, and the answer's body arrives here already unframed
  // and whole.
  static constexpr std::string_view kFields[] = {"connection",
                                                 "keep-alive",
                                                 "proxy-connection",
                                                 "te",
                                                 "trailer",
                                                 "transfer-encoding",
                                                 "upgrade",
                                                 "proxy-authorization",
                                                 "proxy-authenticate",
                                                 "content-length"};
  for (auto f : kFields) {
    if (beast::iequals(name, f)) return true;
  }
  return false;
}

// The Cookie header without the session cookie; empty when nothing is left.
std::string strip_session_cookie(std::string_view header) {
  std::string out;
  while (!header.empty()) {
    const auto semi = header.find(';');
    std::string_view pair = header.substr(0, semi);
    header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    const auto eq = pair.find('=');
    std::string_view name = pair.substr(0, eq);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    // The whole name is compared, so a cookie whose name merely begins like the session cookie's
    // is kept. Empty pairs vanish too: "a=1;;b=2" becomes "a=1; b=2".
    if (pair.empty() || name == kSessionCookie) continue;
    if (!out.empty()) out += "; ";
    out += pair;
  }
  return out;
}

// A connection to 127.0.0.1:port, close-on-exec, given up after kConnectTimeoutMs.
beast::error_code connect_upstream(tcp::socket& socket, std::uint16_t port) {
  // Non-blocking, so connect() returns at once and poll() below can bound the wait.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return {errno, boost::system::system_category()};
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int error = 0;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    error = errno;
    if (error == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      const int ready = ::poll(&p, 1, kConnectTimeoutMs);
      // A writable socket only means the attempt has ended. SO_ERROR tells how: it overwrites
      // EINPROGRESS with 0 on success or with the real failure, such as ECONNREFUSED.
      socklen_t length = sizeof error;
      if (ready == 0) {
        // poll() sets no errno on a timeout, so the code is supplied here.
        error = ETIMEDOUT;
      } else if (ready < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        error = errno;
      }
    }
  }
  beast::error_code ec;
  if (error == 0) {
    // Back to blocking mode, as the caller reads and writes synchronously.
    const int blocking = 0;
    ::ioctl(fd, FIONBIO, &blocking);
    socket.assign(tcp::v4(), fd, ec);
    // From here the socket owns fd; returning now keeps the close below for the failure paths,
    // where fd is still ours.
    if (!ec) return ec;
  }
  ::close(fd);
  return error ? beast::error_code(error, boost::system::system_category()) : ec;
}

void set_timeouts(tcp::socket& socket) {
  timeval tv{kUpstreamTimeoutSeconds, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

}  // namespace

Response forward_to_upstream(Request&& request, std::uint16_t port, std::string_view target) {
  // Refused before connecting, so the upstream never sees a request without its body.
  if (request.body_state == BodyState::too_large) {
    return Response::text(500, "Failed to read request body: length limit exceeded");
  }
  asio::io_context ioc;
  tcp::socket socket(ioc);
  beast::error_code ec;
  for (int attempt = 0; attempt < kConnectTries; ++attempt) {
    // The waits before the three tries are 0, 100 and 200 ms.
    if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100 * attempt));
    // assign() fails on an open socket, so each try starts from a closed one. The error stored
    // here is replaced by the next line.
    socket.close(ec);
    ec = connect_upstream(socket, port);
    if (!ec) break;
  }
  if (ec) return Response::text(502, "Failed to connect to upstream server: " + ec.message());
  set_timeouts(socket);

  http::request<http::string_body> out;
  out.method_string(request.method);
  // An empty target would leave the request line without a path.
  out.target(std::string(target.empty() ? "/" : target));
  out.version(11);
  for (const auto& [name, value] : request.headers.fields()) {
    if (hop_by_hop(name) || beast::iequals(name, "Host")) continue;
    if (beast::iequals(name, "Cookie")) {
      // A Cookie field that held only the session cookie is left out altogether, not sent empty.
      const std::string rest = strip_session_cookie(value);
      if (!rest.empty()) out.insert(http::field::cookie, rest);
      continue;
    }
    // insert() keeps repeated fields as separate lines, where set() would leave just the last.
    out.insert(name, value);
  }
  out.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  // One connection carries one exchange, so an answer without a length can end when the upstream
  // closes.
  out.set(http::field::connection, "close");
  out.body() = std::move(request.body);
  // Must follow the body's assignment, since it derives the length field from the body's size.
  out.prepare_payload();
  // Only connecting is retried. A failed write is not repeated, as the upstream may already have
  // acted on the request.
  http::write(socket, out, ec);
  out = {};  // the body's memory goes before the answer's comes
  if (ec) return Response::text(502, "Failed to connect to upstream server: " + ec.message());

  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(kMaxUpstreamBody);
  http::read(socket, buffer, parser, ec);
  // A body cut short of its declared length gives partial_message, which is not excused here and
  // ends as a 500.
  if (ec && !(ec == http::error::end_of_stream && parser.is_header_done())) {
    // The parser's progress picks the status: 502 while the head is incomplete, 500 after it.
    if (!parser.is_header_done()) {
      return Response::text(502, "Failed to connect to upstream server: " + ec.message());
    }
    return Response::text(500, "Failed to read response body: " + ec.message());
  }
  auto& in = parser.get();
  Response r;
  r.status = static_cast<int>(in.result_int());
  for (const auto& field : in) {
    if (hop_by_hop(field.name_string())) continue;
    r.headers.add(std::string(field.name_string()), std::string(field.value()));
  }
  // Moved, because a copy could briefly double a body of up to 64 MiB.
  r.body = std::move(in.body());
  // The answer is complete by now, so an error from the shutdown is ignored.
  socket.shutdown(tcp::socket::shutdown_both, ec);
  return r;
}

}  // namespace quarvel::webui
