// The only translation unit of the server that includes Boost.Asio and Beast (with
// transport/proxy.cpp): listeners, connections, the blocking pool and config_lock.

#include "transport/server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cstdio>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/platform.hpp"
#include "server/services.hpp"

namespace quarvel::webui {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kHeaderLimit = 16 * 1024;
// From the end of the last answer (or the connection's start) to the end of the next
// request's head: a client that trickles its head is cut here.
constexpr auto kHeaderTimeout = std::chrono::seconds(15);
constexpr auto kIoTimeout = std::chrono::seconds(60);
// Exchanges at least this large give their heap pages back when done (a configuration
// document of a full VLAN table is about 1 MB).
constexpr std::uint64_t kLargeExchange = 256 * 1024;
constexpr auto kHandshakeTimeout = std::chrono::seconds(15);
constexpr unsigned kBlockingThreads = 16;
// The web terminal's requests wait on a program outside the system: they get threads of
// their own, so an upstream that never answers holds none of the handlers' threads.
constexpr unsigned kTerminalThreads = 4;
// Open connections per peer address; more are closed at once, so one address cannot
// take every descriptor.
constexpr int kConnectionsPerAddress = 32;
// Descriptors kept back from connections for files, the database, ICLI sessions and
// children's pipes.
constexpr rlim_t kReservedDescriptors = 128;
// Request bodies buffered whole above this size need one of the few large-body permits
// (the rest are answered 503 before their body is read).
constexpr std::uint64_t kSmallBody = 1'000'000;
constexpr int kLargeBodies = 2;
constexpr const char* kTls12Suites =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-ECDSA-CHACHA20-POLY1305:"
    "ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384:ECDHE-RSA-CHACHA20-POLY1305";

// One permit, handed to waiters in arrival order, waited for without holding a thread.
class AsyncLock {
 public:
  awaitable<void> acquire() {
    co_await asio::async_initiate<const asio::use_awaitable_t<>, void()>(
        [this](auto handler) {
          auto ex = asio::get_associated_executor(handler);
          std::unique_lock lock(mutex_);
          if (!held_) {
            held_ = true;
            lock.unlock();
            asio::post(ex, std::move(handler));
            return;
          }
          waiters_.emplace_back(
              [handler = std::move(handler), ex]() mutable { asio::post(ex, std::move(handler)); });
        },
        use_awaitable);
  }

  void release() {
    std::unique_lock lock(mutex_);
    if (waiters_.empty()) {
      held_ = false;
      return;
    }
    auto next = std::move(waiters_.front());
    waiters_.pop_front();
    lock.unlock();
    next();  // the permit passes straight to the next waiter
  }

  std::size_t waiting() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
  }

 private:
  mutable std::mutex mutex_;
  bool held_ = false;
  std::deque<std::move_only_function<void()>> waiters_;
};

// Runs `f` on the blocking pool; the coroutine waits without holding a worker. (Named
// locals rather than temporaries around co_await: GCC 12 destroys some of those twice.)
template <class T>
awaitable<T> on_pool(asio::thread_pool& pool, std::move_only_function<T()> f) {
  auto initiate = [&pool](auto handler, std::move_only_function<T()> fn) {
    auto guard = asio::make_work_guard(asio::get_associated_executor(handler));
    asio::post(pool, [handler = std::move(handler), fn = std::move(fn),
                      guard = std::move(guard)]() mutable {
      T result = fn();
      auto ex = guard.get_executor();
      asio::post(ex, [handler = std::move(handler), result = std::move(result)]() mutable {
        std::move(handler)(std::move(result));
      });
    });
  };
  T result = co_await asio::async_initiate<const asio::use_awaitable_t<>, void(T)>(
      initiate, use_awaitable, std::move(f));
  co_return result;
}

std::string status_line(int status) {
  const auto reason = http::obsolete_reason(http::int_to_status(static_cast<unsigned>(status)));
  return fmt::format("HTTP/1.1 {} {}\r\n", status, std::string_view(reason.data(), reason.size()));
}

bool has_no_body(int status) { return status < 200 || status == 204 || status == 304; }

// The head of a response: status line, the handler's fields, Content-Length, Connection.
std::string response_head(const Response& r, std::uint64_t length, bool keep_alive) {
  std::string head = status_line(r.status);
  for (const auto& [name, value] : r.headers.fields()) {
    if (beast::iequals(name, "Content-Length") || beast::iequals(name, "Connection") ||
        beast::iequals(name, "Transfer-Encoding")) {
      continue;
    }
    head += name;
    head += ": ";
    head += value;
    head += "\r\n";
  }
  if (!has_no_body(r.status)) head += fmt::format("Content-Length: {}\r\n", length);
  if (!keep_alive) head += "Connection: close\r\n";
  head += "\r\n";
  return head;
}

