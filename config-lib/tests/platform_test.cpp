#include <gtest/gtest.h>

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
