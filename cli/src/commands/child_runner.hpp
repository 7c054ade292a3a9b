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
// sends the child SIGTERM on it; a SIGINT that still arrives does the same. Other keys
// typed meanwhile are dropped. The terminal settings and the SIGINT action are restored
// before it returns.
void run_child(const std::vector<std::string>& argv);

// Runs `work` to its end or to a Ctrl-C, whichever comes first. On the session's
// terminal `work` runs in a child process of the CLI that writes to the terminal and
// reads its keys: Ctrl-C (SIGINT) ends the child, with whatever connections it held,
// and the CLI goes on; the terminal settings are put back afterwards (the work may have
// switched the echo off). Elsewhere, and when no child can be made, it runs in place.
// A task the work ends (TaskAbort) is reported as the dispatcher reports it.
void run_interruptible(Output& out, const std::function<void(Output&)>& work);

// Runs `work` to its end whatever is typed meanwhile: SIGINT, SIGQUIT and SIGTSTP are
// held off and dropped; SIGHUP and SIGTERM (a dropped SSH session, a stop) are held
// until `work` has ended and take effect then.
void run_uninterrupted(const std::function<void()>& work);

}  // namespace quarvel::cli::loggedin
