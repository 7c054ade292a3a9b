#include "session/key_loop.hpp"

#include <string_view>
#include <utility>

namespace quarvel::cli {

namespace {

constexpr int kInputEndedStatus = 0;
constexpr std::string_view kCtrlD = "\x04";
constexpr std::string_view kBell = "\x07";

void new_prompt(CliState& state, const CommandEngine& engine) {
  state.terminal().put_line("");
  state.show_prompt(engine.prompt_text());
}

void enter(CliState& state, CommandEngine& engine) {
  if (!state.line().empty()) {
    engine.dispatch_line(state);
    if (state.exit_status()) return;
  }
  state.reload_switch_name();
  new_prompt(state, engine);
}

void help(CliState& state, CommandEngine& engine) {
  engine.show_help(state);
  new_prompt(state, engine);
}

void tab(CliState& state, CommandEngine& engine) {
  Completion completion = engine.complete_line(state);
  if (completion.line) state.replace_line(std::move(*completion.line));
  if (completion.show_help) help(state, engine);
}

}  // namespace

int run_key_loop(CliState& state, CommandEngine& engine, KeyReader& keys) {
  state.show_prompt(engine.prompt_text());
  while (!state.exit_status()) {
    auto key = keys.read_key();
    // A line editor that no longer gets input has nothing left to do.
    if (!key || (key->kind == Key::Kind::Char && key->text == kCtrlD && state.line().empty())) {
      state.terminal().put_line("");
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
        enter(state, engine);
        break;
      case Key::Kind::Backspace:
        state.delete_last_char();
        break;
      case Key::Kind::Tab:
        tab(state, engine);
        break;
      case Key::Kind::Char:
        if (key->text == "?") {
          help(state, engine);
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
