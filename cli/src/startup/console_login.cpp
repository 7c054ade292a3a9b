/*
 * Repeats the user name and password prompts until a login passes, the input ends or a write
 * fails, and tells the caller which.
 */
#include "startup/console_login.hpp"

#include <cstdio>
#include <string_view>

#include "areas/credentials.hpp"
#include "terminal/line_input.hpp"
#include "terminal/terminal_output.hpp"
#include "text/text.hpp"

namespace quarvel::cli {

namespace {

bool say(std::string_view text) {
  // Flushes stdio first, because write_all goes to the descriptor and would overtake buffered
  // text.
  return std::fflush(stdout) == 0 && write_all(STDOUT_FILENO, text);
}

}  // namespace

LoginOutcome console_login() {
  for (;;) {
    if (!say("Username: ")) return LoginOutcome::OutputFailed;
    const InputLine user = read_line();
    // A last line that has text still counts when the input ends.
    if (user.ended && user.text.empty()) return LoginOutcome::InputEnded;
    if (!say("Password: ")) return LoginOutcome::OutputFailed;
    const InputLine password = read_secret_line();
    if (password.ended && password.text.empty()) return LoginOutcome::InputEnded;

    auto checked = credentials::check_login(text::trim(user.text), text::trim(password.text));
    if (checked) return LoginOutcome::LoggedIn;
    if (!say(checked.error().to_string() + "\n")) return LoginOutcome::OutputFailed;
  }
}

}  // namespace quarvel::cli
