// The network tools and the shell on the CLI's own terminal, with stub programs first
// in PATH.

#include "cli_program.hpp"
#include "store/boot.hpp"

namespace quarvel::cli {
namespace {

class SystemProgramTest : public CliProgramTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(storage::setup_config_db());
    cli_ = start({"remote"});
    ASSERT_TRUE(cli_->wait_for(kPrompt)) << cli_->output();
  }

  // Types a command line and returns what the program writes up to the next prompt.
  std::string command(std::string_view line) {
    type(*cli_, std::string(line) + "\r");
    auto written = cli_->read_until(kPrompt);
    EXPECT_TRUE(written) << ::testing::PrintToString(cli_->unread());
    return written.value_or("");
  }

  std::unique_ptr<testing::PtyProcess> cli_;
};

TEST_F(SystemProgramTest, PingAndTracerouteTakeTheTargetAsOneOperand) {
  root_.add_stub("ping", "64 bytes from 10.0.0.1\n");
  root_.add_stub("traceroute", " 1  gateway (10.0.0.1)\n");
  const std::string pinged = command("ping 10.0.0.1");
  EXPECT_NE(pinged.find("\r\npinging 10.0.0.1\r\n64 bytes from 10.0.0.1\r\n"), std::string::npos)
      << pinged;
  const std::string traced = command("traceroute switch-2.example.com");
  EXPECT_NE(traced.find(" 1  gateway (10.0.0.1)"), std::string::npos) << traced;

  // Options and shell text never reach the tools.
  for (const char* line : {"ping -f 10.0.0.1", "ping", "ping 10.0.0.1;reboot", "traceroute -I x",
                           "traceroute $(reboot)"}) {
    const std::string refused = command(line);
    EXPECT_NE(refused.find("\r\n Enter a host name or an IP address\r\n"), std::string::npos)
        << line << ": " << refused;
  }
  const auto pings = root_.stub_calls("ping");
  ASSERT_EQ(pings.size(), 1u);
  EXPECT_EQ(pings[0].args, (std::vector<std::string>{"-c", "4", "--", "10.0.0.1"}));
  const auto traces = root_.stub_calls("traceroute");
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_EQ(traces[0].args, (std::vector<std::string>{"--", "switch-2.example.com"}));
}

TEST_F(SystemProgramTest, CtrlCStopsTheToolAndNotTheCli) {
  root_.add_script_stub("ping", "echo started\nexec sleep 30");
  type(*cli_, "ping 10.0.0.1\r");
  ASSERT_TRUE(cli_->wait_for("started")) << cli_->output();
  // Keys typed meanwhile are dropped; Ctrl-C ends the tool.
  cli_->write("abc\x03");
  ASSERT_TRUE(cli_->wait_for(kPrompt)) << cli_->output();
  // The line is empty: Ctrl-D ends the session.
  type(*cli_, "\x04");
  EXPECT_EQ(cli_->wait_exit(), 0);
}

TEST_F(SystemProgramTest, MissingToolIsReported) {
  // Only the stub directory on the search path, and no traceroute in it.
  testing::PtyProcess::Options options;
  options.env = {{"PATH", root_.stub_dir()}};
  auto cli = start({"remote"}, options);
  ASSERT_TRUE(cli->wait_for(kPrompt)) << cli->output();
  type(*cli, "traceroute 10.0.0.1\r");
  auto written = cli->read_until(kPrompt);
  ASSERT_TRUE(written) << cli->output();
  EXPECT_NE(written->find("Failed to spawn child process: traceroute: No such file or directory"),
            std::string::npos)
      << *written;
}

TEST_F(SystemProgramTest, CmdlineReplacesTheCliWithAShell) {
  // Neither /usr/bin/bash nor /bin/sh in the root: nothing to start, the CLI goes on.
  const std::string failed = command("cmdline");
  EXPECT_NE(failed.find("\r\n  Dropping to shell \r\n \r\n"), std::string::npos) << failed;

  root_.write_file("/bin/sh", "#!/bin/sh\necho plain-sh \"$#\"\nexit 7\n", 0755);
  type(*cli_, "cmdline\r");
  EXPECT_TRUE(cli_->wait_for("plain-sh 0")) << cli_->output();
  EXPECT_EQ(cli_->wait_exit(), 7);
}

TEST_F(SystemProgramTest, CmdlinePrefersBash) {
  root_.write_file("/usr/bin/bash", "");
  // The shell holds none of the CLI's database files or sockets.
  root_.add_script_stub("bash", "echo stub-bash \"$#\"\nls -l /proc/$$/fd\necho listed\nexit 5");
  type(*cli_, "cmdline\r");
  EXPECT_TRUE(cli_->wait_for("stub-bash 0")) << cli_->output();
  EXPECT_TRUE(cli_->wait_for("listed")) << cli_->output();
  EXPECT_EQ(cli_->wait_exit(), 5);
  const std::string listing = cli_->output();
  EXPECT_EQ(listing.find("socket:"), std::string::npos) << listing;
  EXPECT_EQ(listing.find(".db"), std::string::npos) << listing;
}

}  // namespace
}  // namespace quarvel::cli
