#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "db/config_db.hpp"
#include "engine/session.hpp"
#include "terminal/terminal_output.hpp"

namespace quarvel::cli {

// One interactive CLI session: the engine's session record (line, history, modes,
// apply target, switch name, database handle) and the terminal it writes to. The
// editor keys work on the same line and history that Enter, Tab and "?" use; those
// keys, the history records and the switch name's reload are the engine's.
// Characters are only added or removed at the end of the line; the screen always
// shows the prompt followed by the line.
class CliState {
 public:
  static constexpr std::size_t kHistoryLimit = cli::kHistoryLimit;

  // A session in the top mode with no command trees yet (see standard_mode_maps).
  CliState(storage::ConfigDb db, std::string switch_name,
           TerminalOutput terminal = TerminalOutput());

  Session& session() { return session_; }
  const Session& session() const { return session_; }
  const std::string& switch_name() const { return session_.switch_name; }
  const std::string& line() const { return session_.line; }
  // Newest first.
  const std::deque<std::string>& history() const { return session_.history; }
  int32_t history_index() const { return session_.history_index; }
  TerminalOutput& terminal() { return terminal_; }
  storage::ConfigDb& db() { return *session_.db; }

  // Writes the prompt line: the switch name, the mode's prompt text, one blank, the line.
  void show_prompt() const;

  void insert_char(std::string_view utf8_char);
  void delete_last_char();
  void history_older();
  void history_newer();
  // Replaces the shown and stored line.
  void replace_line(std::string text);

  // Ends the session loop after the current key, with the program's exit status.
  void end_session(int exit_status) { exit_status_ = exit_status; }
  std::optional<int> exit_status() const { return exit_status_; }

 private:
  Session session_;
  TerminalOutput terminal_;
  std::optional<int> exit_status_;
};

}  // namespace quarvel::cli
