#pragma once

// Network tools run on the terminal: their output goes straight to it, and Ctrl-C
// stops the tool, not the CLI.

#include <functional>
#include <string>
#include <vector>

#include "engine/output.hpp"

namespace quarvel::cli::loggedin {

// Runs `argv` (PATH lookup, never through a shell) to its end with standard input on
// the null device and standard output and error on the terminal. Meanwhile the terminal
// hands Ctrl-C over as a key (canonical input and signals off) and a watcher thread
// sends the child SIGTERM on it, or on a SIGINT the CLI notes; other keys typed
// meanwhile are dropped. The dispatcher puts the terminal settings back afterwards.
void run_child(const std::vector<std::string>& argv);

// Runs `work` to its end or to a Ctrl-C, whichever comes first. On the session's
// terminal `work` runs in a child process of the CLI that writes to the terminal and
// reads its keys: the terminal's Ctrl-C (SIGINT) ends the child, with whatever
// connections it held, and the CLI only notes it and goes on. Elsewhere, and when no
// child can be made, it runs in place. A task the work ends (TaskAbort) is reported as
// the dispatcher reports it.
void run_interruptible(Output& out, const std::function<void(Output&)>& work);

// Runs `work` to its end whatever is typed meanwhile: SIGINT, SIGQUIT and SIGTSTP are
// held off and dropped; SIGHUP and SIGTERM (a dropped SSH session, a stop) are held
// until `work` has ended and take effect then.
void run_uninterrupted(const std::function<void()>& work);

}  // namespace quarvel::cli::loggedin
