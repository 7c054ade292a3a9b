#pragma once

// Stand-in for the command engine until the command trees are wired in: the top-mode
// prompt and the one command "exit". Delete this folder when the engine takes over.

#include <memory>

#include "session/command_engine.hpp"

namespace quarvel::cli {

std::unique_ptr<CommandEngine> make_command_engine();

}  // namespace quarvel::cli
