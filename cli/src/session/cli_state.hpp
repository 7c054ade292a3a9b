#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "storage/config_db.hpp"
#include "terminal/terminal_output.hpp"

namespace quarvel::cli {

// One interactive CLI session: the line being typed, the history, the terminal it
// writes to and its database handle. Characters are only added or removed at the end
// of the line; the screen always shows the prompt followed by the line.
class CliState {
 public:
  static constexpr std::size_t kHistoryLimit = 100;

  CliState(storage::ConfigDb db, std::string switch_name,
           TerminalOutput terminal = TerminalOutput());

  // The switch that "apply" and some engineering commands address.
  std::string apply_target = "localhost";

  const std::string& switch_name() const { return switch_name_; }
  const std::string& line() const { return line_; }
  // Newest first.
  const std::deque<std::string>& history() const { return history_; }
  int32_t history_index() const { return history_index_; }
  const TerminalOutput& terminal() const { return terminal_; }
  storage::ConfigDb& db() { return db_; }

  // Writes the switch name, the mode's prompt text, one blank and the line.
  void show_prompt(std::string_view prompt_text) const;

  void insert_char(std::string_view utf8_char);
  void delete_last_char();
  void history_older();
  void history_newer();
  // Replaces the shown and stored line.
  void replace_line(std::string text);
  // Forgets the line without touching the screen (it has been executed) and stops
  // browsing the history.
  void clear_line();
  // Puts a line in front of the history; the oldest beyond the limit goes.
  void record_history(std::string line);
  // Reads the switch name again (staged record first); an unreadable record keeps it.
  void reload_switch_name();

  // Ends the session loop after the current key, with the program's exit status.
  void end_session(int exit_status) { exit_status_ = exit_status; }
  std::optional<int> exit_status() const { return exit_status_; }

 private:
  void show_line(std::string text);

  storage::ConfigDb db_;
  std::string switch_name_;
  TerminalOutput terminal_;
  std::string line_;
  std::deque<std::string> history_;
  int32_t history_index_ = -1;
  std::optional<int> exit_status_;
};

// The name of the switch record, staged row first; nothing when neither row is readable.
std::optional<std::string> read_switch_name(storage::ConfigDb& db);

// Number of characters of UTF-8 text.
std::size_t char_count(std::string_view utf8);

}  // namespace quarvel::cli
