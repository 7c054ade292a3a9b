// The whole CLI on its terminal: the line editor with the command trees behind it.

#include "cli_program.hpp"
#include "storage/boot.hpp"

namespace quarvel::cli {
namespace {

std::string erase(std::size_t n) { return "\x1b[" + std::to_string(n) + "D\x1b[0K"; }

class SessionProgramTest : public CliProgramTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(storage::setup_config_db());
    cli_ = start({"remote"});
    ASSERT_TRUE(cli_->wait_for(kPrompt)) << cli_->output();
  }

  // Types keys and returns what the program writes up to and including `until`.
  std::string keys(std::string_view typed, std::string_view until) {
    type(*cli_, typed);
    auto written = cli_->read_until(until);
    EXPECT_TRUE(written) << ::testing::PrintToString(cli_->unread());
    return written.value_or("");
  }

  std::unique_ptr<testing::PtyProcess> cli_;
};

TEST_F(SessionProgramTest, TypesThroughSeveralModesWithTabAndHelp) {
  // Tab completes without running or breaking the line.
  EXPECT_EQ(keys("conf\t", "configure"), "conf" + erase(4) + "configure");
  EXPECT_EQ(keys("\r", "Quarvel Switch(config)# "),
            erase(9) + "configure\r\nQuarvel Switch(config)# ");

  keys("int\t", "interface");
  EXPECT_EQ(keys(" 3\r", "Quarvel Switch(port 3)# "),
            " 3" + erase(11) + "interface 3\r\nQuarvel Switch(port 3)# ");

  // "?" lists the choices and writes the line again; it is never typed.
  const std::string help = keys("lag ?", "Quarvel Switch(port 3)# lag ");
  for (const char* name : {"key", "priority", "role", "timeout"}) {
    EXPECT_NE(help.find(std::string("\x1b[3C") + name), std::string::npos) << name << help;
  }
  EXPECT_TRUE(help.starts_with("lag \x1b[2B\x1b[")) << ::testing::PrintToString(help);

  // Several matches: Tab lists them as "?" does and leaves the line.
  const std::string listed = keys("\x7f\x7f\x7f\x7fsh\t", "Quarvel Switch(port 3)# sh");
  EXPECT_NE(listed.find("shutdown"), std::string::npos) << listed;

  // "end" goes back to the top mode; the top mode's list leaves out hidden commands.
  EXPECT_EQ(keys("\x7f\x7f"
                 "end\r",
                 "Quarvel Switch# "),
            erase(1) + erase(1) + "end" + erase(3) + "end\r\nQuarvel Switch# ");
  const std::string top = keys("?", "\r\nQuarvel Switch# ");
  EXPECT_NE(top.find("\x1b[3C"
                     "configure"),
            std::string::npos);
  EXPECT_EQ(top.find("go-to-engineering-mode"), std::string::npos);

  // The history holds the completed lines of all modes, newest first.
  EXPECT_EQ(keys("\x1b[A\x1b[A\x1b[A", "configure"),
            "end" + erase(3) + "interface 3" + erase(11) + "configure");
  EXPECT_EQ(keys("\x1b[B\x1b[B\x1b[B", erase(3)),
            erase(9) + "interface 3" + erase(11) + "end" + erase(3));

  // A line that matches nothing stays as typed under the new prompt.
  EXPECT_EQ(keys("zzz\r", "Quarvel Switch# zzz"), "zzz\r\nQuarvel Switch# zzz");
  keys(
      "\x7f\x7f\x7f"
      "exit\r",
      "exit");
  EXPECT_EQ(cli_->wait_exit(), 1);
}

TEST_F(SessionProgramTest, ASecretIsNeitherShownAgainNorKeptInTheHistory) {
  keys("configure\r", "Quarvel Switch(config)# ");
  const std::string typed = "snmp-server community s3cret";
  const std::string written = keys(typed + "\r", "Quarvel Switch(config)# ");
  // Echoed as typed, then written back with the secret masked.
  EXPECT_TRUE(written.starts_with(typed + erase(28) + "snmp-server community ********"))
      << ::testing::PrintToString(written);
  EXPECT_EQ(written.find("s3cret", typed.size()), std::string::npos)
      << ::testing::PrintToString(written);

  // Up skips it: the only entry is the line before; a second Up changes nothing.
  EXPECT_EQ(keys("\x1b[A", "configure"), "configure");
  EXPECT_EQ(keys("\x1b[A\x1b[B", erase(9)), erase(9));
  type(*cli_, "\x04");
  EXPECT_EQ(cli_->wait_exit(), 0);
  const std::string& all = cli_->output();
  EXPECT_EQ(all.find("s3cret", all.find("s3cret") + 1), std::string::npos);
}

}  // namespace
}  // namespace quarvel::cli
