#pragma once

namespace quarvel::cli {

class CliState;

// What the command engine gives the line editor: the editor owns the keys and the
// terminal; the engine knows the modes and the commands, and writes what each of its
// keys leaves on the screen, the new prompt included.
class CommandEngine {
 public:
  virtual ~CommandEngine() = default;

  // Enter (on any line): match and run it, record and clear it as the outcome demands,
  // then write the line break and the prompt. A command that ends the program ends the
  // session with CliState::end_session instead.
  virtual void dispatch_line(CliState& state) = 0;
  // Tab: completes the line, or lists the choices as "?" does.
  virtual void complete_line(CliState& state) = 0;
  // "?": lists the choices for the line, then writes the prompt with the unchanged line.
  virtual void show_help(CliState& state) = 0;
};

}  // namespace quarvel::cli
