/*
 * Checks the session's line editor, its history and the switch name in its prompt. Keys go in
 * through CliState, whose output is written to a pipe; the tests compare both the stored line and
 * the exact bytes, since a wrong erase count shows up just in the bytes. Each out_.take() covers
 * the output since the one before.
 */
#include "session/cli_state.hpp"

#include <gtest/gtest.h>

#include "areas/switch.hpp"
#include "pipe_io.hpp"
#include "sql/executor.hpp"
#include "tables/config_traits.hpp"
#include "tables/records.hpp"
#include "temp_root.hpp"

namespace quarvel::cli {
namespace {

// One column left, then clear to the end of the line.
constexpr std::string_view kErase1 = "\x1b[1D\x1b[0K";

// Members are built in the order they are declared: the temporary root has to exist before state_
// opens the database, and the pipe before state_ takes its write end.
class CliStateTest : public ::testing::Test {
 protected:
  testing::TempRoot root_;
  Pipe out_;
  CliState state_{storage::open_config_db(false), "sw", TerminalOutput(out_.write_fd())};

  // Splits by bytes, so it suits ASCII text; a multi-byte character goes to insert_char whole.
  void type(std::string_view text) {
    for (char c : text) state_.insert_char(std::string(1, c));
  }
};

TEST_F(CliStateTest, TypingAndBackspaceWorkOnWholeCharacters) {
  state_.show_prompt();
  type("ab");
  state_.insert_char("\xc3\xa9");
  state_.insert_char("\x03");
  EXPECT_EQ(state_.line(), "ab\xc3\xa9\x03");
  state_.delete_last_char();
  state_.delete_last_char();
  EXPECT_EQ(state_.line(), "ab");
  // The two-byte \xc3\xa9 and the control byte \x03 take one erase apiece.
  EXPECT_EQ(out_.take(), "sw# ab\xc3\xa9\x03" + std::string(kErase1) + std::string(kErase1));

  state_.delete_last_char();
  state_.delete_last_char();
  state_.delete_last_char();  // on the empty line: nothing
  EXPECT_EQ(state_.line(), "");
  EXPECT_EQ(out_.take(), std::string(kErase1) + std::string(kErase1));
}

TEST_F(CliStateTest, HistoryKeepsTheNewestHundredLines) {
  for (int i = 1; i <= 101; ++i) record_history(state_.session(), "line " + std::to_string(i));
  ASSERT_EQ(state_.history().size(), CliState::kHistoryLimit);
  EXPECT_EQ(state_.history().front(), "line 101");
  EXPECT_EQ(state_.history().back(), "line 2");
  // Repeats are kept.
  record_history(state_.session(), "line 101");
  EXPECT_EQ(state_.history()[1], "line 101");
}

TEST_F(CliStateTest, UpAndDownWithOneEntry) {
  state_.history_newer();
  state_.history_older();
  EXPECT_EQ(out_.take(), "");  // nothing to browse

  record_history(state_.session(), "show");
  state_.history_older();
  EXPECT_EQ(state_.line(), "show");
  EXPECT_EQ(state_.history_index(), 0);
  // Already at the oldest entry: the index stays 0 and nothing is drawn again, so "show" appears
  // once.
  state_.history_older();
  EXPECT_EQ(state_.history_index(), 0);
  EXPECT_EQ(out_.take(), "show");

  state_.history_newer();
  EXPECT_EQ(state_.line(), "");
  EXPECT_EQ(state_.history_index(), -1);
  // Past the newest entry a further step writes nothing.
  state_.history_newer();
  EXPECT_EQ(out_.take(), "\x1b[4D\x1b[0K");
}

TEST_F(CliStateTest, UpReplacesAHalfTypedLineForGood) {
  record_history(state_.session(), "caf\xc3\xa9");
  record_history(state_.session(), "exit");
  type("sh");
  state_.history_older();
  state_.history_older();
  EXPECT_EQ(state_.line(), "caf\xc3\xa9");
  // From "caf\xc3\xa9" back to "exit", then to an empty line: the typed "sh" is not brought back.
  state_.history_newer();
  state_.history_newer();
  EXPECT_EQ(state_.line(), "");
  // Erased by characters, not bytes.
  EXPECT_EQ(out_.take(),
            "sh\x1b[2D\x1b[0Kexit\x1b[4D\x1b[0K"
            "caf\xc3\xa9\x1b[4D\x1b[0Kexit\x1b[4D\x1b[0K");
}

TEST_F(CliStateTest, ReplaceLine) {
  type("sh");
  state_.replace_line("show status");
  EXPECT_EQ(out_.take(), "sh\x1b[2D\x1b[0Kshow status");
  // Eleven characters of "show status" are erased in one move.
  state_.replace_line("");
  EXPECT_EQ(state_.line(), "");
  EXPECT_EQ(out_.take(), "\x1b[11D\x1b[0K");
}

TEST(CliStateName, ReloadPrefersTheStagedNameAndKeepsTheOldOneWithoutARecord) {
  testing::TempRoot root;
  Pipe out;
  CliState state(storage::open_config_db(true), "old", TerminalOutput(out.write_fd()));
  reload_switch_name(state.session());
  EXPECT_EQ(state.switch_name(), "old");

  SwitchConfig applied = switch_cfg::default_config();
  applied.applied_status = 1;
  ASSERT_TRUE(sql::insert(state.db(), applied));
  reload_switch_name(state.session());
  EXPECT_EQ(state.switch_name(), applied.name);

  SwitchConfig staged = applied;
  staged.name = "staged name";
  // Status 0 marks the row as staged, and its name wins over the applied row's.
  staged.applied_status = 0;
  ASSERT_TRUE(sql::insert(state.db(), staged));
  reload_switch_name(state.session());
  EXPECT_EQ(state.switch_name(), "staged name");
}

}  // namespace
}  // namespace quarvel::cli
