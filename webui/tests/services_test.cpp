/*
 * Checks opening an ICLI session and writing to the switch log, both against a temporary root
 * whose log is read back.
 */
#include "server/services.hpp"

#include <gtest/gtest.h>

#include "fake_switch/fake_switch.hpp"
#include "temp_root.hpp"

namespace quarvel::webui {
namespace {

using namespace std::chrono_literals;

TEST(OpenIcliSession, RetriesOnceASecondUntilItsDeadline) {
  testing::TempRoot root;
  // No fake switch runs yet, so the attempts at about 0 s and 1 s fail before 1500 ms are over.
  // That gives two log entries, and the message shows the limit in whole seconds, as 1.
  auto missing = open_icli_session(1500ms);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text.starts_with(
      "The switch application did not accept an ICLI session within 1 s ("))
      << missing.error().text;
  const auto log = root.switch_log_entries();
  ASSERT_EQ(log.size(), 2u);
  for (const auto& line : log) {
    EXPECT_TRUE(line.starts_with("WEBSERVER Error opening the ICLI session: ")) << line;
  }

  fake_switch::FakeSwitch sw;
  auto session = open_icli_session(1500ms);
  ASSERT_TRUE(session) << session.error().text;
  EXPECT_EQ(session->user(), "admin");
}

TEST(WebLog, WritesTheSwitchLogOrSaysWhyNot) {
  testing::TempRoot root;
  web_log("hello");
  EXPECT_EQ(root.switch_log_entries(), std::vector<std::string>{"WEBSERVER hello"});
  root.remove("/var/log/messages");
  root.remove("/var/log");  // nowhere to write: the caller still goes on
  ::testing::internal::CaptureStdout();
  // Capturing has to start before this call, since the notice about the failed write goes to
  // standard output.
  web_log("lost");
  EXPECT_FALSE(::testing::internal::GetCapturedStdout().empty());
}

}  // namespace
}  // namespace quarvel::webui
