// Command modes: prompts, entering and leaving modes through Enter, entry numbers,
// the board's port range, and the way into "(apply?)#" when changes are staged.

#include <gtest/gtest.h>

#include <string>

#include "db/config_db.hpp"
#include "engine/dispatch.hpp"
#include "engine/modes.hpp"
#include "engine/session.hpp"
#include "engine/trees.hpp"
#include "sql/executor.hpp"
#include "tables/records.hpp"
#include "temp_root.hpp"

namespace quarvel::cli {
namespace {

using M = ModeCode;

TEST(CliModePrompt, EveryMode) {
  // The entry number appears only in modes that have entries; the others print a fixed text.
  const std::vector<std::pair<CliMode, std::string>> cases = {
      {CliMode::top(), "#"},
      {CliMode::of(M::Config), "(config)#"},
      {CliMode::of(M::Port, 14), "(port 14)#"},
      {CliMode::of(M::Vlan, 5), "(vlan 5)#"},
      {CliMode::of(M::QosRule, 65535), "(qos-rule 65535)#"},
      {CliMode::of(M::MstiInstance, 7), "(msti-instance 7)#"},
      {CliMode::of(M::AccessControl, 1), "(accesscontrol 1)#"},
      {CliMode::of(M::Watchdog, 4094), "(watchdog 4094)#"},
      {CliMode::of(M::Engineering), "(engineering)#"},
      {CliMode::of(M::Apply), "(apply?)#"},
  };
  for (const auto& [mode, prompt] : cases) EXPECT_EQ(mode.prompt_text(), prompt);
  // Equality compares the mode and ignores the entry number. Code that must tell port 1 from port
  // 2 has to compare the number too.
  EXPECT_EQ(CliMode::of(M::Port, 1), CliMode::of(M::Port, 2));  // same mode, other entry
  // A number given to a mode without entries is not kept: the 9 reads back as 0.
  EXPECT_EQ(CliMode::of(M::Config, 9).current_id(), 0u);
}

class ModesTest : public ::testing::Test {
 protected:
  ModesTest() {
    // This model stands for a board with 14 ports, the upper limit that the interface cases below
    // rely on.
    root.write_file("/tmp/switch_model", "ZP8-14-600-DC");
    session.db = storage::open_config_db(true);
    SwitchConfig applied;
    applied.name = "sw";
    // Marks the row as applied. Rows inserted without setting this field, as in stage_a_change(),
    // count as staged.
    applied.applied_status = 1;
    EXPECT_TRUE(sql::insert(*session.db, applied));
    // Differs from the name in the database, so a prompt showing "sw" proves that the name was
    // read again and not just kept.
    session.switch_name = "old";
    session.mode_maps = standard_mode_maps();
  }

  // Types the line and presses Enter; returns what was written.
  std::string enter(const std::string& line) {
    session.line = line;
    // A new output for each call, so the returned text holds nothing from earlier lines.
    StringOutput out;
    dispatch_line(session, out);
    return out.text();
  }
  // Adds a second configuration row beside the applied one. Its different name lets the tests see
  // which of the two the prompt uses.
  void stage_a_change() {
    SwitchConfig staged;
    staged.name = "sw-staged";
    EXPECT_TRUE(sql::insert(*session.db, staged));
  }
  std::string prompt() const { return session.mode.prompt_text(); }
  std::string previous() const { return session.previous_mode.prompt_text(); }

