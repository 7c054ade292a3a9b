/*
 * Checks the switch log from both ends: how a line is stamped, escaped and appended, and how the
 * file is read back, along with the file that turns debug verbosity on. Stamps depend on the
 * process time zone, so the fixture sets UTC before each test. Files live under a temporary root,
 * which the logging paths resolve into.
 */
#include <gtest/gtest.h>

#include <ctime>

#include "logging/switch_log.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

class SwitchLogTest : public ::testing::Test {
 protected:
  // The environment is shared by the whole process. Setting it here each time also keeps the New
  // York zone of one test out of the next.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  testing::TempRoot root;
};

// Builds an epoch time from calendar fields. std::tm counts years from 1900 and months from 0, so
// March 2026 is stored as 126 and 2. timegm reads the fields as UTC whatever TZ says, so the input
// stays fixed when a test changes the zone.
long long utc(int year, int mon, int day, int h, int m, int s) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = mon - 1;
  tm.tm_mday = day;
  tm.tm_hour = h;
  tm.tm_min = m;
  tm.tm_sec = s;
  return static_cast<long long>(::timegm(&tm));
}

TEST_F(SwitchLogTest, StampsLinesWithMonthLettersAndPaddedFields) {
  EXPECT_EQ(logging::format_line(utc(2026, 3, 7, 9, 5, 3), "BOOT", "up"),
            "MAR 07 09:05:03 BOOT up");
  EXPECT_EQ(logging::format_line(utc(2026, 12, 31, 23, 59, 59), "APPLY", "x"),
            "DEC 31 23:59:59 APPLY x");
  // An empty message still leaves the space after the tag.
  EXPECT_EQ(logging::format_line(utc(2026, 1, 1, 0, 0, 0), "T", ""), "JAN 01 00:00:00 T ");
}

TEST_F(SwitchLogTest, StampsLocalTime) {
  ::setenv("TZ", "America/New_York", 1);
  ::tzset();
  // New York is five hours behind UTC in January, so 12:00 becomes 07:00.
  EXPECT_EQ(logging::format_line(utc(2026, 1, 15, 12, 0, 0), "T", "m"), "JAN 15 07:00:00 T m");
}

TEST_F(SwitchLogTest, CreatesTheFileWithMode0644AndAppends) {
  const auto path = logging::log_file_path();
  EXPECT_EQ(path, root.path("/var/log/messages"));
  // Without this the common umask of 022 would turn a wider mode into 0644 and hide it.
  const mode_t old = ::umask(0);
  auto first = logging::log_event(path, "STORAGE", "first");
  ::umask(old);
  ASSERT_TRUE(first);
  EXPECT_EQ(root.file_mode("/var/log/messages"), 0644u);
  ASSERT_TRUE(logging::log_event(path, "APPLY", "second"));
  EXPECT_EQ(root.switch_log_entries(), (std::vector<std::string>{"STORAGE first", "APPLY second"}));
  // log_event returns the complete stamped line, the same text that lands in the file.
  EXPECT_EQ(root.switch_log().front(), *first);

  root.remove("/var/log/messages");
  // The path has to be opened anew for each event; a descriptor kept from before would write to
  // the removed file.
  ASSERT_TRUE(logging::log_event(path, "BOOT", "again"));
  EXPECT_EQ(root.switch_log_entries(), (std::vector<std::string>{"BOOT again"}));
}

TEST_F(SwitchLogTest, ControlCharactersCannotForgeLines) {
  const auto path = logging::log_file_path();
  auto line = logging::log_event(path, "SWITCH\nCORE", "a\nJAN 01 00:00:00 APPLY forged\r\x01");
  ASSERT_TRUE(line);
  auto lines = logging::read_all_logs(path);
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 1u);
  // The stamp with its trailing space takes 16 characters (3+1+2+1+8+1), so this is the tag and
  // message. Newlines and control characters in both are written as visible escapes, which leaves
  // one line in the file.
  EXPECT_EQ(lines->front().substr(16), "SWITCH\\nCORE a\\nJAN 01 00:00:00 APPLY forged\\r\\x01");
}

TEST_F(SwitchLogTest, ReportsWriteFailuresWithTheLine) {
  auto missing_dir = logging::log_event(root.path("/nope/messages"), "T", "m");
  ASSERT_FALSE(missing_dir);
  EXPECT_EQ(missing_dir.error().kind, logging::LogError::Kind::LoggingFailedNewFile);
  EXPECT_TRUE(missing_dir.error().to_string().starts_with(
      "Failed to create file during logging of log event: "));
  EXPECT_TRUE(missing_dir.error().to_string().ends_with(" T m"));

  // The path exists, so nothing is to be created and the failure is reported as the append kind,
  // again with the line in its text.
  auto append = logging::append_line(root.path("/var/log"), "line");  // a directory
  ASSERT_FALSE(append);
  EXPECT_EQ(append.error().to_string(), "Failed to record log event: line");
  EXPECT_EQ(append.error().debug_string(), "LoggingFailed { log_line: \"line\" }");
  const logging::LogError clear{logging::LogError::Kind::ClearLogFailed, {}};
  EXPECT_EQ(clear.to_string(), "Clearing log failed");
}

TEST_F(SwitchLogTest, ReadsLinesBack) {
  struct Case {
    std::string content;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\n\nb\n", {"a", "", "b"}},
  };
  // A final newline ends the last line instead of starting an empty one, an empty line in the
  // middle is kept, and a carriage return before the newline is dropped.
  for (const auto& c : cases) {
    root.write_file("/var/log/messages", c.content);
    auto lines = logging::read_all_logs(logging::log_file_path());
    ASSERT_TRUE(lines) << c.content;
    EXPECT_EQ(*lines, c.lines) << c.content;
  }
  // The byte 0xff cannot occur in UTF-8, and one such byte fails the whole read.
  root.write_file("/var/log/messages", "bad \xff\n");
  EXPECT_FALSE(logging::read_all_logs(logging::log_file_path()));
  root.remove("/var/log/messages");
  auto missing = logging::read_all_logs(logging::log_file_path());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().to_string(),
            "Reading all logs failed with error No such file or directory");
}

TEST_F(SwitchLogTest, DebugVerbosityWord) {
  struct Case {
    const char* content;
    bool debug;
  };
  // The content is trimmed and compared as a whole word without regard to case, so "debugging"
  // does not count.
  for (const Case c :
       {Case{" DEBUG\n", true}, Case{"debug", true}, Case{"Debug\r\n", true},
        Case{"debugging", false}, Case{"", false}, Case{"normal", false}, Case{"de bug", false}}) {
    root.write_file("/switch/log_verbosity", c.content);
    EXPECT_EQ(logging::is_debug_verbosity(), c.debug) << c.content;
  }
  root.remove("/switch/log_verbosity");
  EXPECT_FALSE(logging::is_debug_verbosity());
}

}  // namespace
}  // namespace quarvel
