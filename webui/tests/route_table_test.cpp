/*
 * Exercises route matching, deferred replies and the line channel directly, with no server or
 * socket. The matching test fills one table and queries it by method and path, telling apart a
 * found route, a path known under other methods and an unknown path. The channel test runs a
 * sender in a background task against a receiver in the test's thread, then ends the sending from
 * either side.
 */
#include "server/route.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "server/background.hpp"

namespace quarvel::webui {
namespace {

// The number only marks the handler; the lookups compare path and method and never run it.
Handler answer(int status) {
  return [status](Request&) -> Reply { return Response::empty(status); };
}

TEST(RouteTable, MatchesExactParameterAndPrefixPatterns) {
  RouteTable t;
  t.add({.method = "GET", .path = "/api.php/v1/config", .handler = answer(1)});
  t.add({.method = "POST", .path = "/api.php/v1/config", .handler = answer(2)});
  t.add({.method = "GET", .path = "/api.php/v1/resetocp/:port", .handler = answer(3)});
  t.add({.method = "*", .path = "/shell/*", .handler = answer(4)});
  t.add({.method = "GET", .path = "/", .handler = answer(5)});

  EXPECT_EQ(t.find("HEAD", "/api.php/v1/config").route->path, "/api.php/v1/config");
  EXPECT_EQ(t.find("POST", "/api.php/v1/config").route->method, "POST");
  EXPECT_EQ(t.find("GET", "/api.php/v1/config/").route, nullptr);
  EXPECT_TRUE(t.find("GET", "/api.php/v1/config/").allowed.empty());
  EXPECT_EQ(t.find("GET", "/API.php/v1/config").route, nullptr);

  // HEAD is listed because GET implies it. The trailing-slash lookup above leaves the list empty
  // instead.
  auto put = t.find("PUT", "/api.php/v1/config");
  EXPECT_EQ(put.route, nullptr);
  EXPECT_EQ(put.allowed, (std::vector<std::string>{"GET", "HEAD", "POST"}));

  // A parameter is one non-empty segment, percent-decoded: "a%20b" arrives as "a b".
  auto ocp = t.find("GET", "/api.php/v1/resetocp/a%20b");
  ASSERT_NE(ocp.route, nullptr);
  ASSERT_EQ(ocp.params.size(), 1u);
  EXPECT_EQ(ocp.params[0].second, "a b");
  EXPECT_EQ(t.find("GET", "/api.php/v1/resetocp/").route, nullptr);
  EXPECT_EQ(t.find("GET", "/api.php/v1/resetocp/1/2").route, nullptr);

  // The prefix also matches bare, but only at a segment boundary.
  EXPECT_NE(t.find("DELETE", "/shell").route, nullptr);
  EXPECT_NE(t.find("GET", "/shell/x/y").route, nullptr);
  EXPECT_EQ(t.find("GET", "/shellx").route, nullptr);
  EXPECT_NE(t.find("GET", "/").route, nullptr);

  EXPECT_THROW(t.add({.method = "GET", .path = "/", .handler = answer(6)}), std::logic_error);
}

TEST(RouteTable, BlockingRepliesCarryNameAndLock) {
  Reply now = Response::empty(204);
  EXPECT_TRUE(now.ready());
  Reply later = run_blocking_locked("apply", [] { return Response::empty(200); });
  ASSERT_FALSE(later.ready());
  EXPECT_EQ(later.task().name, "apply");
  EXPECT_TRUE(later.task().locked);
  EXPECT_EQ(later.task().work().status, 200);
}

TEST(LineChannel, BoundedSendWaitsAndClosesBothWays) {
  auto channel = std::make_shared<LineChannel>(2);
  auto task = BackgroundTask::spawn([channel](std::stop_token stop) {
    for (int i = 0; i < 5; ++i) {
      if (!channel->send("line " + std::to_string(i), stop)) return;
    }
    channel->close_sender();
  });
  std::vector<std::string> got;
  while (true) {
    auto r = channel->try_receive();
    // Closed is reported only after the queued lines are drained, or the count of 5 could fall
    // short.
    if (r.status == LineChannel::Status::closed) break;
    if (r.status == LineChannel::Status::line) {
      got.push_back(r.line);
    } else {
      std::this_thread::yield();
    }
  }
  task->join();
  EXPECT_TRUE(task->finished());
  EXPECT_EQ(got.size(), 5u);
  EXPECT_EQ(got.back(), "line 4");

  // A full channel whose receiver goes away, and one whose task is aborted.
  for (bool by_abort : {false, true}) {
    auto c = std::make_shared<LineChannel>(1);
    auto t = BackgroundTask::spawn([c](std::stop_token stop) {
      while (c->send("x", stop)) {
      }
    });
    if (by_abort) {
      t->abort();
    } else {
      c->close_receiver();
    }
    // Nobody receives, so the sender fills the one place and blocks; join() returns only if send()
    // gives up.
    t->join();
    EXPECT_TRUE(t->finished());
  }
}

}  // namespace
}  // namespace quarvel::webui
