#pragma once

#include "session/cli_state.hpp"
#include "session/command_engine.hpp"
#include "terminal/key_reader.hpp"

namespace quarvel::cli {

// Writes the first prompt and hands keys to the editor and the engine until a command
// ends the session or the input ends (status 0). Ctrl-D on an empty line ends it too.
// Returns the program's exit status.
int run_key_loop(CliState& state, CommandEngine& engine, KeyReader& keys);

}  // namespace quarvel::cli
