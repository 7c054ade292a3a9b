#pragma once

// How routes are declared and how a handler answers.
//
// A handler runs on one of the runtime's worker threads and must not wait there on the
// database, the ICLI socket, status files or a child process. It answers in one of
// three ways, all as a `Reply`:
//   - a `Response` built at once (checks, small files under /tmp, task-part state);
//   - `run_blocking(name, work)`: `work` runs on the blocking pool and its Response is
//     the answer (a "[slow-blocking] ..." line is logged when it takes over 1000 ms);
//   - `run_blocking_locked(name, work)`: the same with `config_lock` held from before
//     `work` starts until it has ended, even when the client has gone meanwhile.
// Anything thrown (TaskAbort, a database that cannot be opened, ...) abandons the
// request: no answer, the connection is closed, the message goes to standard error.
//
// A route that must see its body as it arrives (the firmware upload) declares a
// `stream` opener instead of a handler: the body is handed to its BodySink piece by
// piece, so memory stays bounded whatever the body's size.
//
// Long-running work that a page polls (ping, traceroute, the firmware upgrade) runs on
// its own thread (server/background.hpp); the polls are plain handlers that lock the
// task part of AppState for a short synchronous step and answer at once.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "http/message.hpp"

namespace quarvel::webui {

// Work handed to the blocking pool; it owns everything it uses.
using BlockingWork = std::move_only_function<Response()>;

// Where a blocking task runs: the handlers' pool, or the few threads of the web
// terminal's proxy (whose upstream may never answer).
enum class TaskPool : std::uint8_t { blocking, terminal };

// A blocking task as a handler hands it over.
struct BlockingTask {
  std::string name;
  bool locked = false;  // under config_lock
  TaskPool pool = TaskPool::blocking;
  // Runs first on the blocking pool without the lock (for example to open an ICLI
  // session, which must never be waited for under the lock); an answer from it ends the
  // request there. May be empty.
  std::move_only_function<std::optional<Response>()> before_lock;
  BlockingWork work;
  // The work leaves much freed memory (an apply): its pages go back to the system once
  // it has ended, after config_lock's permit, so that the next holder need not wait.
  bool give_back_heap = false;
};

// What a handler returns: an answer now, or a blocking task that makes it.
class Reply {
 public:
  Reply(Response response) : v_(std::move(response)) {}
  Reply(BlockingTask task) : v_(std::move(task)) {}

  bool ready() const { return v_.index() == 0; }
  Response& response() { return std::get<Response>(v_); }
  BlockingTask& task() { return std::get<BlockingTask>(v_); }

 private:
  std::variant<Response, BlockingTask> v_;
};

// The answer of `work`, run as the named blocking task.
Reply run_blocking(std::string name, BlockingWork work);

// The same with config_lock held around it (first come, first served).
Reply run_blocking_locked(std::string name, BlockingWork work);

// `work` on the web terminal proxy's own threads (never under config_lock).
Reply run_on_terminal_pool(std::string name, BlockingWork work);

using Handler = std::function<Reply(Request&)>;

// Receives a streamed request body.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // The next piece of the body, in order. An answer stops the reading: it is sent and
  // the connection closed.
  virtual std::optional<Response> write(std::string_view piece) = 0;
  // The body has ended: the answer.
  virtual Reply finish() = 0;
  // Why a body could not be read to its end.
  enum class Cut : std::uint8_t { too_large, malformed, client_gone };
  // The body stopped short; the answer, if the client is still there.
  virtual Response abandon(Cut why) = 0;
};

// Opens the sink for a request whose headers have arrived (no body read yet); an
// answer refuses it before any body is read.
using StreamOpener = std::function<std::expected<std::unique_ptr<BodySink>, Response>(Request&)>;

// Who may call a route.
enum class Access : std::uint8_t {
  open,      // anyone
  login,     // a valid session cookie, else 303 to "/" before any body is read
  loopback,  // peers in 127.0.0.0/8 only, else 403 with an empty body
};

// The body limit of the API routes: 10^8 bytes.
inline constexpr std::size_t kApiBodyLimit = 100'000'000;

struct Route {
  // "GET" (also answers HEAD), "POST", ..., or "*" for every method.
  std::string method;
  // Matched exactly and case-sensitively: "/api.php/v1/config". A segment ":name" matches
  // one segment and is handed over as a path parameter ("/api.php/v1/resetocp/:port").
  // A final "/*" makes a prefix covering the path itself and everything below it
  // ("/Content/*" covers "/Content" and "/Content/a/b.css").
  std::string path;
  Access access = Access::login;
  // Only reads: a GET or HEAD with another site's Origin (or Referer) is served. Every
  // other route, and every method but GET and HEAD, needs an Origin (or Referer) that
  // names this server.
  bool read_only = false;
  // Refuses the request from its head alone, before any body is read (415 for a content
  // type the route cannot read). May be empty.
  std::function<std::optional<Response>(const Request&)> check_head;
  Handler handler;
  StreamOpener stream;  // instead of `handler`
  std::size_t body_limit = kApiBodyLimit;
};

// The application's routes. Filled once at start, read-only afterwards.
class RouteTable {
 public:
  // Adds a route; a second route with the same method and pattern replaces nothing and
  // stops the start (a programming error).
  void add(Route route);

  struct Match {
    const Route* route = nullptr;       // the route for the method, or none
    const Route* path_route = nullptr;  // the first route whose pattern matches the path
    // The methods the path has (for 405 and Allow) when `route` is none.
    std::vector<std::string> allowed;
    std::vector<std::pair<std::string, std::string>> params;
  };
  // The route for `method` and the raw path; `route` none and `allowed` empty when no
  // pattern matches the path (404).
  Match find(std::string_view method, std::string_view path) const;

  const std::vector<Route>& routes() const { return routes_; }

 private:
  std::vector<Route> routes_;
};

}  // namespace quarvel::webui
