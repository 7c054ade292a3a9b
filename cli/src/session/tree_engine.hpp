#pragma once

#include "session/command_engine.hpp"

namespace quarvel::cli {

// The command engine of the program: the command trees of the session's modes. Enter,
// Tab and "?" go to the engine's dispatch_line, complete_line and show_help on the
// session's own record and terminal; "exit" in the top mode ends the session with its
// status.
class TreeEngine final : public CommandEngine {
 public:
  void dispatch_line(CliState& state) override;
  void complete_line(CliState& state) override;
  void show_help(CliState& state) override;
};

}  // namespace quarvel::cli
