#include "engine/session.hpp"

#include "configs/config_traits.hpp"
#include "configs/records.hpp"
#include "engine/words.hpp"

namespace quarvel::cli {

std::string prompt_line(const Session& session) {
  return session.switch_name + session.mode.prompt_text() + " " + session.line;
}

void replace_line(Session& session, Output& out, std::string text) {
  erase_back(out, char_count(session.line));
  session.line = std::move(text);
  out.write(session.line);
}

void record_history(Session& session, std::string line) {
  session.history.push_front(std::move(line));
  if (session.history.size() > kHistoryLimit) session.history.pop_back();
}

void reload_switch_name(Session& session) {
  if (!session.db) return;
  auto row = SingleRowConfig<SwitchConfig>::load_staged_or_applied(*session.db, true);
  if (!row) row = SingleRowConfig<SwitchConfig>::load_staged_or_applied(*session.db, false);
  if (row) session.switch_name = row->name;
}

}  // namespace quarvel::cli
