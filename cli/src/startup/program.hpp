#pragma once

#include "startup/mode_word.hpp"

namespace quarvel::cli {

// Runs the program for its mode word and returns its exit status. Start-up failures
// are written to standard error (status 1).
int run_program(ModeWord word, int argc, const char* const* argv);

}  // namespace quarvel::cli
