#pragma once

// The part of one CLI session that the engine reads and changes: the line, the
// history, the modes with their trees, the apply target and the prompt's name. The
// line editor keeps its terminal beside it and hands the engine an Output.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "db/config_db.hpp"
#include "engine/cli_mode.hpp"
#include "engine/cmd_tree.hpp"

namespace quarvel::cli {

inline constexpr std::size_t kHistoryLimit = 100;

// The tree of each command mode, looked up by the mode's code only. A mode added with a
// builder gets its tree at its first look-up: a session builds only the trees of the
// modes it enters.
class ModeMaps {
 public:
  using Builder = std::shared_ptr<const ChildMap> (*)();

  void add(CliMode mode, CmdMap map) { slot(mode).map = std::move(map); }
  void add(CliMode mode, Builder build) { slot(mode).build = build; }
  const CmdMap* find(CliMode mode) const {
    Slot& s = slot(mode);
    if (!s.map && s.build != nullptr) s.map.emplace(s.build());
    return s.map ? &*s.map : nullptr;
  }

 private:
  struct Slot {
    std::optional<CmdMap> map;
    Builder build = nullptr;
  };
  Slot& slot(CliMode mode) const { return maps_[static_cast<std::size_t>(mode.code)]; }

  mutable std::array<Slot, kModeCodeCount> maps_;
};

// The trees of all ten modes, each built when first looked up.
ModeMaps standard_mode_maps();

struct Session {
  std::string apply_target = "localhost";
  std::string switch_name;
  std::string line;                 // UTF-8, as typed
  std::deque<std::string> history;  // newest first, at most kHistoryLimit
  int32_t history_index = -1;       // -1 when not browsing
  CliMode mode = CliMode::top();
  CliMode previous_mode = CliMode::top();
  ModeMaps mode_maps;
  std::optional<storage::ConfigDb> db;  // reads the switch name again after every Enter
};

// Thrown by "exit" in the top mode: the program ends with `status`. The session
// catches it and ends its key loop with that status.
struct ProgramExit {
  int status;
};

// The switch name, the mode's prompt text, one blank and the line.
std::string prompt_line(const Session& session);

// Replaces the shown and stored line.
void replace_line(Session& session, Output& out, std::string text);

// Puts `line` in front of the history, dropping the oldest beyond the limit.
void record_history(Session& session, std::string line);

// The switch record's name, staged row first; nothing when neither row is readable.
std::optional<std::string> read_switch_name(storage::ConfigDb& db);

// Reads the switch record's name again (staged row, else applied row); keeps the
// old name when there is neither or no database.
void reload_switch_name(Session& session);

}  // namespace quarvel::cli
