#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

TEST(PlatformPath, PrefixesTheRootFromTheEnvironment) {
  testing::TempRoot root;
  EXPECT_EQ(platform::path("/switch/config.db"), root.dir() + "/switch/config.db");
  ::setenv("QUARVEL_ROOT", "/", 1);
  EXPECT_EQ(platform::path("/switch/config.db"), "/switch/config.db");
  ::unsetenv("QUARVEL_ROOT");
  EXPECT_EQ(platform::path("/var/run/icli.socket"), "/var/run/icli.socket");
}

TEST(PlatformRun, PassesArgumentsAndStdinWithoutAShell) {
  testing::TempRoot root;
  root.add_stub("probe", "out text\n", 3, "err text");
  auto result = platform::run({"probe", "a b", "$(touch x)", ""}, {.stdin_text = "in\0put"});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exit_status, 3);
  EXPECT_EQ(result->out, "out text\n");
  EXPECT_EQ(result->err, "err text");
  auto calls = root.stub_calls("probe");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"a b", "$(touch x)", ""}));
  EXPECT_EQ(calls[0].stdin_text, "in");
}

TEST(PlatformRun, LargeInputAndOutputDoNotDeadlock) {
  std::string big(1 << 20, 'x');
  auto result = platform::run({"cat"}, {.stdin_text = big});
  ASSERT_TRUE(result);
  EXPECT_EQ(result->exit_status, 0);
  EXPECT_EQ(result->out.size(), big.size());
}

// A child that exits without reading its input must not take the caller down by SIGPIPE,
// nor leave a SIGPIPE pending for the caller's later unblocking.
TEST(PlatformRun, AChildThatStopsReadingEndsTheInput) {
  const std::string big(1 << 20, 'x');
  for (int round = 0; round < 3; ++round) {
    auto result = platform::run({"true"}, {.stdin_text = big});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exit_status, 0);
  }
  auto partial = platform::run({"head", "-c", "3"}, {.stdin_text = big});
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->out, "xxx");
  sigset_t pending;
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

// A descriptor the caller holds without close-on-exec (a listener opened by a library,
// one inherited from its own parent) never reaches a child: the child lists its own.
TEST(PlatformRun, ChildrenGetNoDescriptorAboveTwo) {
  const int leaky = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(leaky, 0);
  const std::vector<std::string> argv{"sh", "-c", "ls /proc/$$/fd; true"};

  const auto ran = platform::run(argv);
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->out, "0\n1\n2\n");
  const auto fed = platform::run(argv, {.stdin_text = "x"});
  ASSERT_TRUE(fed);
  EXPECT_EQ(fed->out, "0\n1\n2\n");

  auto piped = platform::spawn_piped(argv);
  ASSERT_TRUE(piped);
  std::string out;
  char buf[256];
  for (ssize_t n; (n = ::read(piped->out.get(), buf, sizeof buf)) > 0;) {
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::waitpid(piped->pid, nullptr, 0);
  EXPECT_EQ(out, "0\n1\n2\n");
  ::close(leaky);
}

TEST(PlatformRun, ReportsAMissingProgramAndSignals) {
  platform::RunFailure failure{};
  EXPECT_FALSE(platform::run({"quarvel-no-such-program"}, {}, &failure));
  EXPECT_EQ(failure.kind, platform::RunError::SpawnFailed);
  EXPECT_FALSE(platform::run({}, {}, &failure));
  EXPECT_EQ(failure.kind, platform::RunError::EmptyArgv);

  auto killed = platform::run({"sh", "-c", "kill -TERM $$"});
  ASSERT_TRUE(killed);
  EXPECT_EQ(killed->exit_status, 128 + 15);
}

}  // namespace
}  // namespace quarvel
