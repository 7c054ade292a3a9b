/*
 * Drives run_key_loop with whole key sequences from one pipe and checks the lines the engine was
 * handed, the edit line left behind and the exact bytes drawn on a second pipe. The engine is a
 * recording double that draws its own prompts, so the expected output mixes the loop's echo with
 * the double's text. The input is closed before the loop starts, so a run ends with status 0 when
 * the keys run out, or earlier when a key or a command ends the session.
 */
#include "session/key_loop.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "pipe_io.hpp"
#include "temp_root.hpp"

namespace quarvel::cli {
namespace {

// An engine that remembers what it was asked and writes its prompts as the real one
// does; "quit" ends the session with status 7.
class RecordingEngine : public CommandEngine {
 public:
  std::vector<std::string> dispatched, helped, completed;
  std::optional<std::string> completion;
  bool several = false;

  void dispatch_line(CliState& state) override {
    dispatched.push_back(state.line());
    // Returns before the history entry, the clearing and the new prompt, so "quit" is still on the
    // line when the loop ends.
    if (state.line() == "quit") {
      state.end_session(7);
      return;
    }
    if (!state.line().empty()) {
      record_history(state.session(), state.line());
      state.session().line.clear();
      // With the index back at -1, the next Up recalls the line just recorded.
      state.session().history_index = -1;
    }
    new_prompt(state);
  }
  void complete_line(CliState& state) override {
    completed.push_back(state.line());
    if (completion) state.replace_line(*completion);
    if (several) show_help(state);
  }
  // The line is kept, so the prompt draws it again: after "sh?" the output reads "sw# sh[help]",
  // then "sw# sh", and typing goes on from there.
  void show_help(CliState& state) override {
    helped.push_back(state.line());
    state.terminal().put_text("[help]");
    new_prompt(state);
  }

 private:
  static void new_prompt(CliState& state) {
    put_line(state.terminal(), "");
    state.show_prompt();
  }
};

class KeyLoopTest : public ::testing::Test {
 protected:
  testing::TempRoot root_;
  // Must stand before state_, which takes out_'s write end when it is built: members are
  // initialised in declaration order.
  Pipe in_, out_;
  CliState state_{storage::open_config_db(false), "sw", TerminalOutput(out_.write_fd())};
  RecordingEngine engine_;

  // Works once per test: it closes the write end, and a second call would throw on the failed
  // write.
  int run(std::string_view keys) {
    in_.write(keys);
    in_.close_write();
    KeyReader reader(in_.read_fd());
    return run_key_loop(state_, engine_, reader);
  }
};

TEST_F(KeyLoopTest, EnterHandsOverEveryLineAndTheEngineWritesTheNewPrompt) {
  // The literal is split because a hex escape takes in every hex digit after it: "\x7fc" would be
  // a single escape.
  EXPECT_EQ(run("\rab\x7f"
                "c\r\x1b[A\x1b[D\x1b[C"),
            0);
  EXPECT_EQ(engine_.dispatched, (std::vector<std::string>{"", "ac"}));
  EXPECT_EQ(state_.line(), "ac");  // recalled by Up; Left and Right do nothing
  EXPECT_EQ(out_.take(),
            "sw# \nsw# ab\x1b[1D\x1b[0K"
            "c\nsw# ac\n");
}

TEST_F(KeyLoopTest, QuestionMarkShowsHelpAndIsNeverTyped) {
  run("sh?ow");
  EXPECT_EQ(engine_.helped, std::vector<std::string>{"sh"});
  EXPECT_EQ(state_.line(), "show");
  EXPECT_EQ(out_.take(), "sw# sh[help]\nsw# show\n");
}

TEST_F(KeyLoopTest, TabShowsTheCompletionOrTheChoices) {
  engine_.completion = "show status";
  EXPECT_EQ(run("sh\t"), 0);
  EXPECT_EQ(state_.line(), "show status");
  EXPECT_EQ(out_.take(), "sw# sh\x1b[2D\x1b[0Kshow status\n");

  // run() has closed in_, so the second session gets its own input pipe; out_ is shared, as take()
  // has just emptied it.
  Pipe in2;
  RecordingEngine several;
  several.several = true;
  in2.write("s\t");
  in2.close_write();
  KeyReader reader(in2.read_fd());
  CliState state(storage::open_config_db(false), "sw", TerminalOutput(out_.write_fd()));
  run_key_loop(state, several, reader);
  EXPECT_EQ(several.helped, std::vector<std::string>{"s"});
  EXPECT_EQ(out_.take(), "sw# s[help]\nsw# s\n");
}

TEST_F(KeyLoopTest, ACommandEndsTheSessionWithItsStatus) {
  EXPECT_EQ(run("quit\rnever"), 7);
  EXPECT_EQ(state_.line(), "quit");
}

TEST_F(KeyLoopTest, CtrlDOnAnEmptyLineEndsTheSession) {
  // The first Ctrl-D finds "a" on the line and must not end the session. The deletes empty the
  // line and the second Ctrl-D ends it, so "b" is not typed; status 0 alone would not show that,
  // since running out of keys gives it too.
  EXPECT_EQ(run("a\x04\x7f\x7f\x04"
                "b"),
            0);
  EXPECT_EQ(state_.line(), "");
  EXPECT_EQ(engine_.dispatched.size(), 0u);
}

TEST_F(KeyLoopTest, ABrokenCharacterRingsTheBellAndIsDropped) {
  // \xe9 announces a three-byte character but "x" cannot continue it, so only \xe9 is dropped.
  run("\xe9x\xc3\xa9");
  EXPECT_EQ(state_.line(), "x\xc3\xa9");
  EXPECT_EQ(out_.take(), "sw# \x07x\xc3\xa9\n");
}

}  // namespace
}  // namespace quarvel::cli
