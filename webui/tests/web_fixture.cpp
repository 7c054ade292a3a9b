/*
 * Sends single HTTP or HTTPS requests over fresh sockets and runs the real program as a child
 * process for tests. A request is built as text, sent, read until the connection ends and then
 * parsed into a reply. For the child, launch writes the settings and start forks; listening then
 * polls the process, its output and its log to tell success from a taken port. A taken port leads
 * to another launch on a different one, and pid_ is -1 whenever no child is left to stop.
 */
#include "web_fixture.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "boot_fixture.hpp"
#include "build_paths.h"

namespace quarvel::webui::test {

namespace fs = std::filesystem;

namespace {

// Header names match in any letter case. The casts are needed because tolower is undefined for
// negative char values.
bool iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// Returns a descriptor the caller must close, or -1. The host has to be a dotted IPv4 address,
// since inet_pton resolves no names.
int connect_to(const std::string& host, std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
  // A read that stays silent for 30 seconds fails, so a stuck server cannot hang the test for
  // good.
  timeval tv{30, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string raw_request(const HttpCall& call) {
  std::string raw = call.method + " " + call.target + " HTTP/1.1\r\n";
  bool has_host = false;
  for (const auto& [n, v] : call.headers) has_host = has_host || iequal(n, "Host");
  // A Host header given by the test replaces the default one, so odd values can be sent while the
  // connection still goes to call.host.
  if (!has_host) raw += "Host: " + call.host + "\r\n";
  for (const auto& [n, v] : call.headers) raw += n + ": " + v + "\r\n";
  // A POST with an empty body still states a length of 0; a GET without a body sends no length at
  // all.
  if (!call.body.empty() || call.method == "POST") {
    raw += "Content-Length: " + std::to_string(call.body.size()) + "\r\n";
  }
  // The read loops in http take the end of the connection as the end of the answer, so the server
  // must be asked to close it.
  raw += "Connection: close\r\n\r\n";
  raw += call.body;
  return raw;
}

}  // namespace

std::optional<std::string> HttpReply::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (iequal(n, name)) return v;
  }
  return std::nullopt;
}

std::vector<std::string> HttpReply::headers_named(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& [n, v] : headers) {
    if (iequal(n, name)) out.push_back(v);
  }
  return out;
}

HttpReply parse_reply(const std::string& raw) {
  HttpReply r;
  std::size_t at = 0;
  // Interim answers (100 Continue) come first.
  while (true) {
    const auto end = raw.find("\r\n\r\n", at);
    // A head that never completes ends the parse with what is known so far: status 0 for empty
    // input, or 100 if only the interim answer arrived.
    if (end == std::string::npos) return r;
    std::istringstream head(raw.substr(at, end - at));
    std::string line;
    std::getline(head, line);
    // In "HTTP/1.1 200 OK" the version and its space take 9 characters, so the three from offset 9
    // are "200".
    r.status = std::stoi(line.substr(9, 3));
    r.headers.clear();
    while (std::getline(head, line)) {
      // getline splits at the line feed and leaves the carriage return, except on the last header,
      // whose line ending was cut off with the blank line.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      r.headers.emplace_back(line.substr(0, colon), value);
    }
    at = end + 4;
    if (r.status >= 200) break;
  }
  r.body = raw.substr(at);
  // The length can only shorten the body: 4 bytes received under a length of 10 stay 4, so a
  // truncated answer remains visible to the test.
  if (auto length = r.header("Content-Length")) {
    r.body.resize(std::min<std::size_t>(r.body.size(), std::stoul(*length)));
  }
  return r;
}

// Only a failed connect is reported here by throwing; a later send or read error just ends its
// loop, and whatever arrived is parsed.
HttpReply http(std::uint16_t port, const HttpCall& call) {
  const int fd = connect_to(call.host, port);
  if (fd < 0) throw std::runtime_error("cannot connect to port " + std::to_string(port));
  const std::string request = raw_request(call);
  std::string raw;
  char buf[16384];
  if (!call.tls) {
    std::size_t sent = 0;
    while (sent < request.size()) {
      // send may take only part of the request, hence the loop. MSG_NOSIGNAL turns a closed peer
      // into an error return instead of a SIGPIPE that would kill the test.
      const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    while (true) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      raw.append(buf, static_cast<std::size_t>(n));
    }
  } else {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(ctx);
    // SSL_set_fd does not pass on ownership of the descriptor, so the close below serves both
    // branches.
    SSL_set_fd(ssl, fd);
    // A failed handshake leaves raw empty, which the caller sees as status 0.
    if (SSL_connect(ssl) == 1) {
      SSL_write(ssl, request.data(), static_cast<int>(request.size()));
      while (true) {
        const int n = SSL_read(ssl, buf, sizeof buf);
        if (n <= 0) break;
        raw.append(buf, static_cast<std::size_t>(n));
      }
    }
    SSL_free(ssl);
    SSL_CTX_free(ctx);
  }
  ::close(fd);
  return parse_reply(raw);
}

// Binding before connecting fixes the source address, so the server can be made to see different
// loopback clients. The local port stays 0 and is picked by the system.
int connect_loopback(std::uint16_t port, const char* source) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &local.sin_addr);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
      ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int listen_loopback(std::uint16_t& port, int backlog) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  // The bind was to port 0, so the number chosen has to be read back from the socket. The caller
  // closes the descriptor.
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  ::listen(fd, backlog);
  return fd;
}

