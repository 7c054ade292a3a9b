// The server in-process, with routes of the tests' own: config_lock, abandoned tasks,
// body limits and streamed bodies, the Origin check, the login rule, compression, static
// files and the terminal proxy, all over real loopback connections.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>
#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <thread>

#include "fake_switch/fake_switch.hpp"
#include "http/form.hpp"
#include "platform/platform.hpp"
#include "routes/route_groups.hpp"
#include "server/services.hpp"
#include "server/static_files.hpp"
#include "session/cookie.hpp"
#include "session/throttle.hpp"
#include "temp_root.hpp"
#include "transport/server.hpp"
#include "web_fixture.hpp"

namespace quarvel::webui {
namespace {

using test::get;
using test::http;
using test::HttpCall;
using namespace std::chrono_literals;

// A real server on loopback that has just the routes `add` registers. The state is filled before
// `add` runs, because the routes may read it while registering, and the routes are complete before
// the server starts.
struct InProcess {
  explicit InProcess(const std::function<void(RouteTable&, const AppState&)>& add) {
    app = std::make_shared<Application>();
    app->state.main = std::make_shared<MainPart>();
    app->state.main->cookie_key.fill(9);
    app->state.main->login_throttle = std::make_shared<LoginThrottle>();
    app->state.task = std::make_shared<TaskPart>();
    add(app->routes, app->state);
    server = std::make_unique<WebServer>(app);
    // Port 0 lets the system pick a free port, so the number can be read only after the start.
    server->start({.http_address = "127.0.0.1", .http_port = 0});
    port = server->http_port();
  }

  // A session cookie ("name=value") last used `idle` ago.
  std::string cookie(std::chrono::seconds idle = 0s) const {
    // Both times are set back together: an idle of 120s gives a session issued and last used two
    // minutes ago. The key and the generation are read at each call, so a cookie sealed after a
    // revocation carries the generation then current.
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    return std::string(kSessionCookie) + "=" +
           seal_session(app->state.main->cookie_key,
                        {.token = "abcdefghij",
                         .issued = now - idle.count(),
                         .last_used = now - idle.count(),
                         .generation = app->state.main->session_generation.load()});
  }

  // Waits until `count` tasks wait for config_lock (polled: the lock has no event).
  bool wait_lock_waiting(std::size_t count, std::chrono::milliseconds limit = 10s) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The comparison is for equality, so callers must wait for a count that holds still; one that
    // comes and goes between two polls can be missed.
    while (server->config_lock_waiting() != count) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  // Kept beside the server so that a test can reach the live state: the cookie key, the session
  // generation, the revocation of sessions.
  std::shared_ptr<Application> app;
  std::unique_ptr<WebServer> server;
  std::uint16_t port = 0;
};

// Gates that locked test work waits on, and the order things happened in.
struct Stage {
  // Guards both the gates and the events. One condition variable serves waiters of both kinds, so
  // changes wake all of them and each checks its own condition again.
  std::mutex m;
  std::condition_variable cv;
  // A gate that was never named reads as closed, since looking it up inserts false. Nothing closes
  // a gate again, so releasing it before anyone waits is as good as releasing it afterwards.
  std::map<int, bool> open;
  std::vector<std::string> events;

