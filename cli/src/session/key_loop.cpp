/*
 * Shows the prompt, then reads one key at a time and passes it on: editing keys to CliState, and
 * Enter, Tab and "?" to the engine. The engine ends the session indirectly, by setting the exit
 * status in CliState, which the loop tests before it reads another key. Left, Right and unknown
 * keys are dropped.
 */
#include "session/key_loop.hpp"

#include <string_view>

namespace quarvel::cli {

namespace {

constexpr int kInputEndedStatus = 0;
constexpr std::string_view kCtrlD = "\x04";
constexpr std::string_view kBell = "\x07";

}  // namespace

int run_key_loop(CliState& state, CommandEngine& engine, KeyReader& keys) {
  state.show_prompt();
  while (!state.exit_status()) {
    auto key = keys.read_key();
    // A line editor that no longer gets input has nothing left to do.
    if (!key || (key->kind == Key::Kind::Char && key->text == kCtrlD && state.line().empty())) {
      // Leaves the prompt line, so later output starts on a new one.
      put_line(state.terminal(), "");
      return kInputEndedStatus;
    }
    switch (key->kind) {
      case Key::Kind::Up:
        state.history_older();
        break;
      case Key::Kind::Down:
        state.history_newer();
        break;
      case Key::Kind::Enter:
        engine.dispatch_line(state);
        break;
      case Key::Kind::Backspace:
        state.delete_last_char();
        break;
      case Key::Kind::Tab:
        engine.complete_line(state);
        break;
      case Key::Kind::Char:
        // "?" asks for help at any position in the line and is not inserted.
        if (key->text == "?") {
          engine.show_help(state);
        } else {
          state.insert_char(key->text);
        }
        break;
      case Key::Kind::Invalid:
        state.terminal().put_raw(kBell);
        break;
      case Key::Kind::Left:
      case Key::Kind::Right:
      case Key::Kind::Unknown:
        break;
    }
  }
  return *state.exit_status();
}

}  // namespace quarvel::cli