  // Declared before the session so that it is destroyed after it; the session's database handle is
  // gone before the temporary root is.
  testing::TempRoot root;
  Session session;
};

TEST_F(ModesTest, ExitReturnsToWhereTheModeWasEntered) {
  const std::string written = enter("configure");
  EXPECT_TRUE(written.ends_with("\nsw(config)# ")) << written;  // the name is read again
  // Entering a mode stores the one just left as the previous mode, and "exit" goes back there.
  // After the exit from the vlan the previous mode is "#", so a second exit reaches the top.
  enter("vlan 5");
  EXPECT_EQ(prompt_line(session), "sw(vlan 5)# ");
  EXPECT_EQ(previous(), "(config)#");
  enter("exit");
  EXPECT_EQ(prompt(), "(config)#");
  EXPECT_EQ(previous(), "#");
  enter("exit");
  EXPECT_EQ(prompt(), "#");

  // Port to port, then exit twice: back to the first port, then to "#".
  enter("configure");
  enter("interface 1");
  // Entered from within port 1, so port 1 becomes the previous mode and the first exit leads there
  // instead of to the configuration mode. Only one step back is remembered, which is why the next
  // exit goes to "#".
  enter("int 2");
  EXPECT_EQ(prompt(), "(port 2)#");
  EXPECT_EQ(previous(), "(port 1)#");
  enter("exit");
  EXPECT_EQ(prompt(), "(port 1)#");
  enter("exit");
  EXPECT_EQ(prompt(), "#");

  enter("go-to-engineering-mode");
  EXPECT_EQ(prompt(), "(engineering)#");
  enter("exit");
  EXPECT_EQ(prompt(), "#");
  enter("go-to-engineering-mode");
  enter("end");
  EXPECT_EQ(prompt(), "#");
}

TEST_F(ModesTest, StagedChangesLeadToApplyMode) {
  enter("configure");
  // "msti" is enough to find the msti_instance node. With no staged row in the database, "end"
  // from this depth goes straight to the top mode.
  enter("stp msti 3");
  EXPECT_EQ(prompt(), "(msti-instance 3)#");
  enter("end");
  EXPECT_EQ(prompt(), "#");  // nothing staged

  stage_a_change();
  // The same two commands that led to "#" in the test above now stop in apply mode, because
  // leaving the configuration looks for staged rows.
  enter("configure");
  enter("exit");
  EXPECT_EQ(prompt(), "(apply?)#");
  EXPECT_EQ(previous(), "#");
  // In apply mode "end" and "exit" differ: "end" stays while something is staged, "exit" leaves
  // and keeps the staged row. That is why the later "end" from the watchdog lands in apply mode
  // again.
  enter("end");  // still staged: stays
  EXPECT_EQ(prompt(), "(apply?)#");
  enter("exit");  // keeps the changes
  EXPECT_EQ(prompt(), "#");
  enter("end");  // nothing in the top mode
  EXPECT_EQ(prompt(), "#");

  enter("configure");
  enter("watchdog 9");
  EXPECT_EQ(prompt_line(session), "sw-staged(watchdog 9)# ");
  enter("end");
  EXPECT_EQ(prompt(), "(apply?)#");

  // The staged name is the one the prompt shows.
  EXPECT_EQ(session.switch_name, "sw-staged");
}

// Keys as the editor hands them over: Tab, '?' and Enter through several modes.
TEST_F(ModesTest, SessionThroughSeveralModesWithTabAndHelp) {
  // One output collects several operations, so it has to be emptied with take() before the bytes
  // of a single one are checked.
  StringOutput out;
  session.line = "conf";
  complete_line(session, out);
  EXPECT_EQ(session.line, "configure");
  dispatch_line(session, out);
  EXPECT_EQ(prompt_line(session), "sw(config)# ");

  session.line = "int";
  complete_line(session, out);
  // Tab turned "int" into "interface" without a trailing space, so the space before the number is
  // added here.
  session.line += " 3";
  dispatch_line(session, out);
  EXPECT_EQ(prompt_line(session), "sw(port 3)# ");

  out.take();
  session.line = "lag ";
  show_help(session, out);
  const std::string help = out.take();
  for (const char* name : {"key", "priority", "role", "timeout"}) {
    EXPECT_NE(help.find(std::string("\x1b[3C") + name), std::string::npos) << name;
  }
  EXPECT_TRUE(help.ends_with("\nsw(port 3)# lag ")) << help;
  EXPECT_EQ(session.line, "lag ");

  session.line = "sh";
  complete_line(session, out);  // "show" and "shutdown": the list, the line unchanged
  EXPECT_EQ(session.line, "sh");
  EXPECT_NE(out.take().find("shutdown"), std::string::npos);

  session.line = "end";
  dispatch_line(session, out);
  EXPECT_EQ(prompt_line(session), "sw# ");
  // Newest first, and in completed form. Only the three lines given to Enter are present; the Tab
  // and '?' requests left no entry.
  EXPECT_EQ(session.history, std::deque<std::string>({"end", "interface 3", "configure"}));
}

TEST_F(ModesTest, ApplyReturnsToTheTopModeAndExitEndsTheProgram) {
  CliMode previous = CliMode::of(M::Config);
  CliMode current = CliMode::of(M::Apply);
  StringOutput out;
  // Called directly, without a session. The context refers to the two locals, which is how the
  // handler's change becomes visible in them. The mode that was current moves to previous.
  return_to_top_mode(CmdArg{arg::ModeContext{previous, current}, out});
  EXPECT_EQ(current.code, M::Top);
  EXPECT_EQ(previous.code, M::Apply);
  // A handler given another argument changes nothing.
  enter_config_mode(CmdArg{arg::NoArg{}, out});

  // ProgramExit passes through dispatch_line up to the caller, unlike a failed command, which is
  // reported and followed by a prompt. FAIL() is reached only when nothing was thrown.
  try {
    enter("exit");
    FAIL() << "exit in the top mode must end the program";
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.status, 1);
  }
}

TEST_F(ModesTest, EntryNumbers) {
  struct Case {
    std::string line;
    std::string entered;  // prompt after the line; empty: refused with `message`
    std::string message;
  };
  const std::string vlan = "\n\n  Vlan number must be a value between 1-4094\n\n";
  // The limits are tried from both sides, such as vlan 4094 and 4095. A missing number, trailing
  // letters and a value too large for 32 bits give the same range message as a number out of
  // range, while a leading plus sign is accepted.
  const std::vector<Case> cases = {
      {"vlan 4094", "(vlan 4094)#", ""},
      {"vlan +12", "(vlan 12)#", ""},
      {"vlan 4095", "", vlan},
      {"vlan -1", "", vlan},
      {"vlan 1a", "", vlan},
      {"vlan", "", vlan},
      {"vlan 0", "", vlan},
      {"vlan 99999999999", "", vlan},
      {"qos 70000", "", "\n\n  QoS rule number must be a value between 1-65535\n\n"},
      {"stp msti_instance 8", "", "\n\n  MSTI Instance id must be a value between 1-7\n\n"},
      {"stp msti_instance 7", "(msti-instance 7)#", ""},
      {"accesscontrol 4095", "", "\n\n  Access Control id must be a value between 1-4094\n\n"},
      {"accesscontrol 12", "(accesscontrol 12)#", ""},
      {"watchdog 0", "", "\n\n  Watchdog id must be a value between 1-4094\n\n"},
      {"interface 14", "(port 14)#", ""},
      {"interface 15", "", "\n\n  Port number must be a value between 1-14\n\n"},
      {"interface 0", "", "\n\n  Port number must be a value between 1-14\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // An accepted line changes both modes, so each case has to start again from the configuration
    // mode entered from the top.
    session.mode = CliMode::of(M::Config);
    session.previous_mode = CliMode::top();
    const std::string written = enter(c.line);
    if (c.entered.empty()) {
      EXPECT_NE(written.find(c.message), std::string::npos) << written;
      // A refused number leaves the current and the previous mode as they were, so "exit" still
      // leads to the same place.
      EXPECT_EQ(prompt(), "(config)#");
      EXPECT_EQ(previous(), "#");
    } else {
      EXPECT_EQ(prompt(), c.entered);
      EXPECT_EQ(previous(), "(config)#");
    }
  }
}

TEST_F(ModesTest, PortRangeFollowsTheBoardModel) {
  // Replaces the file after the session was set up; the new limit applies to the next command, so
  // the model is not remembered from the start.
  root.write_file("/tmp/switch_model", "ZP8-8-200-DC");
  session.mode = CliMode::of(M::Config);
  EXPECT_NE(enter("interface 9").find("\n\n  Port number must be a value between 1-8\n\n"),
            std::string::npos);
  EXPECT_EQ(prompt(), "(config)#");
  enter("interface 8");  // the SFP ports count
  EXPECT_EQ(prompt(), "(port 8)#");

  root.write_file("/tmp/switch_model", "ZP8-6-MINI");
  EXPECT_NE(enter("interface 7").find("between 1-6"), std::string::npos);
  // The session stays in port 8 although this model has only six ports: the range is checked for
  // the number being entered, not for the mode already open.
  EXPECT_EQ(prompt(), "(port 8)#");

  // Without a readable model the 14 ports stay, with a warning.
  root.remove("/tmp/switch_model");
  const std::string written = enter("interface 14");
  EXPECT_NE(written.find("Warning: the switch model cannot be read"), std::string::npos) << written;
  EXPECT_EQ(prompt(), "(port 14)#");
  EXPECT_NE(enter("interface 15").find("between 1-14"), std::string::npos);
}

TEST_F(ModesTest, NewQosRuleNotice) {
  const std::string notice =
      "\n\n Since this is a new QOS rule, it must have it's type and value updated or it will "
      "not be applied\n\n";
  QosRuleConfig rule;
  // Rule 5 exists before it is entered, so no notice is due. Rule 6 has no row, which brings up
  // the notice but does not prevent entering it.
  rule.conf_mark_no = 5;
  rule.applied_status = 1;
  ASSERT_TRUE(sql::insert(*session.db, rule));

  session.mode = CliMode::of(M::Config);
  EXPECT_EQ(enter("qos 5").find(notice), std::string::npos);
  EXPECT_EQ(prompt(), "(qos-rule 5)#");
  // Back to the configuration mode, so that both rules are entered from the same place.
  session.mode = CliMode::of(M::Config);
  EXPECT_NE(enter("qos 6").find(notice), std::string::npos);
  EXPECT_EQ(prompt(), "(qos-rule 6)#");
}

}  // namespace
}  // namespace quarvel::cli
