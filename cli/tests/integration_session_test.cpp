// The whole CLI on its terminal: the line editor with the command trees behind it.

#include "cli_program.hpp"
#include "db/config_db.hpp"
#include "store/apply.hpp"
#include "store/boot.hpp"
#include "tables/config_traits.hpp"
#include "tables/records.hpp"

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

// The main road of a change, typed: a port, a VLAN and the bridge priority staged, the
// pending list looked at, then applied to the switch application and committed.
TEST_F(SessionProgramTest, StagesShowsAndAppliesAPortAVlanAndTheBridgePriority) {
  // Types a line and gives what was written after its echo, up to the next prompt.
  const auto enter = [&](std::string_view line, std::string_view prompt) {
    const std::string echo = std::string(line) + erase(line.size()) + std::string(line);
    const std::string written =
        keys(std::string(line) + "\r", "Quarvel Switch" + std::string(prompt) + " ");
    EXPECT_TRUE(written.starts_with(echo)) << ::testing::PrintToString(written);
    return written.substr(std::min(echo.size(), written.size()));
  };
  // What follows a command's output: the end of the line and the next prompt.
  const auto bare = [](std::string_view prompt) {
    return "\r\nQuarvel Switch" + std::string(prompt) + " ";
  };
  enter("configure", "(config)#");
  enter("interface 4", "(port 4)#");
  EXPECT_EQ(enter("speed 1g", "(port 4)#"), bare("(port 4)#"));
  EXPECT_EQ(enter("flowcontrol on", "(port 4)#"), bare("(port 4)#"));
  enter("exit", "(config)#");
  enter("vlan 30", "(vlan 30)#");
  EXPECT_EQ(enter("name cameras", "(vlan 30)#"), bare("(vlan 30)#"));
  EXPECT_EQ(enter("port 4 t", "(vlan 30)#"), bare("(vlan 30)#"));
  enter("exit", "(config)#");
  EXPECT_EQ(enter("stp priority 8192", "(config)#"), bare("(config)#"));
  enter("end", "(apply?)#");

  // Output lines end in "\r\n" on the terminal.
  EXPECT_EQ(enter("show", "(apply?)#"),
            "\r\n\r\nPENDING:\r\n=========\r\n\r\n\r\n"
            "\r\nSTPCONFIGS\r\n\r\n--------------\r\n\r\npriority: 32768 => 8192\r\n"
            "\r\nPORT 4\r\n\r\n--------------\r\n"
            "\r\nlink: AUTO => 1G\r\n\r\nflow_control: NONE => BOTH\r\n"
            "\r\nVLAN 30\r\n\r\n--------------\r\n"
            "\r\nmarked_delete: None => 0\r\n\r\nenable: None => 1\r\n"
            "\r\ndescription: None => cameras\r\n\r\nport_tags: None => EEETEEEEEEEEEE\r\n"
            "\r\nenable_querier: None => 0\r\n\r\nipv4_enable: None => 0\r\n"
            "\r\nipv4_address: None => \r\n\r\nipv4_netmask: None => \r\n"
            "\r\nipv6_enable: None => 0\r\n\r\nipv6_address: None => \r\n" +
                bare("(apply?)#"));

  // A clean apply prints nothing and ends in the top mode.
  EXPECT_EQ(enter("apply", "#"), bare("#"));
  for (std::string_view line :
       {"spanning-tree mst 0 priority 8192", "int 2.5GigabitEthernet 1/4", "speed 1000",
        "flowcontrol on", "switchport hybrid allowed vlan add 30"}) {
    EXPECT_TRUE(switch_received(line)) << line;
  }
  auto db = storage::open_config_db(false);
  EXPECT_FALSE(storage::has_pending_changes(db));
  const auto port = MultiRowConfig<PortConfig>::load_staged_or_applied(db, false, 4);
  ASSERT_TRUE(port);
  EXPECT_EQ(port->link, "1G");
  EXPECT_EQ(port->flow_control, "BOTH");
  const auto vlan = MultiRowConfig<VlanConfig>::load_staged_or_applied(db, false, 30);
  ASSERT_TRUE(vlan);
  EXPECT_EQ(vlan->description, "cameras");
  EXPECT_EQ(vlan->port_tags, "EEETEEEEEEEEEE");
  EXPECT_EQ(SingleRowConfig<STPConfig>::load_staged_or_applied(db, false)->priority, 8192);

  // With nothing pending, "end" goes straight back to the top mode.
  enter("configure", "(config)#");
  enter("end", "#");
  type(*cli_, "\x04");
  EXPECT_EQ(cli_->wait_exit(), 0);
}

}  // namespace
}  // namespace quarvel::cli