struct ConnectionInfo {
  std::string peer_address;
  std::uint16_t peer_port = 0;
  std::uint16_t local_port = 0;
  bool tls = false;
};

// The open connections, counted per peer address and in all.
class ConnectionCount {
 public:
  explicit ConnectionCount(std::size_t total_limit) : total_limit_(total_limit) {}

  // A slot for a new connection from `address`; false when its address or the server
  // is at the limit.
  bool take(const std::string& address) {
    std::lock_guard lock(mutex_);
    auto& n = per_address_[address];
    if (n >= kConnectionsPerAddress || total_ >= total_limit_) {
      if (n == 0) per_address_.erase(address);
      return false;
    }
    ++n;
    ++total_;
    return true;
  }
  void give_back(const std::string& address) {
    std::lock_guard lock(mutex_);
    auto it = per_address_.find(address);
    if (it != per_address_.end() && --it->second == 0) per_address_.erase(it);
    --total_;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, int> per_address_;
  std::size_t total_ = 0;
  std::size_t total_limit_;
};

// Connections the descriptor limit leaves room for.
std::size_t connection_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 4096;
  if (limit.rlim_cur < kReservedDescriptors + 16) return 16;
  return std::min<rlim_t>(limit.rlim_cur - kReservedDescriptors, 65536);
}

// Holds one of `count` permits while it lives; empty when none was free.
class Permit {
 public:
  Permit() = default;
  static Permit try_take(std::atomic<int>& in_use, int count) {
    int n = in_use.load();
    while (n < count) {
      if (in_use.compare_exchange_weak(n, n + 1)) return Permit(&in_use);
    }
    return Permit();
  }
  Permit(Permit&& o) noexcept : in_use_(std::exchange(o.in_use_, nullptr)) {}
  Permit& operator=(Permit&& o) noexcept {
    std::swap(in_use_, o.in_use_);
    return *this;
  }
  ~Permit() {
    if (in_use_) --*in_use_;
  }
  explicit operator bool() const { return in_use_ != nullptr; }

 private:
  explicit Permit(std::atomic<int>* in_use) : in_use_(in_use) {}
  std::atomic<int>* in_use_ = nullptr;
};

Response server_busy() {
  return Response::json_text(
      R"({"error":"The server is receiving other large requests; try again shortly","result":"Error"})",
      503);
}

}  // namespace

struct WebServer::Impl {
  explicit Impl(std::shared_ptr<const Application> a, unsigned w)
      : app(std::move(a)), workers(std::max(1u, w)) {
    for (unsigned i = 0; i < workers; ++i) {
      contexts.push_back(std::make_unique<asio::io_context>(1));
      guards.push_back(asio::make_work_guard(*contexts.back()));
    }
  }

  // The next worker's runtime, for a new connection.
  asio::io_context& next_context() { return *contexts[next++ % contexts.size()]; }
  // A listener ended: when none is left, the workers end once their connections have.
  void listener_ended() {
    if (stopping) return;  // the runtimes are being taken down
    if (--listening == 0) {
      for (auto& g : guards) asio::post(g.get_executor(), [&g] { g.reset(); });
    }
  }

  std::shared_ptr<const Application> app;
  unsigned workers;
  // Before the runtimes: listeners that end while those are destroyed still read them.
  std::atomic<bool> stopping{false};
  std::atomic<int> listening{0};
  // One single-threaded runtime per worker: a connection lives on one of them, and no
  // worker waits for another's lock.
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
  std::atomic<unsigned> next{0};
  // Destroyed before the lock and the runtime: its last tasks still use both.
  AsyncLock config_lock;
  asio::thread_pool pool{kBlockingThreads};
  asio::thread_pool terminal_pool{kTerminalThreads};
  ConnectionCount connections{connection_limit()};
  std::atomic<int> large_bodies{0};
  std::vector<std::thread> threads;
  std::atomic<std::uint16_t> bound_http{0}, bound_https{0};
  std::optional<asio::ssl::context> tls;
  std::mutex acceptors_mutex;
  std::vector<std::shared_ptr<tcp::acceptor>> acceptors;

