// The "firmware upgrade" download: a plain HTTP/1.1 GET over a TCP connection.
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "engine.hpp"
#include "text/text.hpp"

namespace quarvel::fake_switch {

namespace {

// The value of a header (name in lower case), or nothing.
std::optional<std::string_view> header(std::string_view head, std::string_view name) {
  // The search starts behind the first line break, so the status line is passed over and cannot
  // match. The first header of that name wins, and the view returned points into head, which must
  // outlive it.
  std::size_t pos = 0;
  while ((pos = head.find("\r\n", pos)) != std::string_view::npos) {
    pos += 2;
    // On the last header line no further line break is found. The count then comes out very large,
    // and substr cuts it to the end of head.
    std::string_view line = head.substr(pos, head.find("\r\n", pos) - pos);
    auto colon = line.find(':');
    if (colon != std::string_view::npos && text::iequals(line.substr(0, colon), name)) {
      return text::trim(line.substr(colon + 1));
    }
  }
  return std::nullopt;
}

// Joins the chunks of a chunked body; nothing when it is malformed.
std::optional<std::string> unchunk(std::string_view body) {
  // For "5\r\nhello\r\n0\r\n\r\n" the first size line gives 5, "hello" is taken and 7 bytes are
  // removed, its line break included. The next size is 0, which ends the body.
  std::string out;
  while (true) {
    auto eol = body.find("\r\n");
    if (eol == std::string_view::npos) return std::nullopt;
    std::size_t size = 0;
    // Chunk sizes are hexadecimal, so "1a" means 26. Parsing stops at the first character that is
    // no digit, so an extension after ";" is ignored.
    auto [p, ec] = std::from_chars(body.data(), body.data() + eol, size, 16);
    if (ec != std::errc()) return std::nullopt;
    body.remove_prefix(eol + 2);
    // The chunk of size 0 is the regular end, and trailer lines behind it are not looked at. Input
    // that runs out earlier gives nothing instead of a partial body.
    if (size == 0) return out;
    if (body.size() < size + 2) return std::nullopt;
    out.append(body.substr(0, size));
    body.remove_prefix(size + 2);
  }
}

// "http://host[:port]/path" -> host, port, path.
bool split_url(const std::string& url, std::string& host, std::string& port, std::string& path) {
  std::string_view rest = std::string_view(url).substr(std::strlen("http://"));
  auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  auto colon = authority.rfind(':');
  host = std::string(authority.substr(0, colon));
  port = colon == std::string_view::npos ? "80" : std::string(authority.substr(colon + 1));
  return !host.empty();
}

// Returns the raw answer, head and body together. A failure sets error, but bytes received before
// a failing recv are still returned, so the caller has to look at both.
std::string get(const std::string& host, const std::string& port, const std::string& path,
                std::string& error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &list) != 0) {
    error = "cannot resolve " + host;
    return {};
  }
  int fd = -1;
  // The addresses are tried in the resolver's order until one connects. A descriptor that failed
  // to connect is closed and set back to -1, which keeps the loop going.
  for (addrinfo* a = list; a != nullptr && fd < 0; a = a->ai_next) {
    fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
      ::close(fd);
      fd = -1;
    }
  }
  ::freeaddrinfo(list);
  if (fd < 0) {
    error = "cannot connect to " + host + ":" + port;
    return {};
  }
  timeval tv{10, 0};  // a stuck server must not hold the simulator's shutdown forever
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  // "Connection: close" makes the server end the connection after its answer. The receive loop
  // depends on this, since it reads to the end of the stream and does not look at lengths.
  std::string request = fmt::format(
      "GET {} HTTP/1.1\r\nHost: {}:{}\r\nConnection: close\r\nUser-Agent: "
      "quarvel-fake-switch\r\n\r\n",
      path, host, port);
  std::string response;
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
      static_cast<ssize_t>(request.size())) {
    char buf[16384];
    ssize_t n;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) response.append(buf, static_cast<size_t>(n));
    if (n < 0) error = std::strerror(errno);
  } else {
    error = std::strerror(errno);
  }
  ::close(fd);
  return response;
}

}  // namespace

FetchOutcome fetch_firmware(const std::string& url) {
  FetchOutcome out;
  out.fetch.url = url;
  std::string host, port, path;
  if (!split_url(url, host, port, path)) {
    out.fetch.error = "bad address";
    out.output = "% Download failed: bad address\n";
    return out;
  }
  // The error goes straight into the result, but it counts only when no status can be read below.
  std::string response = get(host, port, path, out.fetch.error);
  auto head_end = response.find("\r\n\r\n");
  int status = 0;
  // In "HTTP/1.1 200 OK" the three digits stand at offsets 9 to 11. The size check keeps that
  // range inside the response, and status stays 0 when the head is incomplete or the digits do not
  // parse.
  if (head_end != std::string::npos && response.starts_with("HTTP/1.") && response.size() > 12) {
    std::from_chars(response.data() + 9, response.data() + 12, status);
  }
  if (status == 0) {
    if (out.fetch.error.empty()) out.fetch.error = "no HTTP answer";
    out.output = "% Download failed: " + out.fetch.error + "\n";
    return out;
  }
  // A status was read, so it now tells the outcome, and an error from get, such as a timeout after
  // the head came in, is dropped.
  out.fetch.error.clear();
  out.fetch.status = status;
  std::string_view head(response.data(), head_end);
  std::string body = response.substr(head_end + 4);
  // The transfer encoding is looked at first because HTTP lets it override a content length. A
  // malformed chunked body becomes an empty one.
  auto encoding = header(head, "transfer-encoding");
  if (encoding && text::iequals(*encoding, "chunked")) {
    body = unchunk(body).value_or(std::string());
  } else if (auto length = header(head, "content-length")) {
    std::size_t n = 0;
    std::from_chars(length->data(), length->data() + length->size(), n);
    // The length can only shorten the body. One that arrived shorter than announced keeps its real
    // size.
    if (n < body.size()) body.resize(n);
  }
  // Redirects are not followed. With any status but 200 the size and the digest stay unset, and
  // only the status and the message are filled in.
  if (status != 200) {
    out.output = fmt::format("% Download failed: HTTP {}\n", status);
    return out;
  }
  out.fetch.size = body.size();
  // The size and the digest describe the body after the chunks are joined, not the bytes on the
  // wire.
  out.fetch.sha256 = sha_hex(body, 256);
  out.output = fmt::format(
      "Downloading image ({} bytes)\nVerifying image\nWriting flash\nUpgrade complete\n",
      body.size());
  return out;
}

}  // namespace quarvel::fake_switch
