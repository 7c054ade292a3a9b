/*
 * Checks the shell steps that carry SSH, telnet and web-server settings to the running system. A
 * row is turned into a settings file below /tmp, and then the affected process is killed. Some
 * tests compare the step texts, others run the steps in a temporary root with a stubbed killall
 * and look at the files and recorded calls. The defaults of the SSH and autobackup areas are
 * pinned as well.
 */
#include <gtest/gtest.h>

#include <string>

#include "areas/autobackup.hpp"
#include "areas/ssh.hpp"
#include "areas/webserver.hpp"
#include "shell_step_runner.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

SSHConfig ssh_row(int32_t port, bool passwords, bool telnet) {
  SSHConfig row = ssh::default_config();
  row.port = port;
  row.allow_passwords = passwords;
  row.allow_telnet = telnet;
  return row;
}

TEST(SshArea, Defaults) {
  SSHConfig ssh;
  ssh.enable = true;
  ssh.port = 22;
  ssh.allow_passwords = true;
  EXPECT_EQ(ssh::default_config(), ssh);
  EXPECT_EQ(autobackup::default_config(), AutoBackupConfig{});
}

TEST(SshArea, ExtraArguments) {
  const struct {
    int32_t port;
    bool passwords;
    // Only departures from the defaults are spelled out: port 22 adds no -p, and allowed passwords
    // add no -s, the dropbear option that turns password logins off.
    std::string_view args;
  } cases[] = {
      {22, true, ""}, {2222, false, "-p 2222 -s"}, {22, false, "-s"}, {8022, true, "-p 8022"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ssh::extra_arguments(ssh_row(c.port, c.passwords, false)), c.args) << c.port;
  }
}

TEST(SshArea, StepTexts) {
  testing::TempRoot root;
  const std::string args_file = root.dir() + "/tmp/quarvel-dropbear-extra-args";
  const std::string flag = root.dir() + "/tmp/quarvel-telnetd-disabled";
  // The order matters: the arguments are written before dropbear is killed, so an instance started
  // afterwards can find the new ones. The telnet flag likewise exists before telnetd is killed.
  // "|| true" lets a step succeed when no such process runs.
  EXPECT_EQ(ssh::system_steps(ssh_row(2222, false, false)),
            (ShellSteps{{"printf '%s' '-p 2222 -s' > " + args_file, false},
                        {"killall dropbear 2>/dev/null || true", false},
                        {"touch " + flag + "; killall telnetd 2>/dev/null || true", false}}));
  // Default values still write the file, now empty, which clears arguments left by an earlier row.
  // Allowing telnet only removes the flag and kills nothing.
  EXPECT_EQ(ssh::system_steps(ssh_row(22, true, true)),
            (ShellSteps{{"printf '%s' '' > " + args_file, false},
                        {"killall dropbear 2>/dev/null || true", false},
                        {"rm -f " + flag, false}}));
}

TEST(SshArea, StepsRunForReal) {
  testing::TempRoot root;
  root.add_stub("killall", "", 1);  // no such process: the steps still succeed

  testing::run_steps(ssh::system_steps(ssh_row(2222, false, false)));
  EXPECT_EQ(root.read_file("/tmp/quarvel-dropbear-extra-args"), "-p 2222 -s");
  EXPECT_EQ(root.read_file("/tmp/quarvel-telnetd-disabled"), "");
  const auto kills = root.stub_calls("killall");
  ASSERT_EQ(kills.size(), 2u);
  EXPECT_EQ(kills[0].args, std::vector<std::string>{"dropbear"});
  EXPECT_EQ(kills[1].args, std::vector<std::string>{"telnetd"});

  // Run on the same root, so this row has to undo what the first one left behind.
  testing::run_steps(ssh::system_steps(ssh_row(22, true, true)));
  EXPECT_EQ(root.read_file("/tmp/quarvel-dropbear-extra-args"), "");
  EXPECT_FALSE(root.exists("/tmp/quarvel-telnetd-disabled"));
  // Two calls from the first run plus one for dropbear; telnetd is not killed when telnet is
  // allowed.
  EXPECT_EQ(root.stub_calls("killall").size(), 3u);
}

TEST(WebServerArea, SettingsFileRunsForReal) {
  testing::TempRoot root;
  root.add_stub("killall");
  WebServerConfig row;
  row.https_enable = true;
  row.https_port = 443;
  row.allow_http = true;
  row.http_port = 80;
  // The settings file comes first and the kill second, as with dropbear.
  const ShellSteps steps = webserver::system_steps(row);
  ASSERT_EQ(steps.size(), 2u);
  EXPECT_EQ(steps[1], (ShellStep{"killall quarvel-webui 2>/dev/null || true", false}));
  testing::run_steps(steps);
  EXPECT_EQ(root.read_file("/tmp/quarvel-webui-config"),
            "http_port=80\nhttps_port=443\nhttps_enable=true\nallow_http=true\n");
  EXPECT_EQ(root.stub_calls("killall").at(0).args, std::vector<std::string>{"quarvel-webui"});

  row.https_enable = false;
  row.allow_http = false;
  row.http_port = 8080;
  // Both ports are written even when https_enable and allow_http are false.
  EXPECT_EQ(webserver::settings_text(row),
            "http_port=8080\nhttps_port=443\nhttps_enable=false\nallow_http=false\n");
}

}  // namespace
}  // namespace quarvel