  awaitable<std::optional<Response>> execute(Reply reply);
  template <class Stream>
  awaitable<void> serve_connection(Stream& stream, ConnectionInfo info);
  awaitable<void> plain_connection(tcp::socket socket, ConnectionInfo info);
  awaitable<void> tls_connection(tcp::socket socket, ConnectionInfo info);
  awaitable<void> listen(std::shared_ptr<tcp::acceptor> acceptor, bool tls);
};

awaitable<std::optional<Response>> WebServer::Impl::execute(Reply reply) {
  if (reply.ready()) co_return std::move(reply.response());
  auto task = std::make_shared<BlockingTask>(std::move(reply.task()));
  if (task->before_lock) {
    std::move_only_function<std::optional<std::optional<Response>>()> first_step = [task] {
      return run_before_lock(task->name, task->before_lock);
    };
    std::optional<std::optional<Response>> first =
        co_await on_pool<std::optional<std::optional<Response>>>(pool, std::move(first_step));
    if (!first) co_return std::nullopt;
    if (*first) co_return std::move(**first);
  }
  const bool locked = task->locked;
  if (locked) co_await config_lock.acquire();
  Impl* self = this;
  // The permit goes back when the work has ended, whether or not the client is still
  // there to take the answer.
  std::move_only_function<std::optional<Response>()> step = [task, self, locked] {
    auto result = run_blocking_work(task->name, task->work);
    if (locked) self->config_lock.release();
    if (task->give_back_heap) malloc_trim(0);
    return result;
  };
  asio::thread_pool& runner = task->pool == TaskPool::terminal ? terminal_pool : pool;
  std::optional<Response> result =
      co_await on_pool<std::optional<Response>>(runner, std::move(step));
  co_return result;
}