bool accepts(const std::string& host, std::uint16_t port) {
  const int fd = connect_to(host, port);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::string login_cookie(std::uint16_t port) {
  const auto reply = http(port, {.method = "POST",
                                 .target = "/login",
                                 .headers = {{"Content-Type", "application/x-www-form-urlencoded"}},
                                 .body = "username=admin&password=admin"});
  // An answer without Set-Cookie gives an empty string, not an exception.
  return cookie_pair(reply.header("Set-Cookie").value_or(""));
}

std::string cookie_pair(const std::string& set_cookie) {
  // "sid=abc; Path=/" gives "sid=abc"; without a semicolon find returns npos and the whole value
  // is kept.
  return set_cookie.substr(0, set_cookie.find(';'));
}

void prepare_board(const testing::TempRoot& root, bool boot_applied) {
  (void)testing::set_up(root, "ZP8-14-600-AC");
  if (boot_applied) root.write_file("/tmp/boot-applied", "");
  const fs::path www = fs::path(QUARVEL_TEST_DATA).parent_path().parent_path() / "www";
  fs::create_directories(root.path("/opt/quarvel/web"));
  fs::copy(www, root.path("/opt/quarvel/web"),
           fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

namespace {

// Searched for in both the program's output and the switch log, so it must match their wording
// exactly.
constexpr std::string_view kTaken = "Address already in use";

}  // namespace

// The root is kept as a pointer and must outlive this object. Without settings_.wait the callback
// reports success right after launch, and a taken port is noticed only in wait_listening.
ServerProcess::ServerProcess(const testing::TempRoot& root, WebSettings settings)
    : root_(&root), settings_(std::move(settings)), out_path_(root.path("/var/log/webui.out")) {
  if (settings_.wait) {
    wait_listening();
    return;
  }
  (void)testing::start_on_free_port([&](std::uint16_t port) {
    launch(port);
    return true;
  });
}

ServerProcess::ServerProcess(const testing::TempRoot& root, std::uint16_t wait_port,
                             unsigned descriptor_limit)
    : root_(&root), out_path_(root.path("/var/log/webui.out")), http_port_(wait_port) {
  start(descriptor_limit);
  // When listening returns false the child has already been reaped, so throwing here leaves no
  // process behind even though the destructor does not run.
  if (wait_port != 0 && !listening()) {
    throw std::runtime_error("the web server found its port taken: " + output());
  }
}

void ServerProcess::launch(std::uint16_t port) {
  http_port_ = port;
  // HTTPS takes the next number, for example 8081 beside 8080; 0 means it is off.
  https_port_ = settings_.https ? static_cast<std::uint16_t>(port + 1) : 0;
  std::string text = "http_port=" + std::to_string(http_port_) + "\n";
  if (settings_.https) text += "https_port=" + std::to_string(https_port_) + "\n";
  root_->write_file("/tmp/quarvel-webui-config", text + settings_.extra);
  start(settings_.descriptor_limit);
}

void ServerProcess::wait_listening() {
  // A child already started is checked first; if it lost its port, listening has stopped it and
  // the loop below launches anew.
  if (pid_ > 0 && listening()) return;
  if (!testing::start_on_free_port([&](std::uint16_t port) {
        launch(port);
        return listening();
      })) {
    throw std::runtime_error("every port tried was taken: " + output());
  }
}

void ServerProcess::start(unsigned descriptor_limit) {
  // Both sizes must be taken before the fork. Output is appended across starts, so with 120 bytes
  // from an earlier attempt the search begins at 120 and skips its old "taken" message.
  output_before_ = output().size();
  log_before_ = root_->switch_log_entries().size();
  pid_ = ::fork();
  if (pid_ == 0) {
    if (descriptor_limit > 0) {
      rlimit limit{};
      ::getrlimit(RLIMIT_NOFILE, &limit);
      // Only the soft limit changes, and it carries over through exec; the test process keeps its
      // own.
      limit.rlim_cur = descriptor_limit;
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    const int fd = ::open(out_path_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::execl(QUARVEL_PROGRAM, QUARVEL_PROGRAM, static_cast<char*>(nullptr));
    ::_exit(127);
  }
}

bool ServerProcess::listening() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (true) {
    const std::string out = output();
    // "HTTP listener on <address>:<port> not started: Address already in use"
    const bool http_taken = out.find(kTaken, std::min(output_before_, out.size())) != out.npos;
    int status = 0;
    // WNOHANG returns 0 while the child runs. Once it is reaped, pid_ is cleared so that stop
    // cannot signal a reused process number.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      if (http_taken) return false;
      throw std::runtime_error("the web server exited: " + out);
    }
    // The program can outlive its failed listener, so it is stopped before another port is tried.
    if (http_taken) {
      stop();
      return false;
    }
    if (testing::bound_by(pid_, http_port_)) {
      if (!settings_.https) return true;
      // The HTTPS listener is bound (or has failed) before the HTTP one.
      const auto log = root_->switch_log_entries();
      // Starts at the entries added since this launch: with 3 before and 5 now, the last two are
      // checked. The min keeps the start within a log that has become shorter.
      for (auto entry = log.begin() + static_cast<long>(std::min(log_before_, log.size()));
           entry != log.end(); ++entry) {
        if (entry->ends_with(std::string("HTTPS serve loop exited: ") + std::string(kTaken))) {
          stop();
          return false;
        }
      }
      return true;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("the web server did not listen: " + out);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int ServerProcess::wait_exit() {
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  // Death by a signal is reported as a shell does: SIGTERM, 15, gives 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A file not yet created reads as an empty string, which lets start measure it before the first
// launch.
std::string ServerProcess::output() const {
  std::ifstream in(out_path_);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Does nothing without a child, so repeated calls are harmless. Waiting after the signal ensures
// the old process has gone before a new launch.
void ServerProcess::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

ServerProcess::~ServerProcess() { stop(); }

}  // namespace quarvel::webui::test
