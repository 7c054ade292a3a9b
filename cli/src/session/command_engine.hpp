#pragma once

#include <optional>
#include <string>

namespace quarvel::cli {

class CliState;

// What Tab makes of the line: a new line text to show, and whether to list the
// choices (several commands match).
struct Completion {
  std::optional<std::string> line;
  bool show_help = false;
};

// What the command engine gives the line editor: the editor owns the keys, the line and
// the history; the engine knows the modes and the commands.
class CommandEngine {
 public:
  virtual ~CommandEngine() = default;

  // The current mode's prompt text ("#", "(config)#", ...).
  virtual std::string prompt_text() const = 0;
  // Enter on a non-empty line: match and run it. The engine rewrites, records and
  // clears the line through the session as the outcome demands, and ends the session
  // with CliState::end_session. The editor then writes the line break and the prompt.
  virtual void dispatch_line(CliState& state) = 0;
  // Tab: what the line completes to.
  virtual Completion complete_line(const CliState& state) = 0;
  // "?" (and Tab with several matches): writes the choices for the line. The editor
  // then writes the line break and the prompt with the unchanged line.
  virtual void show_help(CliState& state) = 0;
};

}  // namespace quarvel::cli
