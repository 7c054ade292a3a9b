/*
 * Serves a session whose one working command is "exit": other input gets a notice, goes into the
 * history and is cleared from the line.
 */
#include "standin/exit_only_engine.hpp"

#include <string_view>

#include "session/cli_state.hpp"

namespace quarvel::cli {

namespace {

constexpr std::string_view kExit = "exit";
// "exit" in the top mode ends the program with this status.
constexpr int kExitStatus = 1;

class ExitOnlyEngine final : public CommandEngine {
 public:
  std::string prompt_text() const override { return "#"; }

  void dispatch_line(CliState& state) override {
    std::string line = state.line();
    // The match is exact, so "exit " with a trailing blank gets the notice instead.
    if (line == kExit) {
      state.end_session(kExitStatus);
      state.terminal().put_line("");
      return;
    }
    state.terminal().put_text("\n Commands are not available yet; \"exit\" ends the session\n");
    state.record_history(std::move(line));
    state.clear_line();
  }

  Completion complete_line(const CliState& state) override {
    // The line may occur anywhere in "exit": "ex" gives the whole word, while "show" and an empty
    // line give an empty Completion.
    if (state.line().empty() || kExit.find(state.line()) == std::string_view::npos) return {};
    return {.line = std::string(kExit)};
  }

  void show_help(CliState& state) override {
    state.terminal().put_line("");
    state.terminal().put_line("   exit                   Exit the CLI");
  }
};

}  // namespace

std::unique_ptr<CommandEngine> make_command_engine() { return std::make_unique<ExitOnlyEngine>(); }

}  // namespace quarvel::cli
