/*
 * Turns argv[1] into a ModeWord by looking it up in a fixed table, with Console as the answer when
 * nothing matches.
 */
#include "startup/mode_word.hpp"

#include <string_view>
#include <utility>

namespace quarvel::cli {

ModeWord parse_mode_word(int argc, const char* const* argv) {
  // argc is tested first, so argv[1] is not read when the program has no arguments.
  if (argc < 2 || argv[1] == nullptr) return ModeWord::Console;
  static constexpr std::pair<std::string_view, ModeWord> kWords[] = {
      {"remote", ModeWord::Remote},        {"inabox", ModeWord::Inabox},
      {"pre-authed", ModeWord::PreAuthed}, {"authenticate", ModeWord::Authenticate},
      {"pam-auth", ModeWord::PamAuth},
  };
  const std::string_view word = argv[1];
  for (const auto& [text, mode] : kWords) {
    if (word == text) return mode;
  }
  return ModeWord::Console;
}

}  // namespace quarvel::cli
