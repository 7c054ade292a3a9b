// Enter, Tab and '?': the argument each ParamKind builds, number errors, the "no"
// form, history, secrets, and the exact bytes of completion and help.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/dispatch.hpp"
#include "engine/session.hpp"
#include "engine/trees.hpp"
#include "platform/platform.hpp"

namespace quarvel::cli {
namespace {

// What the recording handlers were given, one text per call.
std::vector<std::string>& calls() {
  // A function-local static, because the handlers below are free functions that cannot reach the
  // fixture. It outlives each test, so DispatchTest clears it on construction, and a test that
  // runs several lines clears it between them when it compares the whole list.
  static std::vector<std::string> recorded;
  return recorded;
}

// Turns the variant into one text holding both the kind and its values, so a single string
// comparison catches a wrong kind as well as a wrong value. The reference is not const because a
// CmdArg owns the variant that is visited in place.
std::string describe(CmdArg& arg) {
  return std::visit(
      [](auto& value) -> std::string {
        using T = std::decay_t<decltype(value)>;
        // Each test must be "if constexpr": the lambda is instantiated once per alternative, and a
        // plain "if" would not compile for alternatives that have no "word" member.
        if constexpr (std::is_same_v<T, arg::Word>) return "Word[" + value.word + "]";
        if constexpr (std::is_same_v<T, arg::Terminal>) return "Terminal";
        if constexpr (std::is_same_v<T, arg::WordAndState>) {
          return "WordAndState[" + value.word + "," + value.state.apply_target + "]";
        }
        // Prints the previous mode before the current one. A fresh session gives
        // "ModeContext[#,#]", since both start as the top mode.
        if constexpr (std::is_same_v<T, arg::ModeContext>) {
          return "ModeContext[" + value.previous.prompt_text() + "," + value.current.prompt_text() +
                 "]";
        }
        if constexpr (std::is_same_v<T, arg::WordAndModeContext>) {
          return "WordAndModeContext[" + value.word + "," + value.current.prompt_text() + "]";
        }
        if constexpr (std::is_same_v<T, arg::Text>) return "Text[" + value.text + "]";
        if constexpr (std::is_same_v<T, arg::TextAndId>) {
          return "TextAndId[" + value.text + "," + std::to_string(value.id) + "]";
        }
        if constexpr (std::is_same_v<T, arg::NumberAndId>) {
          return "NumberAndId[" + std::to_string(value.number) + "," + std::to_string(value.id) +
                 "]";
        }
        if constexpr (std::is_same_v<T, arg::Id>) return "Id[" + std::to_string(value.id) + "]";
        if constexpr (std::is_same_v<T, arg::Number>) {
          return "Number[" + std::to_string(value.number) + "]";
        }
        if constexpr (std::is_same_v<T, arg::OptionalNumber>) {
          // An absent number prints as "none", which keeps it apart from a real zero, printed as
          // "OptionalNumber[0]".
          return "OptionalNumber[" + (value.number ? std::to_string(*value.number) : "none") + "]";
        }
        if constexpr (std::is_same_v<T, arg::ApplyTarget>)
          return "ApplyTarget[" + value.target + "]";
        if constexpr (std::is_same_v<T, arg::ApplyTargetAndMode>) {
          return "ApplyTargetAndMode[" + value.target + "," + value.mode.prompt_text() + "]";
        }
        // Reached by whatever alternative the tests above do not name. A new argument type
        // therefore prints as "NoArg" until it gets its own branch.
        return "NoArg";
      },
      arg.value);
}

// Writes "<out>" as well as recording, so the byte comparisons can show where the command's output
// falls between the echoed line and the next prompt.
void record(CmdArg arg) {
  calls().push_back(describe(arg));
  arg.out.write("<out>");
}
// The "no " prefix tells which of a row's two handlers ran. It writes nothing, so the expected
// bytes of a "no" command go straight from the echoed line to the line break.
void record_no(CmdArg arg) { calls().push_back("no " + describe(arg)); }
// Stands for a command that fails midway; the exception has to be caught by the dispatcher, not by
// the test.
void abort_task(CmdArg) { throw TaskAbort("database is locked"); }

using K = ParamKind;

// One node per argument kind, and "no" forms of every kind the dispatcher builds.
const TreeRow kRows[] = {
    {"k0", "", QUARVEL_CMD(record), K::Word},
    {"k1", "", QUARVEL_CMD(record), K::Terminal},
    {"k2", "", QUARVEL_CMD(record), K::WordAndState},
    {"k3", "", QUARVEL_CMD(record), K::ModeContext},
    {"k4", "", QUARVEL_CMD(record), K::WordAndModeContext},
    {"k5", "", QUARVEL_CMD(record), K::Text},
    {"k6", "", QUARVEL_CMD(record), K::TextAndId},
    {"k7", "", QUARVEL_CMD(record), K::NumberAndId},
    {"k8", "", QUARVEL_CMD(record), K::Id},
    {"k9", "", QUARVEL_CMD(record), K::Number},
    {"k10", "", QUARVEL_CMD(record), K::OptionalNumber},
    {"k11", "", QUARVEL_CMD(record), K::ApplyTarget},
    {"k12", "", QUARVEL_CMD(record), K::ApplyTargetAndMode},
    {"k13", "", QUARVEL_CMD(record), K::NoArg},
    TreeRow{"nid", "", QUARVEL_CMD(record), K::NoArg}.no(QUARVEL_CMD(record_no), K::Id),
    TreeRow{"nnum", "", QUARVEL_CMD(record), K::NoArg}.no(QUARVEL_CMD(record_no), K::Number),
    TreeRow{"nnone", "", QUARVEL_CMD(record), K::NoArg}.no(QUARVEL_CMD(record_no), K::NoArg),
    TreeRow{"ntext", "", QUARVEL_CMD(record), K::NoArg}.no(QUARVEL_CMD(record_no), K::Text),
    TreeRow{"secret", "", QUARVEL_CMD(record), K::Text}.keep_secret(),
    {"boom", "", QUARVEL_CMD(abort_task), K::NoArg},
};

// Runs dispatch_line against the small tree above instead of the real ones, so that a case depends
// on the argument kind alone.
class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest() {
    calls().clear();
    session.switch_name = "sw";
    // The same rows serve two modes: the top mode has no entry number, while a watchdog mode
    // carries one. Switching between them changes only the id that handlers receive.
    session.mode_maps.add(CliMode::of(ModeCode::Top), CmdMap(build_tree(kRows)));
    session.mode_maps.add(CliMode::of(ModeCode::Watchdog), CmdMap(build_tree(kRows)));
  }