template <class Stream>
awaitable<void> WebServer::Impl::serve_connection(Stream& stream, ConnectionInfo info) {
  beast::flat_buffer buffer;
  auto& socket_layer = beast::get_lowest_layer(stream);
  for (;;) {
    http::request_parser<http::empty_body> head_parser;
    head_parser.header_limit(kHeaderLimit);
    head_parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    socket_layer.expires_after(kHeaderTimeout);
    auto [read_error, read_bytes] =
        co_await http::async_read_header(stream, buffer, head_parser, kTuple);
    if (read_error) {
      if (read_error != http::error::end_of_stream && read_error != asio::error::eof &&
          read_error != beast::error::timeout && read_error != asio::error::connection_reset &&
          read_error != asio::error::operation_aborted && buffer.size() > 0) {
        const std::string bad =
            "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        co_await asio::async_write(stream, asio::buffer(bad), kTuple);
      }
      co_return;
    }
    const auto& h = head_parser.get();
    Request request;
    request.method = std::string(h.method_string());
    request.target = std::string(h.target());
    const auto q = request.target.find('?');
    request.path = request.target.substr(0, q);
    if (q != std::string::npos) request.query = request.target.substr(q + 1);
    for (const auto& field : h) {
      request.headers.add(std::string(field.name_string()), std::string(field.value()));
    }
    request.peer_address = info.peer_address;
    request.peer_port = info.peer_port;
    request.local_port = info.local_port;
    request.tls = info.tls;
    bool keep_alive = h.keep_alive();
    const bool is_head = request.method == "HEAD";
    const bool body_pending = !head_parser.is_done();
    const auto declared = head_parser.content_length();

    std::optional<Response> response;
    Permit large_body;  // held until the answer is made: the body lives that long
    Admission admission = admit(*app, request);
    const Route* route = admission.route;
    if (admission.answer) {
      response = std::move(admission.answer);
      if (body_pending) keep_alive = false;
    } else {
      const bool expects_continue = beast::iequals(h[http::field::expect], "100-continue");
      const std::uint64_t limit = route->body_limit;
      const bool over_limit = declared && *declared > limit;
      auto send_continue = [&]() -> awaitable<bool> {
        if (!expects_continue || !body_pending || over_limit) co_return true;
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        socket_layer.expires_after(kIoTimeout);
        auto [ec, n] = co_await asio::async_write(stream, asio::buffer(kContinue), kTuple);
        co_return !ec;
      };
      std::optional<Reply> reply;
      try {
        if (route->stream) {
          auto opened = route->stream(request);
          if (!opened) {
            response = std::move(opened.error());
            if (body_pending) keep_alive = false;
          } else if (over_limit) {
            response = (*opened)->abandon(BodySink::Cut::too_large);
            keep_alive = false;
          } else {
            if (!co_await send_continue()) co_return;
            auto sink = std::move(*opened);
            http::request_parser<http::buffer_body> body_parser(std::move(head_parser));
            body_parser.body_limit(std::numeric_limits<std::uint64_t>::max());
            std::vector<char> piece(64 * 1024);
            std::uint64_t total = 0;
            std::optional<BodySink::Cut> cut;
            while (!body_parser.is_done()) {
              body_parser.get().body().data = piece.data();
              body_parser.get().body().size = piece.size();
              socket_layer.expires_after(kIoTimeout);
              auto [ec, n] = co_await http::async_read(stream, buffer, body_parser, kTuple);
              if (ec == http::error::need_buffer) ec = {};
              const std::size_t got = piece.size() - body_parser.get().body().size;
              if (ec) {
                cut = (ec == beast::error::timeout || ec == asio::error::eof ||
                       ec == http::error::partial_message || ec == asio::error::connection_reset)
                          ? BodySink::Cut::client_gone
                          : BodySink::Cut::malformed;
                break;
              }
              total += got;
              if (total > limit) {
                cut = BodySink::Cut::too_large;
                break;
              }
              if (got > 0) {
                if (auto refusal = sink->write(std::string_view(piece.data(), got))) {
                  response = std::move(refusal);
                  keep_alive = false;
                  break;
                }
              }
            }
            if (cut) {
              Response answer = sink->abandon(*cut);
              if (*cut == BodySink::Cut::client_gone) co_return;
              response = std::move(answer);
              keep_alive = false;
            } else if (!response) {
              reply.emplace(sink->finish());
            }
          }
        } else {
          // A large body is held whole only with a permit; without one a body of
          // unknown length may grow to the small size only.
          std::uint64_t read_limit = limit;
          if (body_pending && !over_limit && (!declared || *declared > kSmallBody) &&
              limit > kSmallBody) {
            large_body = Permit::try_take(large_bodies, kLargeBodies);
            if (!large_body) read_limit = kSmallBody;
          }
          if (over_limit) {
            request.body_state = BodyState::too_large;
            keep_alive = false;
          } else if (body_pending && declared && *declared > read_limit) {
            response = server_busy();
            keep_alive = false;
          } else if (body_pending) {
            if (!co_await send_continue()) co_return;
            http::request_parser<http::string_body> body_parser(std::move(head_parser));
            body_parser.body_limit(read_limit);
            socket_layer.expires_after(kIoTimeout);
            auto [ec, n] = co_await http::async_read(stream, buffer, body_parser, kTuple);
            if (ec == http::error::body_limit && read_limit < limit) {
              response = server_busy();
              keep_alive = false;
            } else if (ec == http::error::body_limit) {
              request.body_state = BodyState::too_large;
              keep_alive = false;
            } else if (ec) {
              co_return;
            } else {
              request.body = std::move(body_parser.get().body());
            }
          }
          if (!response) reply.emplace(route->handler(request));
        }
      } catch (const std::exception& e) {
        std::fputs(
            fmt::format("request {} {} abandoned: {}\n", request.method, request.path, e.what())
                .c_str(),
            stderr);
        co_return;
      }
      if (reply) {
        response = co_await execute(std::move(*reply));
        if (!response) co_return;  // abandoned: no answer, connection closed
      }
    }

    Response& r = *response;
    finish_response(request, admission, r);
    socket_layer.expires_after(kIoTimeout);
    if (r.file && !is_head && !has_no_body(r.status)) {
      platform::UniqueFd fd(::open(r.file->path.c_str(), O_RDONLY | O_CLOEXEC));
      if (fd.get() < 0) co_return;
      const std::string head = response_head(r, r.file->length, keep_alive);
      std::vector<char> chunk(std::min<std::uint64_t>(r.file->length, 64 * 1024));
      std::uint64_t offset = r.file->offset;
      std::uint64_t remaining = r.file->length;
      bool head_sent = false;
      // A small file goes out with its head in one write.
      while (remaining > 0 || !head_sent) {
        std::size_t n = 0;
        if (remaining > 0) {
          const ssize_t got =
              ::pread(fd.get(), chunk.data(), std::min<std::uint64_t>(chunk.size(), remaining),
                      static_cast<off_t>(offset));
          if (got <= 0) co_return;  // the file shrank: the client sees a short body
          n = static_cast<std::size_t>(got);
        }
        std::array<asio::const_buffer, 2> buffers{
            head_sent ? asio::const_buffer() : asio::buffer(head), asio::buffer(chunk.data(), n)};
        socket_layer.expires_after(kIoTimeout);
        auto [ec, written] = co_await asio::async_write(stream, buffers, kTuple);
        if (ec) co_return;
        head_sent = true;
        offset += n;
        remaining -= n;
      }
    } else {
      const std::string_view body = r.held ? r.held->bytes : std::string_view(r.body);
      const std::uint64_t length = r.file ? r.file->length : body.size();
      const std::string head = response_head(r, length, keep_alive);
      std::array<asio::const_buffer, 2> buffers{
          asio::buffer(head),
          (is_head || has_no_body(r.status) || r.file) ? asio::const_buffer() : asio::buffer(body)};
      auto [ec, written] = co_await asio::async_write(stream, buffers, kTuple);
      if (ec) co_return;
    }
    // A large body in or out leaves its pages in the heap: they go back to the system.
    if (declared.value_or(0) >= kLargeExchange || r.body.size() >= kLargeExchange) {
      response.reset();
      malloc_trim(0);
    }
    if (!keep_alive) co_return;
  }
}

