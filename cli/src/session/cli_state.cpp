/*
 * Keeps the typed line and the screen in step while characters are added, erased or swapped for
 * history entries. The session record holds the text and the history position, and each edit also
 * writes to the terminal. Position -1 means that no entry is recalled.
 */
#include "session/cli_state.hpp"

#include <utility>

namespace quarvel::cli {

CliState::CliState(storage::ConfigDb db, std::string switch_name, TerminalOutput terminal)
    : terminal_(terminal) {
  session_.db = std::move(db);
  session_.switch_name = std::move(switch_name);
}

void CliState::show_prompt() const { terminal_.put_text(prompt_line(session_)); }

void CliState::insert_char(std::string_view utf8_char) {
  terminal_.put_text(utf8_char);
  session_.line += utf8_char;
}

void CliState::delete_last_char() {
  std::string& line = session_.line;
  if (line.empty()) return;
  erase_back(terminal_, 1);
  // Steps back over continuation bytes so that a whole character goes: for C3 A9 both bytes are
  // dropped.
  std::size_t end = line.size() - 1;
  while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
  line.resize(end);
}

void CliState::history_older() {
  const auto& history = session_.history;
  if (history.empty()) return;
  const int32_t next = session_.history_index + 1;
  if (static_cast<std::size_t>(next) >= history.size()) return;
  session_.history_index = next;
  // Passes a copy, so editing a recalled line leaves its history entry unchanged.
  replace_line(history[static_cast<std::size_t>(next)]);
}

void CliState::history_newer() {
  const auto& history = session_.history;
  int32_t& index = session_.history_index;
  if (history.empty()) {
    index = -1;
    return;
  }
  if (index == -1) return;
  --index;
  replace_line(index == -1 ? std::string() : history[static_cast<std::size_t>(index)]);
}

void CliState::replace_line(std::string text) {
  // Without cli:: the name would find this member function.
  cli::replace_line(session_, terminal_, std::move(text));
}

}  // namespace quarvel::cli