  // Types `line` and presses Enter; returns what was written.
  std::string enter(const std::string& line) {
    // The line is placed in the session directly, as if it had been typed already. Output left
    // from an earlier call is dropped first, so the returned text belongs to this Enter alone.
    session.line = line;
    out.take();
    dispatch_line(session, out);
    return out.take();
  }

  // Lives for the whole test, so mode, history and an unfinished line carry over from one enter()
  // to the next.
  Session session;
  StringOutput out;
};

TEST_F(DispatchTest, EveryKindBuildsItsArgument) {
  session.apply_target = "10.0.0.9";
  struct Case {
    std::string line;
    std::string call;
  };
  // The spacing is deliberate. "k0  one two " keeps the first word only, while "k5 \t a  b \r"
  // loses its outer blanks but keeps the two inner ones. The k9 lines are the two ends of a 32-bit
  // signed number, and "nOnE" shows that the word is read without regard to case.
  const std::vector<Case> cases = {
      {"k0  one two ", "Word[one]"},
      {"k1", "Terminal"},
      {"k2 1.2.3.4 x", "WordAndState[1.2.3.4,10.0.0.9]"},
      {"k3", "ModeContext[#,#]"},
      {"k4 7 8", "WordAndModeContext[7,#]"},
      {"k5", "Text[]"},
      {"k5 \t a  b \r", "Text[a  b]"},
      {"k6 x y", "TextAndId[x y,0]"},
      {"k7 -12", "NumberAndId[-12,0]"},
      {"k8", "Id[0]"},
      {"k9 +2147483647", "Number[2147483647]"},
      {"k9 -2147483648", "Number[-2147483648]"},
      {"k10 nOnE", "OptionalNumber[none]"},
      {"k10 5", "OptionalNumber[5]"},
      {"k11", "ApplyTarget[10.0.0.9]"},
      {"k12", "ApplyTargetAndMode[10.0.0.9,#]"},
      {"k13 ignored", "NoArg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Without this the list would grow with each case and the comparison with a single call would
    // fail from the second one on.
    calls().clear();
    enter(c.line);
    EXPECT_EQ(calls(), std::vector<std::string>{c.call});
  }
}

TEST_F(DispatchTest, ListEntryModesHandTheirIdOthersZero) {
  // The handlers get 42 from the current mode, not from the typed line: "k7 3" yields the number 3
  // and the id 42. The "no" form takes its id the same way.
  session.mode = CliMode::of(ModeCode::Watchdog, 42);
  enter("k6 text");
  enter("k7 3");
  enter("k8");
  enter("no nid");
  EXPECT_EQ(calls(), (std::vector<std::string>{"TextAndId[text,42]", "NumberAndId[3,42]", "Id[42]",
                                               "no Id[42]"}));
}

TEST_F(DispatchTest, InvalidNumbersAndWhatIsRecorded) {
  struct Case {
    std::string line;
    std::string message;
    bool recorded;
  };
  const std::string invalid = "\nPlease enter a valid number\n";
  // The kinds differ in what they remember: a bad number for k7 (NumberAndId) still enters the
  // history, while k9 and k10 leave it untouched. 2147483648 is one past the largest accepted
  // value and is refused, not wrapped.
  const std::vector<Case> cases = {
      {"k9 12a", invalid, false},
      {"k9", invalid, false},
      {"k9 +", invalid, false},
      {"k9 1 2", invalid, false},
      {"k9 2147483648", invalid, false},
      {"k9 --1", invalid, false},
      {"k10 nonee", invalid, false},
      {"k10", invalid, false},
      {"k7 12a", invalid, true},
      {"no nnum x", invalid, false},
      {"no nnum", invalid, false},
      {"no ntext a", "\nInvalid parameters\n", false},
      {"no k13", "\n'no' not implemented for this query\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // Cleared per case because the check below expects an absolute size of one or zero.
    session.history.clear();
    const std::string written = enter(c.line);
    EXPECT_NE(written.find(c.message), std::string::npos) << written;
    // The recorded calls are not cleared in this loop, so a handler that ran for one bad line
    // would also fail the cases after it.
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(session.history.size(), c.recorded ? 1u : 0u);
    // A refused line is still consumed: the user gets an empty prompt and browsing of the history
    // starts over.
    EXPECT_EQ(session.line, "");
    EXPECT_EQ(session.history_index, -1);
  }
}

TEST_F(DispatchTest, OneMatchIsShownCompletedRunAndRecorded) {
  // Set to a value other than -1 so that the check at the end proves the index was reset.
  session.history_index = 3;
  const std::string written = enter("k5  hello  world ");
  // Erase the typed 17 characters, write the completed line, the command's output,
  // a line break and the new prompt.
  EXPECT_EQ(written, "\x1b[17D\x1b[0Kk5 hello  world<out>\nsw# ");
  // The history holds the completed form, not the typed one: the path is followed by one space and
  // the trailing blank is gone, but the double space inside the argument stays.
  ASSERT_EQ(session.history.size(), 1u);
  EXPECT_EQ(session.history.front(), "k5 hello  world");
  EXPECT_EQ(session.line, "");
  EXPECT_EQ(session.history_index, -1);

  // The erase covers the whole typed line, "no" included: "no nnum 4" is nine characters, hence
  // the move of nine to the left.
  EXPECT_EQ(enter("no nnum 4"), "\x1b[9D\x1b[0Kno nnum 4\nsw# ");
  EXPECT_EQ(calls().back(), "no Number[4]");
  EXPECT_EQ(session.history.front(), "no nnum 4");
}

TEST_F(DispatchTest, EmptyNoMatchAndAmbiguousLeaveTheLine) {
  EXPECT_EQ(enter(""), "\nsw# ");
  // With no match nothing is erased; the line is printed again after the new prompt and kept in
  // the session, so the user can go on editing it.
  EXPECT_EQ(enter("zzz"), "\nsw# zzz");
  EXPECT_EQ(session.line, "zzz");
  session.history_index = 0;
  EXPECT_EQ(enter("k1"), "\x1b[2D\x1b[0Kk1<out>\nsw# ");  // "k1" is exact among k1, k10..k13
  EXPECT_EQ(enter("n"), "\n Ambiguous command\n\n\nsw# n");
  EXPECT_EQ(session.line, "n");
  // Of the four lines entered only "k1" ran, so it is the single entry; an empty, unknown or
  // ambiguous line is not recorded.
  EXPECT_TRUE(session.history.size() == 1);
}

TEST_F(DispatchTest, SecretsAreMaskedAndNeverKept) {
  // The handler gets the real text while the echo gets asterisks. "hunter2" has seven characters
  // and the mask shows at least eight, so the mask does not follow the length of the secret.
  const std::string written = enter("secret hunter2");
  EXPECT_EQ(calls(), std::vector<std::string>{"Text[hunter2]"});
  EXPECT_EQ(written.find("hunter2"), std::string::npos) << written;
  EXPECT_NE(written.find("secret ********"), std::string::npos) << written;
  EXPECT_TRUE(session.history.empty());
}

TEST_F(DispatchTest, ACommandThatEndsItsTaskLeavesTheSessionRunning) {
  // The reason held by the TaskAbort is printed after "Command failed: ", the prompt comes back,
  // and the line is recorded like that of a successful command.
  EXPECT_EQ(enter("boom"), "\x1b[4D\x1b[0Kboom\nCommand failed: database is locked\n\nsw# ");
  EXPECT_EQ(session.history.front(), "boom");
}

TEST_F(DispatchTest, HistoryKeepsTheNewestHundred) {
  for (int i = 0; i < 101; ++i) enter("k9 " + std::to_string(i));
  ASSERT_EQ(session.history.size(), 100u);
  EXPECT_EQ(session.history.front(), "k9 100");
  EXPECT_EQ(session.history.back(), "k9 1");
}

TEST_F(DispatchTest, LeadingBlanksBeforeNoStillMeanTheNoForm) {
  enter("   no nnone");
  EXPECT_EQ(calls(), std::vector<std::string>{"no NoArg"});
}

// The real trees: completion, help layout and the top mode's messages.
class TreeDispatchTest : public ::testing::Test {
 protected:
  TreeDispatchTest() {
    session.switch_name = "sw";
    session.mode_maps = standard_mode_maps();
  }
  // Tab, '?' and Enter share one signature, so the operation is passed as a function pointer and
  // all three are measured the same way.
  std::string key(void (*operation)(Session&, Output&), const std::string& line) {
    session.line = line;
    out.take();
    operation(session, out);
    return out.take();
  }
  Session session;
  StringOutput out;
};

TEST_F(TreeDispatchTest, TabCompletesToTheStoredPath) {
  // The completion is the node's stored path, which may end in a space: "traceroute " does and
  // "ping" does not. The erase counts the typed characters, six for "tracer".
  EXPECT_EQ(key(complete_line, "tracer"), "\x1b[6D\x1b[0Ktraceroute ");
  EXPECT_EQ(session.line, "traceroute ");
  EXPECT_EQ(key(complete_line, "pin"), "\x1b[3D\x1b[0Kping");
  EXPECT_EQ(key(complete_line, "sh stat"), "\x1b[7D\x1b[0Kshow status");
  // A second Tab rewrites the same text.
  EXPECT_EQ(key(complete_line, "show status"), "\x1b[11D\x1b[0Kshow status");
  // A hidden root is not completed: no bytes are written and the line stays as typed.
  EXPECT_EQ(key(complete_line, "serv"), "");
  EXPECT_EQ(session.line, "serv");
  EXPECT_TRUE(session.history.empty());

  session.mode = CliMode::of(ModeCode::Config);
  EXPECT_EQ(key(complete_line, "ntp timez"), "\x1b[9D\x1b[0Kntp timezones ");
  EXPECT_EQ(key(complete_line, "snm"), "\x1b[3D\x1b[0Ksnmp-server");
  // The "no" is part of the 18 characters erased, so it has to be written back in front of the
  // completed path.
  EXPECT_EQ(key(complete_line, "no snmp-server ena"), "\x1b[18D\x1b[0Kno snmp-server enable");

  session.mode = CliMode::of(ModeCode::Port, 3);
  EXPECT_EQ(key(complete_line, "qos tx"), "\x1b[6D\x1b[0Kqos txlimit ");
  EXPECT_EQ(key(complete_line, "qos sch"), "\x1b[7D\x1b[0Kqos scheduler");
}

// The left move is the prompt plus the line: "sw# " is 4 and "show interface " is 15, which makes
// 19. Each name and the gap after it fill 23 columns, 10 + 13 for "statistics" and 6 + 17 for
// "status", so the descriptions line up.
TEST_F(TreeDispatchTest, HelpLayout) {
  // Two candidates: down two lines, back to the first column, one line per name.
  EXPECT_EQ(key(show_help, "show interface "),
            "\x1b[2B\x1b[19D"
            "\x1b[3Cstatistics\x1b[13CShow port statistics\n"
            "\x1b[3Cstatus\x1b[17CShow port status\n"
            "\nsw# show interface ");
  // One candidate leaves one more empty line above the list.
  EXPECT_EQ(key(show_help, "show ground "),
            "\x1b[2B\x1b[16D\x1b[1B"
            "\x1b[3Cspikes\x1b[17CAC ground current peak history (20 highest readings, "
            "with time)\n"
            "\nsw# show ground ");
  EXPECT_EQ(session.line, "show ground ");
  // Tab with several matches prints the same list.
  EXPECT_EQ(key(complete_line, "show interface "), key(show_help, "show interface "));
  // No candidate: only the movement and the prompt.
  EXPECT_EQ(key(show_help, "xyz"), "\x1b[2B\x1b[7D\nsw# xyz");
}

TEST_F(TreeDispatchTest, HelpListsVisibleRootsSortedByBytes) {
  const std::string listed = key(show_help, "");
  std::vector<std::string> names;
  // Each entry starts with a move of three columns, a sequence of four bytes. The name begins
  // right after it and runs to the next escape, which opens the gap before the description.
  for (std::size_t at = listed.find("\x1b[3C"); at != std::string::npos;
       at = listed.find("\x1b[3C", at + 1)) {
    const std::size_t start = at + 4;
    names.push_back(listed.substr(start, listed.find('\x1b', start) - start));
  }
  EXPECT_EQ(names, (std::vector<std::string>{"calibrate", "clear", "cls", "cmdline", "configure",
                                             "exit", "firmware", "help", "ocp", "ping", "reload",
                                             "show", "traceroute"}));
  // In a port mode "sh" matches both names, and 'o' sorts before 'u'.
  session.mode = CliMode::of(ModeCode::Port, 1);
  const std::string port = key(show_help, "sh");
  EXPECT_LT(port.find("show"), port.find("shutdown"));
}

TEST_F(TreeDispatchTest, TopModeMessages) {
  struct Case {
    std::string line;
    std::string written;
  };
  // In "ocp reset x" the echo has two spaces, because the stored path already ends in one and the
  // separator adds another. The ambiguous line is the one case here that is printed again after
  // the prompt.
  const std::vector<Case> cases = {
      {"clear", "\x1b[5D\x1b[0Kclear\r\x1b[2J\r\x1b[H\nsw# "},
      {"clear counters", "\x1b[14D\x1b[0Kclear counters\n Incomplete Command\n\n\nsw# "},
      {"clear log", "\x1b[9D\x1b[0Kclear log\nNot implemented\n\n\nsw# "},
      {"show interface stat", "\n Ambiguous command\n\n\nsw# show interface stat"},
      {"no show status",
       "\x1b[14D\x1b[0Kno show status\n'no' not implemented for this query\n\nsw# "},
      {"ocp reset x", "\x1b[11D\x1b[0Kocp reset  x\nPlease enter a valid number\n\nsw# "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(key(dispatch_line, c.line), c.written);
  }
  // The session is shared by all cases, so this also shows what was left out: the ambiguous line,
  // the refused "no" form and the invalid number.
  EXPECT_EQ(session.history, std::deque<std::string>({"clear log", "clear counters", "clear"}));
}

}  // namespace
}  // namespace quarvel::cli