namespace {

// Gives the connection's slot back when the connection ends.
struct SlotReturn {
  ConnectionCount* count;
  std::string address;
  ~SlotReturn() { count->give_back(address); }
};

// The next connection on the listener, opened close-on-exec (a child started meanwhile
// must not keep it); -1 with `error` set when none could be taken.
int accept_connection(tcp::acceptor& acceptor, sockaddr_in& peer, int& error) {
  socklen_t length = sizeof peer;
  const int fd = ::accept4(acceptor.native_handle(), reinterpret_cast<sockaddr*>(&peer), &length,
                           SOCK_CLOEXEC | SOCK_NONBLOCK);
  error = fd < 0 ? errno : 0;
  return fd;
}

}  // namespace

awaitable<void> WebServer::Impl::plain_connection(tcp::socket socket, ConnectionInfo info) {
  SlotReturn slot{&connections, info.peer_address};
  boost::system::error_code ec;
  beast::tcp_stream stream(std::move(socket));
  co_await serve_connection(stream, info);
  stream.socket().shutdown(tcp::socket::shutdown_send, ec);
}

awaitable<void> WebServer::Impl::tls_connection(tcp::socket socket, ConnectionInfo info) {
  SlotReturn slot{&connections, info.peer_address};
  beast::ssl_stream<beast::tcp_stream> stream(std::move(socket), *tls);
  beast::get_lowest_layer(stream).expires_after(kHandshakeTimeout);
  auto [handshake_error] = co_await stream.async_handshake(asio::ssl::stream_base::server, kTuple);
  if (handshake_error) co_return;
  co_await serve_connection(stream, info);
  beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(5));
  co_await stream.async_shutdown(kTuple);
}

awaitable<void> WebServer::Impl::listen(std::shared_ptr<tcp::acceptor> acceptor, bool use_tls) {
  struct Ended {
    Impl* impl;
    ~Ended() { impl->listener_ended(); }
  } ended{this};
  const std::uint16_t local_port = acceptor->local_endpoint().port();
  for (;;) {
    auto [wait_error] = co_await acceptor->async_wait(tcp::acceptor::wait_read, kTuple);
    if (wait_error == asio::error::operation_aborted || !acceptor->is_open()) co_return;
    if (wait_error) {
      asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::seconds(1));
      co_await pause.async_wait(kTuple);
      continue;
    }
    sockaddr_in peer{};
    int error = 0;
    const int fd = accept_connection(*acceptor, peer, error);
    if (fd < 0) {
      // Errors of one connection pass; others (out of descriptors, ...) pause a second.
      if (error != EAGAIN && error != EWOULDBLOCK && error != ECONNABORTED && error != EINTR &&
          error != EPROTO && error != EPERM) {
        asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::seconds(1));
        co_await pause.async_wait(kTuple);
      }
      continue;
    }
    platform::UniqueFd owned(fd);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    ConnectionInfo info{.peer_address = text,
                        .peer_port = ntohs(peer.sin_port),
                        .local_port = local_port,
                        .tls = use_tls};
    if (!connections.take(info.peer_address)) continue;  // closed at once
    asio::io_context& target = next_context();
    tcp::socket socket(target);
    boost::system::error_code ec;
    socket.assign(tcp::v4(), owned.release(), ec);
    if (ec) {
      connections.give_back(info.peer_address);
      continue;
    }
    socket.set_option(tcp::no_delay(true), ec);
    if (use_tls) {
      asio::co_spawn(target, tls_connection(std::move(socket), std::move(info)), asio::detached);
    } else {
      asio::co_spawn(target, plain_connection(std::move(socket), std::move(info)), asio::detached);
    }
  }
}

