#pragma once

// Network tools run on the terminal: their output goes straight to it, and Ctrl-C
// stops the tool, not the CLI.

#include <string>
#include <vector>

namespace quarvel::cli::loggedin {

// Runs `argv` (PATH lookup, never through a shell) to its end with standard input on
// the null device and standard output and error on the terminal. Meanwhile the terminal
// hands Ctrl-C over as a key (canonical input and signals off) and a watcher thread
// sends the child SIGTERM on it; a SIGINT that still arrives does the same. Other keys
// typed meanwhile are dropped. The terminal settings and the SIGINT action are restored
// before it returns.
void run_child(const std::vector<std::string>& argv);

}  // namespace quarvel::cli::loggedin
