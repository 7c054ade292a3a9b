#pragma once

// Enter, Tab and '?' of the line editor: run, complete or explain the line against
// the current mode's tree. All output goes to `out` (the session's terminal).

#include "engine/cmd_tree.hpp"
#include "engine/session.hpp"
#include "platform/platform.hpp"

namespace quarvel::cli {

// Enter: matches the line, writes it back completed, runs the handler (or the "no"
// handler), records the line, and writes a line break and the new prompt.
void dispatch_line(Session& session, Output& out);

// Tab: one match completes the line (nothing runs); several list them as '?' does.
void complete_line(Session& session, Output& out);

// '?': lists the commands the line can still become, sorted by name, with their help
// texts, then writes the prompt line again.
void show_help(Session& session, Output& out);

// The line as Enter and Tab write it back: "no " for the "no" form, the stored path,
// and one blank and the trimmed arguments when there are any. A secret argument is
// replaced by asterisks.
std::string shown_text(const CmdMatch& match, bool no_form, bool hide_secret);

// What the session shows for a handler that ended its task: "\nCommand failed: <why>\n".
void report_abort(Output& out, const TaskAbort& abort);

// Handler of "clear" and "cls": clears the screen for a Terminal argument.
void clear_screen(CmdArg arg);

}  // namespace quarvel::cli
