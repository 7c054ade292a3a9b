/*
 * Checks that a batch of command lines keeps its text and its line boundaries in agreement through
 * edits, and that a line holding a control character does not reach the switch. The edit and
 * growth tests rest on read_back, which turns a batch into plain strings and compares its views on
 * the way. The last two tests hand batches to line_guard, which drops bad lines one by one, and to
 * icli_access::run_commands, which refuses the batch as a whole. Both set up a TempRoot before
 * anything else, and the sending test then a FakeSwitch that receives the lines.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "batch/apply_types.hpp"
#include "batch/line_guard.hpp"
#include "fake_switch/fake_switch.hpp"
#include "switch_access/icli_access.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

using Strings = std::vector<std::string>;

// The lines as strings, read both by index and by iteration, after checking that the
// text is exactly the lines each followed by "\n".
Strings read_back(const IcliLines& lines) {
  Strings by_index;
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    by_index.emplace_back(lines[i]);
    // An empty line still adds its own "\n": the lines "a1", "", "a3" must give the text
    // "a1\n\na3\n".
    joined.append(lines[i]).push_back('\n');
  }
  Strings by_iteration;
  for (const std::string_view line : lines) by_iteration.emplace_back(line);
  EXPECT_EQ(by_index, by_iteration);
  EXPECT_EQ(lines.text(), joined);
  EXPECT_EQ(lines.empty(), by_index.empty());
  // An empty vector has no first or last element, so the ends are compared for a filled batch
  // alone.
  if (!lines.empty()) {
    EXPECT_EQ(lines.front(), by_index.front());
    EXPECT_EQ(lines.back(), by_index.back());
  }
  return by_index;
}

TEST(IcliLinesTest, EditsKeepTextAndLinesInStep) {
  const IcliLines other{"a1", "", "a3"};
  struct Case {
    const char* name;
    // The second argument is the shared `other`; it is const, so a case that wants to move from it
    // has to copy it first.
    void (*edit)(IcliLines&, const IcliLines&);
    Strings expected;
  };
  const Case cases[] = {
      {"pieces",
       [](IcliLines& l, const IcliLines&) {
         // One call makes one line, its pieces joined without separators, so the blank has to be
         // part of a piece. The next call takes a number that does not fit 32 bits, a single
         // character and both string types.
         l.push_back("mtu ", int32_t{9000});
         l.push_back("qos shaper ", int64_t{-5000000000}, ' ', std::string("x"),
                     std::string_view("y"));
         l.emplace_back(std::string(40, 'z'));
       },
       {"conf t", "end", "mtu 9000", "qos shaper -5000000000 xy", std::string(40, 'z')}},
      {"insert at the end",
       [](IcliLines& l, const IcliLines& o) { l.insert(l.end(), o.begin(), o.end()); },
       {"conf t", "end", "a1", "", "a3"}},
      {"insert in the middle",
       [](IcliLines& l, const IcliLines& o) {
         // Takes "" and "a3" from the other batch, giving "conf t", "", "a3", "end"; the second
         // insert then puts "first" before them.
         l.insert(l.begin() + 1, o.begin() + 1, o.end());
         l.insert(l.begin(), {"first"});
       },
       {"first", "conf t", "", "a3", "end"}},
      {"insert itself",
       [](IcliLines& l, const IcliLines&) { l.insert(l.begin() + 1, l.begin(), l.end()); },
       {"conf t", "conf t", "end", "end"}},
      {"insert strings",
       [](IcliLines& l, const IcliLines&) {
         const Strings more = {"s1", "s2"};
         l.insert(l.end(), more.begin(), more.end());
       },
       {"conf t", "end", "s1", "s2"}},
      {"erase a leading range",
       [](IcliLines& l, const IcliLines& o) {
         // The batch is now "conf t", "end", "a1", "", "a3"; erasing the first three leaves an
         // empty line at the front, which must survive as a line.
         l.append(o);
         l.erase(l.begin(), l.begin() + 3);
       },
       {"", "a3"}},
      {"erase all", [](IcliLines& l, const IcliLines&) { l.erase(l.begin(), l.end()); }, {}},
      {"move into an empty batch",
       [](IcliLines& l, const IcliLines& o) {
         IcliLines copy = o;
         l.clear();
         l.append(std::move(copy));
       },
       {"a1", "", "a3"}},
      {"move a larger batch in behind the lines there",
       [](IcliLines& l, const IcliLines& o) {
         IcliLines copy = o;
         // Makes the incoming text longer than the text already there, while the result must still
         // have the old lines first.
         copy.push_back("interface vlan 4094 with a text longer than the rest");
         l.append(std::move(copy));
       },
       {"conf t", "end", "a1", "", "a3", "interface vlan 4094 with a text longer than the rest"}},
      {"remove some from an index",
       [](IcliLines& l, const IcliLines& o) {
         l.append(o);
         l.push_back("a9");
         // The search starts at index 1 and sees "end", "a1", "", "a3", "a9", of which three start
         // with "a". "conf t" lies before the start and stays.
         const auto removed = l.remove_if(1, [](std::string_view s) { return s.starts_with('a'); });
         EXPECT_EQ(removed, 3u);
       },
       {"conf t", "end", ""}},
  };
  for (const auto& c : cases) {
    IcliLines lines{"conf t", "end"};
    c.edit(lines, other);
    EXPECT_EQ(read_back(lines), c.expected) << c.name;
    // Equal exactly when built from the same lines, whatever the way.
    IcliLines rebuilt;
    for (const auto& line : c.expected) rebuilt.push_back(line);
    EXPECT_EQ(lines, rebuilt) << c.name;
    // One more line must end the equality, so a comparison that always says yes cannot pass.
    rebuilt.push_back("one more");
    EXPECT_NE(lines, rebuilt) << c.name;
  }
}

// A piece may be a line of the batch itself, also when the text has to grow for it.
TEST(IcliLinesTest, APieceFromTheBatchItselfSurvivesGrowth) {
  IcliLines lines{"interface GigabitEthernet 1/1"};
  Strings expected{"interface GigabitEthernet 1/1"};
  for (int i = 0; i < 12; ++i) {
    // Both line pieces come from the batch being extended. Each round adds a blank and the 29
    // characters of the first line, so the last of the 13 lines has 29 + 12 * 30 = 389 characters.
    lines.push_back(lines.back(), " ", lines.front());
    expected.push_back(expected.back() + " " + expected.front());
  }
  EXPECT_EQ(read_back(lines), expected);
}

// An embedded line feed never splits a line: the batch is not equal to the split lines
// though its text is, and the guard drops the line whole and logs it.
TEST(IcliLinesTest, ALineWithALineFeedStaysOneLineAndIsDropped) {
  testing::TempRoot root;
  const IcliLines split{"conf t", "hostname a", "reload cold", "end"};
  // Three lines here against four in `split`, with the same bytes in the text; the line boundaries
  // alone tell the two apart.
  IcliLines lines{"conf t", "hostname a\nreload cold", "end"};
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "hostname a\nreload cold");
  EXPECT_EQ(lines.text(), split.text());
  EXPECT_NE(lines, split);
  EXPECT_EQ(lines.first_unsafe(), 1u);
  // Index 2 is behind the bad line, so nothing is found and the result is the size, 3.
  EXPECT_EQ(lines.first_unsafe(2), lines.size());
  EXPECT_EQ(::testing::PrintToString(lines), R"({ "conf t", "hostname a\nreload cold", "end" })");

  // Lines before `from` count as checked.
  IcliLines kept = lines;
  line_guard::drop_unsafe_lines(kept, "APPLY TEST", 2);
  EXPECT_EQ(kept, lines);
  EXPECT_TRUE(root.switch_log_entries().empty());

  lines.push_back("tab\there");
  lines.push_back("last");
  // Without a start index the whole batch is checked: indexes 1 and 3 go, the lines around them
  // keep their order, and the log shows the control characters escaped.
  line_guard::drop_unsafe_lines(lines, "APPLY TEST");
  EXPECT_EQ(lines, (IcliLines{"conf t", "end", "last"}));
  EXPECT_EQ(root.switch_log_entries(),
            (Strings{"APPLY TEST ICLI line left out, it holds a control character: "
                     "hostname a\\nreload cold",
                     "APPLY TEST ICLI line left out, it holds a control character: tab\\there"}));
}

TEST(IcliLinesTest, RunCommandsSendsTheTextOrNothing) {
  testing::TempRoot root;
  fake_switch::FakeSwitch sw;
  IcliLines batch;
  Strings expected;
  for (int i = 0; i < 3000; ++i) {
    batch.push_back("probe line ", i);
    expected.push_back("probe line " + std::to_string(i));
  }
  ASSERT_TRUE(icli_access::run_commands(batch));
  ASSERT_TRUE(sw.wait_for_lines(expected.size()));
  EXPECT_EQ(sw.lines(), expected);

  // One refused line anywhere, even the last, and not a byte goes out.
  const int accepted = sw.snapshot().accepted_connections;
  for (const char* bad : {"a\rb", "\x1b[2J", "del\x7f"}) {
    // Each round starts from the good 3000 lines, so the bad one is number 3001 every time. The
    // message counts from 1.
    IcliLines refused = batch;
    refused.push_back(bad);
    const auto sent = icli_access::run_commands(refused);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().debug_string(),
              "DataInputFail { failure_txt: \"command line 3001 holds a control character; the "
              "batch was not sent\" }");
  }
  // The count is the one taken before the loop, so the refusals came before a connection was even
  // opened.
  EXPECT_EQ(sw.snapshot().accepted_connections, accepted);
}

}  // namespace
}  // namespace quarvel
