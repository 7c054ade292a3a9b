#include "terminal/terminal_output.hpp"

#include <gtest/gtest.h>

#include "pipe_io.hpp"

namespace quarvel::cli {
namespace {

TEST(TerminalOutput, WritesTextAndCursorMovesAndNothingForZero) {
  Pipe out;
  TerminalOutput terminal(out.write_fd());
  terminal.put_text("a\xc3\xa9");
  terminal.put_line("b");
  terminal.erase_back(12);
  terminal.cursor_down(2);
  terminal.cursor_left(3);
  terminal.cursor_right(23);
  terminal.put_raw("\r\x1b[2J");
  EXPECT_EQ(out.take(),
            "a\xc3\xa9"
            "b\n\x1b[12D\x1b[0K\x1b[2B\x1b[3D\x1b[23C\r\x1b[2J");

  terminal.erase_back(0);
  terminal.cursor_down(0);
  terminal.cursor_left(0);
  terminal.cursor_right(0);
  EXPECT_EQ(out.take(), "");
}

}  // namespace
}  // namespace quarvel::cli
