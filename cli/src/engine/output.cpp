/*
 * Turns cursor moves and erasures into ANSI escape sequences and passes them to Output::write, so
 * a terminal and a string collector get the same bytes.
 */
#include "engine/output.hpp"

#include <fmt/format.h>

namespace quarvel::cli {

namespace {

void move(Output& out, std::size_t n, char direction) {
  // Terminals take a count of 0 in these sequences as 1, so sending it would move the cursor one
  // step instead of none.
  if (n == 0) return;
  out.write(fmt::format("\x1b[{}{}", n, direction));
}

}  // namespace

void put_line(Output& out, std::string_view text) {
  out.write(text);
  out.write("\n");
}

void erase_back(Output& out, std::size_t n) {
  // Without this return a count of 0 would still move one column left and then clear the rest of
  // the line.
  if (n == 0) return;
  // The order matters: the cursor first goes back n columns, then everything from there to the end
  // of the line is cleared. For n = 5 the bytes are ESC[5D followed by ESC[0K.
  out.write(fmt::format("\x1b[{}D\x1b[0K", n));
}

void cursor_down(Output& out, std::size_t n) { move(out, n, 'B'); }
void cursor_left(Output& out, std::size_t n) { move(out, n, 'D'); }
void cursor_right(Output& out, std::size_t n) { move(out, n, 'C'); }

}  // namespace quarvel::cli
