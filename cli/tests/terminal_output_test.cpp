/*
 * Reads back through a pipe the exact bytes each helper writes, in call order, with counts turned
 * into escape sequences.
 */
#include "terminal/terminal_output.hpp"

#include <gtest/gtest.h>

#include "pipe_io.hpp"

namespace quarvel::cli {
namespace {

TEST(TerminalOutput, WritesTextAndCursorMovesAndNothingForZero) {
  Pipe out;
  TerminalOutput terminal(out.write_fd());
  terminal.put_text("a\xc3\xa9");
  put_line(terminal, "b");
  erase_back(terminal, 12);
  cursor_down(terminal, 2);
  cursor_left(terminal, 3);
  cursor_right(terminal, 23);
  terminal.put_raw("\r\x1b[2J");
  EXPECT_EQ(out.take(),
            "a\xc3\xa9"
            "b\n\x1b[12D\x1b[0K\x1b[2B\x1b[3D\x1b[23C\r\x1b[2J");

  // A terminal takes a parameter of 0 as 1, so a zero move must send no sequence at all.
  erase_back(terminal, 0);
  cursor_down(terminal, 0);
  cursor_left(terminal, 0);
  cursor_right(terminal, 0);
  EXPECT_EQ(out.take(), "");
}

}  // namespace
}  // namespace quarvel::cli
