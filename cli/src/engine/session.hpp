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

// The tree of each command mode, looked up by the mode's code only.
class ModeMaps {
 public:
  void add(CliMode mode, CmdMap map) {
    maps_[static_cast<std::size_t>(mode.code)] = std::move(map);
  }
  const CmdMap* find(CliMode mode) const {
    const auto& slot = maps_[static_cast<std::size_t>(mode.code)];
    return slot ? &*slot : nullptr;
  }

 private:
  std::array<std::optional<CmdMap>, kModeCodeCount> maps_;
};

// The trees of all ten modes.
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
