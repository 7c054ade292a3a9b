/*
 * Keeps the prompt, the shown line, the history and the switch name of a Session in step with each
 * other. The switch name is read from the database and cached in the session, so building a prompt
 * needs no database access. A renamed switch therefore shows in the prompt only after
 * reload_switch_name has run. The functions that change the line or the history leave
 * history_index alone, which is the caller's to maintain.
 */
#include "engine/session.hpp"

#include <utility>

#include "engine/words.hpp"
#include "tables/config_traits.hpp"
#include "tables/records.hpp"

namespace quarvel::cli {

std::string prompt_line(const Session& session) {
  // The blank is added even when the line is empty. With the name "sw1" and the line "show", the
  // result is "sw1", the mode's text, then " show".
  return session.switch_name + session.mode.prompt_text() + " " + session.line;
}

void replace_line(Session& session, Output& out, std::string text) {
  // This must run before the assignment below, since the old line tells how much to erase. The
  // count comes from char_count and not size(), because the line is UTF-8 and a character can take
  // several bytes. The erase starts at the cursor, so the cursor has to be at the end of the shown
  // line.
  erase_back(out, char_count(session.line));
  session.line = std::move(text);
  out.write(session.line);
}

void record_history(Session& session, std::string line) {
  session.history.push_front(std::move(line));
  // One call adds one entry, so one removal is enough: the 101st line brings the size to 101 and
  // the oldest, at the back, is dropped. Empty and repeated lines are stored like others.
  if (session.history.size() > kHistoryLimit) session.history.pop_back();
}

std::optional<std::string> read_switch_name(storage::ConfigDb& db) {
  auto row = SingleRowConfig<SwitchConfig>::load_staged_or_applied(db, true);
  // The applied row is asked for only when the staged lookup gave nothing, so a pending rename
  // wins over the name in force.
  if (!row) row = SingleRowConfig<SwitchConfig>::load_staged_or_applied(db, false);
  if (!row) return std::nullopt;
  return std::move(row->name);
}

void reload_switch_name(Session& session) {
  if (!session.db) return;
  // A failed read leaves the old name in place, while a name that was read replaces it even if it
  // is empty.
  if (auto name = read_switch_name(*session.db)) session.switch_name = std::move(*name);
}

}  // namespace quarvel::cli
