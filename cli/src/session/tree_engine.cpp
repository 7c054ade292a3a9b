#include "session/tree_engine.hpp"

#include "engine/dispatch.hpp"
#include "session/cli_state.hpp"

namespace quarvel::cli {

void TreeEngine::dispatch_line(CliState& state) {
  try {
    cli::dispatch_line(state.session(), state.terminal());
  } catch (const ProgramExit& exit) {
    // The shell's prompt starts on a line of its own.
    put_line(state.terminal(), "");
    state.end_session(exit.status);
  }
}

void TreeEngine::complete_line(CliState& state) {
  cli::complete_line(state.session(), state.terminal());
}

void TreeEngine::show_help(CliState& state) { cli::show_help(state.session(), state.terminal()); }

}  // namespace quarvel::cli