  void note(std::string e) {
    std::lock_guard l(m);
    events.push_back(std::move(e));
    cv.notify_all();
  }
  // There is no time limit here: a test must release each gate its requests reach, or the server's
  // work stays blocked.
  void wait_open(int n) {
    std::unique_lock l(m);
    cv.wait(l, [&] { return open[n]; });
  }
  void release(int n) {
    std::lock_guard l(m);
    open[n] = true;
    cv.notify_all();
  }
  // Past events count too, so this returns at once when the event was already noted. With a limit
  // of 0ms it only looks at the present state, which is how tests ask whether something has not
  // happened yet.
  bool wait_event(const std::string& e, std::chrono::milliseconds limit = 10s) {
    std::unique_lock l(m);
    return cv.wait_for(l, limit, [&] { return std::ranges::find(events, e) != events.end(); });
  }
  std::vector<std::string> snapshot() {
    std::lock_guard l(m);
    return events;
  }
};

// A request for /locked/3 notes "start 3" once its work runs, which means it has the lock, then
// blocks on gate 3 and notes "end 3" after the release. The handlers and the work share ownership
// of the stage, so work that outlives its client still has it.
void add_locked_routes(RouteTable& routes, std::shared_ptr<Stage> stage) {
  routes.add({.method = "GET",
              .path = "/locked/:n",
              .access = Access::open,
              .handler = [stage](Request& r) -> Reply {
                // The number is copied out before the reply is deferred, so the work holds no
                // reference to the request. A segment that is not a number would make stoi throw.
                const int n = std::stoi(std::string(*r.path_param("n")));
                return run_blocking_locked("test_locked", [stage, n] {
                  stage->note("start " + std::to_string(n));
                  stage->wait_open(n);
                  stage->note("end " + std::to_string(n));
                  return Response::text(200, std::to_string(n));
                });
              }});
  // The counterpart without the lock: its answer shows that the server still serves other work
  // while a locked task is blocked.
  routes.add(
      {.method = "GET", .path = "/free", .access = Access::open, .handler = [](Request&) -> Reply {
         return run_blocking("test_free", [] { return Response::text(200, "free"); });
       }});
}

TEST(ConfigLock, LockedTasksRunOneAtATimeInArrivalOrderBesideUnlockedOnes) {
  auto stage = std::make_shared<Stage>();
  InProcess s([&](RouteTable& r, const AppState&) { add_locked_routes(r, stage); });
  std::vector<std::thread> clients;
  std::map<int, int> status;
  std::mutex status_m;
  // get() blocks until the answer comes, so each client needs its own thread. They write into one
  // map, hence the mutex.
  auto call = [&](int n) {
    clients.emplace_back([&, n] {
      const auto reply = get(s.port, "/locked/" + std::to_string(n));
      std::lock_guard l(status_m);
      status[n] = reply.status;
    });
  };
  call(1);
  // Only when this event is seen is the lock surely held by 1; sending 2 earlier would leave the
  // order of the two open.
  ASSERT_TRUE(stage->wait_event("start 1"));
  call(2);
  EXPECT_TRUE(s.wait_lock_waiting(1));  // 2 queues before 3
  call(3);
  EXPECT_TRUE(s.wait_lock_waiting(2));
  EXPECT_EQ(get(s.port, "/free").body, "free");  // not held up by the lock
  // Two requests are queued by now, and neither has entered its work.
  EXPECT_EQ(stage->snapshot(), std::vector<std::string>{"start 1"});
  stage->release(1);
  ASSERT_TRUE(stage->wait_event("start 2"));
  EXPECT_EQ(s.server->config_lock_waiting(), 1u);  // 3 still waits
  EXPECT_FALSE(stage->wait_event("start 3", 0ms));
  // Both gates can be opened at once: 3 still cannot start before 2 has ended, because the lock
  // and not the gates keeps them in order.
  stage->release(2);
  stage->release(3);
  // After the joins no client writes any more, so the map can be read below without its mutex.
  for (auto& t : clients) t.join();
  EXPECT_EQ(stage->snapshot(),
            (std::vector<std::string>{"start 1", "end 1", "start 2", "end 2", "start 3", "end 3"}));
  EXPECT_EQ(status, (std::map<int, int>{{1, 200}, {2, 200}, {3, 200}}));
}

TEST(ConfigLock, IsHeldUntilTheWorkEndsWhenTheClientHasGone) {
  auto stage = std::make_shared<Stage>();
  InProcess s([&](RouteTable& r, const AppState&) { add_locked_routes(r, stage); });
  {
    // A raw socket is used because the get() helper waits for the answer, while this client has to
    // leave before there is one.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(s.port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const std::string req = "GET /locked/4 HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(::send(fd, req.data(), req.size(), 0), static_cast<ssize_t>(req.size()));
    // The work must be running before the socket is closed; otherwise the test would cover a
    // client that left while still queued or unread.
    ASSERT_TRUE(stage->wait_event("start 4"));
    ::close(fd);  // the client goes away while its locked work runs
  }
  std::thread second([&] { EXPECT_EQ(get(s.port, "/locked/5").body, "5"); });
  EXPECT_TRUE(s.wait_lock_waiting(1)) << "5 did not wait for the lock";
  // That something does not happen can only be shown by waiting: 300 ms give a lock freed by the
  // disconnect time to let 5 in.
  EXPECT_FALSE(stage->wait_event("start 5", 300ms)) << "the permit was given back early";
  // Gate 5 is opened first on purpose. If 5 were able to run beside 4, its events would come
  // before "end 4" and the order checked below would break.
  stage->release(5);
  stage->release(4);
  second.join();
  EXPECT_EQ(stage->snapshot(), (std::vector<std::string>{"start 4", "end 4", "start 5", "end 5"}));
}

TEST(ConfigLock, TheIcliSessionIsOpenedBeforeTheLockIsTaken) {
  // The root and the fake switch are declared before the server, so they are destroyed after it
  // and outlast the work that uses them.
  testing::TempRoot root;
  fake_switch::FakeSwitch sw;
  auto stage = std::make_shared<Stage>();
  InProcess s([&](RouteTable& r, const AppState&) {
    add_locked_routes(r, stage);
    r.add({.method = "GET",
           .path = "/icli",
           .access = Access::open,
           .handler = [stage](Request&) -> Reply {
             // Takes two callbacks: the work, which is given the session and runs under the lock,
             // and an answer for the case that no session could be opened. The test expects 200,
             // so the second one would make it fail with 503.
             return run_blocking_locked_with_icli(
                 "icli_task",
                 [stage](IcliSession& session) {
                   stage->note(session.connected() ? "icli work" : "no session");
                   return Response::empty(200);
                 },
                 [](const IcliSessionError& e) { return Response::text(503, e.text); });
           }});
  });
  std::thread holder([&] { get(s.port, "/locked/1"); });
  ASSERT_TRUE(stage->wait_event("start 1"));
  std::thread icli([&] { EXPECT_EQ(get(s.port, "/icli").status, 200); });
  // The switch sees the connection while request 1 still holds the lock, which is the proof that
  // connecting does not wait for it. Opening the session under the lock would leave this count at
  // zero until the release.
  EXPECT_TRUE(
      sw.wait_for([](const fake_switch::SwitchState& st) { return st.accepted_connections >= 1; }));
  EXPECT_TRUE(s.wait_lock_waiting(1));  // session open, now behind the holder
  EXPECT_FALSE(stage->wait_event("icli work", 0ms));
  stage->release(1);
  holder.join();
  icli.join();
  EXPECT_EQ(stage->snapshot(), (std::vector<std::string>{"start 1", "end 1", "icli work"}));
}

TEST(BlockingTask, FailureAbandonsOnlyThatRequestAndSlowTasksAreLogged) {
  testing::TempRoot root;
  // Counts the runs across requests: the first one throws, later ones answer. It is atomic because
  // the work runs on the server's threads.
  auto calls = std::make_shared<std::atomic<int>>(0);
  InProcess s([&](RouteTable& r, const AppState&) {
    r.add({.method = "GET",
           .path = "/flaky",
           .access = Access::open,
           .handler = [calls](Request&) -> Reply {
             return run_blocking_locked("flaky", [calls]() -> Response {
               if ((*calls)++ == 0) throw TaskAbort("database gone");
               return Response::text(200, "fine");
             });
           }});
    r.add({.method = "GET",
           .path = "/slow",
           .access = Access::open,
           .handler = [](Request&) -> Reply {
             return run_blocking("slow_one", [] {
               std::this_thread::sleep_for(1010ms);
               return Response::empty(204);
             });
           }});
  });
  const auto abandoned = get(s.port, "/flaky");
  // Status 0 is how the helper reports a connection that ended without any answer.
  EXPECT_EQ(abandoned.status, 0) << "an answer was sent";
  EXPECT_EQ(get(s.port, "/flaky").body, "fine");  // the permit came back
  EXPECT_EQ(get(s.port, "/slow").status, 204);
  const auto log = root.switch_log_entries();
  // Exactly one entry: the quick tasks, and the one that threw, must not be logged as slow.
  ASSERT_EQ(log.size(), 1u);
  const std::string prefix = "WEBSERVER [slow-blocking] slow_one took ";
  ASSERT_TRUE(log[0].starts_with(prefix) && log[0].ends_with("ms")) << log[0];
  // A busy machine may sleep longer, never shorter.
  EXPECT_GE(std::stoi(log[0].substr(prefix.size())), 1010) << log[0];
}

TEST(RequestBody, LimitsAndStreamedBodies) {
  // Shared by the test and the sinks, since the server owns a sink only for its request while the
  // totals are read after the answer.
  struct Collected {
    std::mutex m;
    std::size_t total = 0, biggest = 0;
    std::string cut;
  };
  auto got = std::make_shared<Collected>();
  // Receives a body piece by piece. It ends in one of two ways: finish() makes the answer for a
  // whole body, abandon() makes it for one that was cut off.
  struct Sink : BodySink {
    std::shared_ptr<Collected> c;
    explicit Sink(std::shared_ptr<Collected> c) : c(std::move(c)) {}
    std::optional<Response> write(std::string_view piece) override {
      std::lock_guard l(c->m);
      c->total += piece.size();
      c->biggest = std::max(c->biggest, piece.size());
      // No response means that the body may go on.
      return std::nullopt;
    }
    Reply finish() override { return Response::text(200, std::to_string(c->total)); }
    Response abandon(Cut why) override {
      c->cut = why == Cut::too_large ? "too_large" : "other";
      return Response::text(413, "too big");
    }
  };
  InProcess s([&](RouteTable& r, const AppState&) {
    r.add({.method = "POST",
           .path = "/form",
           .access = Access::open,
           .handler = [](Request& req) -> Reply {
             std::optional<std::string> a;
             // The reader fills `a` through this pointer, and when it fails its error is already
             // the answer to send. Only the form "a=1" gets as far as the dereference below; the
             // other two are refused before it.
             const FormField fields[] = {{"a", &a}};
             if (auto read = read_form_body(req, fields); !read) return read.error();
             return Response::text(200, *a);
           },
           .body_limit = 100});
    r.add({.method = "POST",
           .path = "/upload",
           .access = Access::open,
           .stream = [got](Request&) -> std::expected<std::unique_ptr<BodySink>, Response> {
             return std::make_unique<Sink>(got);
           },
           .body_limit = 2'000'000});
  });
  const std::vector<std::pair<std::string, std::string>> form = {
      {"Content-Type", "application/x-www-form-urlencoded"}};
  EXPECT_EQ(
      http(s.port, {.method = "POST", .target = "/form", .headers = form, .body = "a=1"}).body,
      "1");
  // The body is 202 bytes, over the route's limit of 100.
  const auto big = http(
      s.port,
      {.method = "POST", .target = "/form", .headers = form, .body = "a=" + std::string(200, 'x')});
  EXPECT_EQ(big.status, 413);
  EXPECT_EQ(big.body, "Failed to buffer the request body: length limit exceeded");
  // The content type is checked before the size.
  EXPECT_EQ(
      http(s.port, {.method = "POST", .target = "/form", .body = std::string(200, 'x')}).status,
      415);

  const auto streamed =
      http(s.port, {.method = "POST", .target = "/upload", .body = std::string(1'500'000, 'z')});
  EXPECT_EQ(streamed.body, "1500000");
  // 1,500,000 bytes arrive in pieces of at most 65,536, so a streamed body is not gathered in
  // memory before the sink sees it.
  EXPECT_LE(got->biggest, 64u * 1024u);
  // 2,100,000 bytes against a limit of 2,000,000. The 413 comes from the sink's own abandon(),
  // which also notes the reason.
  const auto refused =
      http(s.port, {.method = "POST", .target = "/upload", .body = std::string(2'100'000, 'z')});
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(got->cut, "too_large");
}

TEST(OriginCheck, AllButReadOnlyRoutesRefuseOtherOrigins) {
  InProcess s([&](RouteTable& r, const AppState&) {
    r.add({.method = "POST",
           .path = "/change",
           .access = Access::open,
           .handler = [](Request&) -> Reply { return Response::empty(200); }});
    // A GET without `read_only` is checked like a POST: the flag on the route decides, not the
    // method.
    r.add({.method = "GET",
           .path = "/reboot",
           .access = Access::open,
           .handler = [](Request&) -> Reply { return Response::empty(200); }});
    r.add({.method = "GET",
           .path = "/read",
           .access = Access::open,
           .read_only = true,
           .handler = [](Request&) -> Reply { return Response::empty(200); }});
  });
  const std::string self = "http://127.0.0.1:" + std::to_string(s.port);
  // An Origin has to agree in scheme, host and port, so the right host on port 1 fails, as does
  // https on the right port, and "null" is refused too. A Referer is judged by its site alone; its
  // path and query do not matter. An empty header name sends neither, which passes.
  struct Case {
    std::string method, path, header, value;
    int status;
  } cases[] = {
      {"POST", "/change", "", "", 200},
      {"POST", "/change", "Origin", self, 200},
      {"POST", "/change", "Origin", "http://evil.example", 403},
      {"POST", "/change", "Origin", "http://127.0.0.1:1", 403},
      {"POST", "/change", "Origin", "https://127.0.0.1:" + std::to_string(s.port), 403},
      {"POST", "/change", "Origin", "null", 403},
      {"POST", "/change", "Referer", self + "/main?x=1", 200},
      {"POST", "/change", "Referer", "http://evil.example/main", 403},
      {"GET", "/reboot", "Origin", "http://evil.example", 403},
      {"GET", "/reboot", "Referer", self + "/main", 200},
      {"GET", "/read", "Origin", "http://evil.example", 200},
  };
  for (const auto& c : cases) {
    // Host is set explicitly to the same address and port as `self`, so the cases differ only in
    // the header under test.
    HttpCall call{.method = c.method,
                  .target = c.path,
                  .headers = {{"Host", "127.0.0.1:" + std::to_string(s.port)}}};
    if (!c.header.empty()) call.headers.emplace_back(c.header, c.value);
    EXPECT_EQ(http(s.port, call).status, c.status) << c.method << " " << c.path << " " << c.value;
  }
}

TEST(LoginRule, RedirectsBeforeTheRouteAndRefreshesTheCookie) {
  InProcess s([&](RouteTable& r, const AppState&) {
    r.add({.method = "GET",
           .path = "/secret",
           .access = Access::login,
           .handler = [](Request&) -> Reply { return Response::text(200, "secret"); }});
  });
  // Without a session the answer is a redirect to the start page and not an error status.
  const auto no_cookie = get(s.port, "/secret");
  EXPECT_EQ(no_cookie.status, 303);
  EXPECT_EQ(no_cookie.header("Location"), "/");
  // The session cookie is found behind an unrelated one. It was used just now, so no new one is
  // sent.
  const auto fresh = get(s.port, "/secret", {{"Cookie", "a=b; " + s.cookie()}});
  EXPECT_EQ(fresh.body, "secret");
  EXPECT_TRUE(fresh.headers_named("Set-Cookie").empty());
  // Idle for two minutes: still valid, but the answer renews it with exactly one Set-Cookie.
  const auto refreshed = get(s.port, "/secret", {{"Cookie", s.cookie(120s)}});
  ASSERT_EQ(refreshed.headers_named("Set-Cookie").size(), 1u);
  EXPECT_TRUE(refreshed.header("Set-Cookie")->starts_with("vylynnk_yxdgnz="));
  // After 31 minutes the session counts as none at all and gets the same redirect as a missing
  // cookie.
  EXPECT_EQ(get(s.port, "/secret", {{"Cookie", s.cookie(31min)}}).status, 303);

  // Another method: the login check first, then 405.
  EXPECT_EQ(http(s.port, {.method = "POST", .target = "/secret"}).status, 303);
  // With a valid session the wrong method becomes visible; the Allow header names HEAD as well,
  // although only GET was registered.
  const auto wrong =
      http(s.port, {.method = "POST", .target = "/secret", .headers = {{"Cookie", s.cookie()}}});
  EXPECT_EQ(wrong.status, 405);
  EXPECT_EQ(wrong.header("Allow"), "GET,HEAD");
  // No cookie is sent here, yet the answer is 404: a path without a route does not ask for a
  // login.
  EXPECT_EQ(get(s.port, "/secret/").status, 404);

  s.app->state.main->revoke_sessions();
  EXPECT_EQ(get(s.port, "/secret", {{"Cookie", s.cookie()}}).status, 200);  // a new one
}

std::string gunzip(const std::string& data) {
  z_stream z{};
  // 15 is the largest window, and adding 16 makes zlib expect the gzip header and trailer instead
  // of its own format.
  inflateInit2(&z, 15 + 16);
  // Everything is unpacked in one call, so the result must fit into these 4 MiB (4,194,304 bytes).
  // A caller with larger content needs a larger buffer.
  std::string out(4 << 20, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  inflate(&z, Z_FINISH);
  // Cuts the buffer to the bytes really written. Input that stops early gives a shorter string,
  // which the callers notice when they compare it.
  out.resize(z.total_out);
  inflateEnd(&z);
  return out;
}

TEST(Compression, NegotiatesTheClientsPreferredEncoding) {
  // Declared before the server because the handlers refer to it. 2000 equal letters shrink to well
  // under the 100 bytes checked below.
  const std::string text(2000, 'q');
  InProcess s([&](RouteTable& r, const AppState&) {
    r.add({.method = "GET",
           .path = "/text",
           .access = Access::open,
           .handler = [&](Request&) -> Reply { return Response::text(200, text); }});
    // 20 bytes are too few to be worth compressing, even for a client that accepts gzip.
    r.add({.method = "GET",
           .path = "/tiny",
           .access = Access::open,
           .handler = [](Request&) -> Reply { return Response::text(200, std::string(20, 't')); }});
    // The PNG and SVG routes send the same bytes, so the content type alone decides: image/png
    // stays as it is, while SVG, being text, is compressed.
    r.add({.method = "GET",
           .path = "/png",
           .access = Access::open,
           .handler = [&](Request&) -> Reply { return Response::bytes("image/png", text); }});
    r.add({.method = "GET",
           .path = "/svg",
           .access = Access::open,
           .handler = [&](Request&) -> Reply { return Response::bytes("image/svg+xml", text); }});
  });
  // The highest q wins: of gzip 0.5, br 0.9 and zstd 0.1 the answer is br. A q of 0 forbids an
  // encoding, and a client that names none the server knows gets the plain body.
  struct Case {
    const char* path;
    const char* accept;
    const char* encoding;  // "" = none
  } cases[] = {
      {"/text", "gzip", "gzip"},
      {"/text", "deflate", "deflate"},
      {"/text", "br", "br"},
      {"/text", "zstd", "zstd"},
      {"/text", "gzip;q=0.5, br;q=0.9, zstd;q=0.1", "br"},
      {"/text", "gzip;q=0, identity", ""},
      {"/text", "compress", ""},
      {"/text", "", ""},
      {"/tiny", "gzip", ""},
      {"/png", "gzip", ""},
      {"/svg", "gzip", "gzip"},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, std::string>> headers;
    // An empty entry stands for a request without the header, not for one with an empty value.
    if (*c.accept) headers.emplace_back("Accept-Encoding", c.accept);
    const auto reply = get(s.port, c.path, headers);
    EXPECT_EQ(reply.header("Content-Encoding").value_or(""), c.encoding)
        << c.path << " " << c.accept;
    // Only gzip is unpacked again, with the helper above; the other encodings are judged by their
    // header alone.
    if (std::string_view(c.encoding) == "gzip") {
      EXPECT_EQ(gunzip(reply.body).size(), 2000u);
      EXPECT_LT(reply.body.size(), 100u);
    }
  }
}

// Routes "/files/<path>" to the files under `dir`, held in `cache` when one is given.
auto files_under(const std::string& dir, StaticFileCache* cache) {
  // The cache is used through a plain pointer and must outlive the server, so both tests declare
  // it first. substr(6) drops "/files" and keeps the slash: "/files/a.css" becomes "/a.css" under
  // `dir`.
  return [dir, cache](RouteTable& r, const AppState&) {
    r.add({.method = "GET",
           .path = "/files/*",
           .access = Access::open,
           .handler = [dir, cache](Request& req) -> Reply {
             return serve_directory(req, dir, std::string_view(req.path).substr(6), cache);
           }});
  };
}

// The same answers whether the files are read while sending or held in memory.
TEST(StaticFiles, TypesConditionalRequestsRangesAndRefusals) {
  testing::TempRoot root;
  const std::string dir = root.path("/opt/files");
  std::filesystem::create_directories(dir + "/sub");
  root.write_file("/opt/files/a.css", "0123456789");
  root.write_file("/opt/files/b.svg", "<svg/>");
  root.write_file("/opt/files/c.unknownext", "x");
  root.write_file("/opt/files/sub/index.html", "<p>index</p>");
  // Lies beside the served directory, not in it, so that the paths with ".." below have a real
  // file to aim at.
  root.write_file("/opt/secret.txt", "secret");
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "held in memory" : "read while sending");
    // A new cache for each pass; in the pass without it the cache stays empty, which the last
    // check relies on.
    StaticFileCache cache;
    InProcess s(files_under(dir, held ? &cache : nullptr));
    // Asked twice: the second answer of a held file comes from memory.
    for (int round = 0; round < 2; ++round) {
      const auto css = get(s.port, "/files/a.css");
      EXPECT_EQ(css.status, 200);
      EXPECT_EQ(css.body, "0123456789");
      EXPECT_EQ(css.header("Content-Type"), "text/css");
      EXPECT_EQ(css.header("Accept-Ranges"), "bytes");
      EXPECT_EQ(get(s.port, "/files/b.svg").header("Content-Type"), "image/svg+xml");
      EXPECT_EQ(get(s.port, "/files/c.unknownext").header("Content-Type"),
                "application/octet-stream");

      // The tag is taken from the answer, so the test does not depend on how it is formed.
      const auto etag = css.header("ETag").value_or("");
      EXPECT_EQ(get(s.port, "/files/a.css", {{"If-None-Match", etag}}).status, 304);
      EXPECT_EQ(get(s.port, "/files/a.css", {{"If-None-Match", "\"other\""}}).status, 200);
      EXPECT_EQ(
          get(s.port, "/files/a.css", {{"If-Modified-Since", *css.header("Last-Modified")}}).status,
          304);
      EXPECT_EQ(
          get(s.port, "/files/a.css", {{"If-Modified-Since", "Thu, 01 Jan 1970 00:00:00 GMT"}})
              .status,
          200);
      // The file has changed since 1970, so the condition fails and the answer is 412.
      EXPECT_EQ(
          get(s.port, "/files/a.css", {{"If-Unmodified-Since", "Thu, 01 Jan 1970 00:00:00 GMT"}})
              .status,
          412);

      // Both ends are included: 2-5 is four bytes, "2345", of a file of 10.
      const auto part = get(s.port, "/files/a.css", {{"Range", "bytes=2-5"}});
      EXPECT_EQ(part.status, 206);
      EXPECT_EQ(part.body, "2345");
      EXPECT_EQ(part.header("Content-Range"), "bytes 2-5/10");
      // "-3" means the last three bytes and "7-" everything from offset 7; in a file of ten bytes
      // both are "789".
      EXPECT_EQ(get(s.port, "/files/a.css", {{"Range", "bytes=-3"}}).body, "789");
      EXPECT_EQ(get(s.port, "/files/a.css", {{"Range", "bytes=7-"}}).body, "789");
      EXPECT_EQ(get(s.port, "/files/a.css", {{"Range", "bytes=7-"}, {"If-Range", etag}}).body,
                "789");
      // If-Range with a tag that no longer fits drops the range, so the client gets the whole file
      // and cannot join pieces of two versions.
      EXPECT_EQ(get(s.port, "/files/a.css", {{"Range", "bytes=7-"}, {"If-Range", "\"old\""}}).body,
                "0123456789");
      // The start lies past the end, so there is nothing to send; the header still tells the real
      // size.
      const auto beyond = get(s.port, "/files/a.css", {{"Range", "bytes=100-"}});
      EXPECT_EQ(beyond.status, 416);
      EXPECT_EQ(beyond.header("Content-Range"), "bytes */10");

      EXPECT_EQ(get(s.port, "/files/sub/").body, "<p>index</p>");
      // The slash is needed for relative links in the index page to resolve inside the directory,
      // hence a redirect instead of the page.
      EXPECT_EQ(get(s.port, "/files/sub").status, 307);
      EXPECT_EQ(get(s.port, "/files/missing.css").status, 404);
      // Plain dots, encoded dots in either case and an encoded slash. The target exists, so the
      // 404 comes from the refusal and not from a missing file.
      for (const char* sneaky : {"/files/../secret.txt", "/files/%2e%2e/secret.txt",
                                 "/files/sub/%2E%2E/%2E%2E/secret.txt", "/files/..%2fsecret.txt"}) {
        EXPECT_EQ(get(s.port, sneaky).status, 404) << sneaky;
      }

      // HEAD gives the length of the body it leaves out.
      const auto head = http(s.port, {.method = "HEAD", .target = "/files/a.css"});
      EXPECT_EQ(head.status, 200);
      EXPECT_EQ(head.header("Content-Length"), "10");
      EXPECT_EQ(head.body, "");
      const auto post = http(s.port, {.method = "POST", .target = "/files/a.css"});
      EXPECT_EQ(post.status, 405);
      EXPECT_EQ(post.header("Allow"), "GET,HEAD");
      EXPECT_EQ(get(s.port, "/nothing-here").status, 404);
    }
    // Checks both passes in one line: memory is held when the cache was given, and none when it
    // was not.
    EXPECT_EQ(cache.held_bytes() > 0, held);
  }
}

// A held file is read again when its size or modification time changes, its compressed
// forms with it; one that is gone is dropped, and the memory held stays within the bound.
TEST(StaticFiles, HeldFilesFollowTheirChangesWithinTheBound) {
  testing::TempRoot root;
  const std::string dir = root.path("/opt/files");
  std::filesystem::create_directories(dir);
  StaticFileCache cache;
  InProcess s(files_under(dir, &cache));
  // Same size, another modification time: the content and ETag of the new one.
  const std::string first(3000, 'a'), second(3000, 'b');
  // Sets access and modification time to a fixed second. Two quick writes could otherwise get the
  // same time from the file system, and the change would not show.
  auto set_mtime = [&](const std::string& path, std::time_t t) {
    const timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, root.path(path).c_str(), times, 0), 0);
  };
  root.write_file("/opt/files/app.js", first);
  set_mtime("/opt/files/app.js", 1'700'000'000);
  const auto a = get(s.port, "/files/app.js");
  const auto a_gzip = get(s.port, "/files/app.js", {{"Accept-Encoding", "gzip"}});
  EXPECT_EQ(a.body, first);
  EXPECT_EQ(a_gzip.header("Content-Encoding"), "gzip");
  EXPECT_EQ(a_gzip.header("Vary"), "accept-encoding");
  // No byte ranges are offered for the compressed form, whose offsets are not those of the file.
  EXPECT_FALSE(a_gzip.header("Accept-Ranges"));
  EXPECT_EQ(gunzip(a_gzip.body), first);
  root.write_file("/opt/files/app.js", second);
  // One second later and again 3000 bytes long, so the time is the only sign of the change.
  set_mtime("/opt/files/app.js", 1'700'000'001);
  const auto b = get(s.port, "/files/app.js");
  EXPECT_EQ(b.body, second);
  EXPECT_NE(b.header("ETag"), a.header("ETag"));
  // A compressed form kept from the first content would unpack to the letter "a" here.
  EXPECT_EQ(gunzip(get(s.port, "/files/app.js", {{"Accept-Encoding", "gzip"}}).body), second);
  // Grown past what is held: read while sending, compressed as before.
  const std::string big(StaticFileCache::kMaxFileBytes + 1, 'c');
  // One byte over the limit for a single file.
  root.write_file("/opt/files/app.js", big);
  EXPECT_EQ(get(s.port, "/files/app.js").body, big);
  EXPECT_EQ(gunzip(get(s.port, "/files/app.js", {{"Accept-Encoding", "gzip"}}).body).size(),
            big.size());
  // The entry for the earlier, smaller content has to go as well; it would otherwise still count.
  EXPECT_EQ(cache.held_bytes(), 0u);
  root.write_file("/opt/files/app.js", first);
  EXPECT_EQ(get(s.port, "/files/app.js").body, first);
  EXPECT_GT(cache.held_bytes(), 0u);
  root.remove("/opt/files/app.js");
  // The request that finds the file missing is also what drops its entry, so the count is read
  // after it.
  EXPECT_EQ(get(s.port, "/files/app.js").status, 404);
  EXPECT_EQ(cache.held_bytes(), 0u);

  // More than the bound: every file answers whole, the memory held stays within it.
  const std::size_t files = StaticFileCache::kMaxHeldBytes / StaticFileCache::kMaxFileBytes + 2;
  // Each file is exactly as large as one may be, and there are enough of them to pass the total by
  // at least one file. The letters differ, so content served under a wrong name would show.
  for (std::size_t i = 0; i < files; ++i) {
    root.write_file("/opt/files/f" + std::to_string(i) + ".txt",
                    std::string(StaticFileCache::kMaxFileBytes, char('a' + i)));
  }
  for (std::size_t i = 0; i < files; ++i) {
    // Three forms of each file add to the load on the cache. The br body is not compared, because
    // there is no decoder for it here; that request only tests the bound.
    for (const char* accept : {"", "gzip", "br"}) {
      const auto reply =
          get(s.port, "/files/f" + std::to_string(i) + ".txt", {{"Accept-Encoding", accept}});
      const std::string body = *accept == 'g' ? gunzip(reply.body) : reply.body;
      if (*accept != 'b') {
        EXPECT_EQ(body, std::string(StaticFileCache::kMaxFileBytes, char('a' + i))) << i;
      }
      // Checked after every answer, so passing the bound for a while would show too, not just a
      // wrong total at the end.
      EXPECT_LE(cache.held_bytes(), StaticFileCache::kMaxHeldBytes);
    }
  }
}

// Answers every request with the request (head and body) it received.
class EchoUpstream {
 public:
  // Listening starts before the constructor returns, so port() is usable at once. The thread
  // serves one connection at a time and closes it after the answer.
  EchoUpstream() {
    fd_ = test::listen_loopback(port_, 8);
    thread_ = std::thread([this] {
      while (true) {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        std::string got;
        char buf[4096];
        while (got.find("\r\n\r\n") == std::string::npos) {
          const ssize_t n = ::recv(c, buf, sizeof buf, 0);
          if (n <= 0) break;
          got.append(buf, static_cast<std::size_t>(n));
        }
        const auto length_at = got.find("Content-Length: ");
        // 16 is the length of "Content-Length: ". A request without that header, such as a plain
        // GET, has no body to wait for.
        const std::size_t length =
            length_at == std::string::npos ? 0 : std::stoul(got.substr(length_at + 16));
        // The whole request is the head, its four closing bytes and the body: with the blank line
        // found at 100 and a length of 5, reading goes on until 109 bytes are there.
        while (got.size() < got.find("\r\n\r\n") + 4 + length) {
          const ssize_t n = ::recv(c, buf, sizeof buf, 0);
          if (n <= 0) break;
          got.append(buf, static_cast<std::size_t>(n));
        }
        // Status 201 and X-Up are unlike anything the proxy would make up, so a test can see that
        // status and headers came through from here.
        const std::string reply =
            "HTTP/1.1 201 Created\r\nContent-Type: text/plain\r\nX-Up: 1\r\n"
            "Content-Length: " +
            std::to_string(got.size()) + "\r\nConnection: close\r\n\r\n" + got;
        ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
        ::close(c);
      }
    });
  }
  ~EchoUpstream() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

TEST(TerminalProxy, ForwardsWithoutThePrefixOrTheSessionCookie) {
  EchoUpstream upstream;
  ::setenv("QUARVEL_WEB_TERMINAL_PORT", std::to_string(upstream.port()).c_str(), 1);
  InProcess s([&](RouteTable& r, const AppState& state) { register_shell_proxy_routes(r, state); });
  const testing::ClosedPort closed;
  ::setenv("QUARVEL_WEB_TERMINAL_PORT", std::to_string(closed.port()).c_str(), 1);
  // Both servers are built with the same routes and differ only in the port set at that moment.
  // The variable is unset before the first request, so the port has to be read while the routes
  // are registered.
  InProcess down(
      [&](RouteTable& r, const AppState& state) { register_shell_proxy_routes(r, state); });
  ::unsetenv("QUARVEL_WEB_TERMINAL_PORT");

  const auto reply = get(s.port, "/shell/term/x?a=1&b=2", {{"Cookie", "pref=dark; " + s.cookie()}});
  EXPECT_EQ(reply.status, 201);
  EXPECT_EQ(reply.header("X-Up"), "1");
  // The echoed request shows what was forwarded: "/shell" is gone, while the rest of the path and
  // the query are unchanged.
  EXPECT_TRUE(reply.body.starts_with("GET /term/x?a=1&b=2 HTTP/1.1\r\n")) << reply.body;
  // The session cookie is taken out of the header and the other cookie stays, so the terminal
  // never sees the login.
  EXPECT_NE(reply.body.find("Cookie: pref=dark\r\n"), std::string::npos) << reply.body;
  EXPECT_EQ(reply.body.find("vylynnk_yxdgnz"), std::string::npos) << reply.body;
  // With nothing left after the prefix, the path becomes "/".
  EXPECT_TRUE(get(s.port, "/shell", {{"Cookie", s.cookie()}}).body.starts_with("GET / HTTP/1.1"));
  // Large enough to need many reads on the way; the ending checked below shows that it arrived
  // whole and in order.
  const std::string body(200'000, 'b');
  const auto posted = http(s.port, {.method = "POST",
                                    .target = "/shell/upload",
                                    .headers = {{"Cookie", s.cookie()}},
                                    .body = body});
  EXPECT_EQ(posted.status, 201);
  EXPECT_TRUE(posted.body.starts_with("POST /upload HTTP/1.1\r\n")) << posted.body.substr(0, 200);
  EXPECT_TRUE(posted.body.ends_with("\r\n\r\n" + body));
  EXPECT_EQ(get(s.port, "/shell/x").status, 303);  // login first

  // Nobody listens on that port, so the proxy answers by itself, with 502 and the reason in the
  // body.
  const auto refused = get(down.port, "/shell/", {{"Cookie", down.cookie()}});
  EXPECT_EQ(refused.status, 502);
  EXPECT_TRUE(refused.body.starts_with("Failed to connect to upstream server: ")) << refused.body;
}

}  // namespace
}  // namespace quarvel::webui