WebServer::WebServer(std::shared_ptr<const Application> app, unsigned workers)
    : impl_(std::make_shared<Impl>(std::move(app), workers)) {}

WebServer::~WebServer() {
  stop();
  wait();
}

namespace {

std::shared_ptr<tcp::acceptor> bind_acceptor(asio::io_context& ioc, const std::string& address,
                                             std::uint16_t port, boost::system::error_code& ec) {
  auto acceptor = std::make_shared<tcp::acceptor>(ioc);
  const auto addr = asio::ip::make_address_v4(address, ec);
  if (ec) return nullptr;
  const tcp::endpoint endpoint(addr, port);
  // Close-on-exec from the start: a child that outlives this process must not hold the
  // port, or the next start of the server cannot bind it.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    ec.assign(errno, boost::system::system_category());
    return nullptr;
  }
  acceptor->assign(endpoint.protocol(), fd, ec);
  if (ec) ::close(fd);
  if (!ec) acceptor->non_blocking(true, ec);
  if (!ec) acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor->bind(endpoint, ec);
  if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return nullptr;
  return acceptor;
}

}  // namespace

void WebServer::start(const ListenPlan& plan) {
  Impl& impl = *impl_;
  if (plan.https_port) {
    asio::ssl::context ctx(asio::ssl::context::tls_server);
    boost::system::error_code ec;
    ctx.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                        asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                        asio::ssl::context::no_tlsv1_1,
                    ec);
    // TLS 1.2 with AEAD suites only (TLS 1.3 has no others).
    if (!ec && SSL_CTX_set_cipher_list(ctx.native_handle(), kTls12Suites) != 1) {
      ec = asio::error::invalid_argument;
    }
    if (!ec) ctx.use_certificate_chain_file(platform::path("/switch/webserver.crt"), ec);
    if (!ec)
      ctx.use_private_key_file(platform::path("/switch/webserver.key"), asio::ssl::context::pem,
                               ec);
    if (ec) {
      web_log("Failed to load the TLS configuration (" + ec.message() + "); HTTPS not started");
    } else {
      impl.tls.emplace(std::move(ctx));
      auto acceptor = bind_acceptor(*impl.contexts[0], "0.0.0.0", *plan.https_port, ec);
      if (!acceptor) {
        web_log("HTTPS serve loop exited: " + ec.message());
      } else {
        impl.bound_https = acceptor->local_endpoint().port();
        std::lock_guard lock(impl.acceptors_mutex);
        impl.acceptors.push_back(acceptor);
        ++impl.listening;
        asio::co_spawn(*impl.contexts[0], impl.listen(acceptor, true), asio::detached);
      }
    }
  }
  boost::system::error_code ec;
  auto acceptor = bind_acceptor(*impl.contexts[0], plan.http_address, plan.http_port, ec);
  if (!acceptor) {
    std::fputs(fmt::format("HTTP listener on {}:{} not started: {}\n", plan.http_address,
                           plan.http_port, ec.message())
                   .c_str(),
               stderr);
  } else {
    impl.bound_http = acceptor->local_endpoint().port();
    {
      std::lock_guard lock(impl.acceptors_mutex);
      impl.acceptors.push_back(acceptor);
    }
    ++impl.listening;
    asio::co_spawn(*impl.contexts[0], impl.listen(acceptor, false), asio::detached);
  }
  if (impl.listening == 0) {
    for (auto& g : impl.guards) g.reset();
  }
  for (unsigned i = 0; i < impl.workers; ++i) {
    impl.threads.emplace_back([&impl, i] { impl.contexts[i]->run(); });
  }
}

std::uint16_t WebServer::http_port() const { return impl_->bound_http; }
std::uint16_t WebServer::https_port() const { return impl_->bound_https; }
std::size_t WebServer::config_lock_waiting() const { return impl_->config_lock.waiting(); }

void WebServer::wait() {
  for (auto& t : impl_->threads) {
    if (t.joinable()) t.join();
  }
  impl_->threads.clear();
}

void WebServer::stop() {
  {
    std::lock_guard lock(impl_->acceptors_mutex);
    for (auto& a : impl_->acceptors) {
      boost::system::error_code ignored;
      a->close(ignored);
    }
  }
  impl_->stopping = true;
  for (auto& context : impl_->contexts) context->stop();
}

}  // namespace quarvel::webui
