#pragma once

namespace quarvel::cli {

// The first command-line word, which tells the callers apart. No word, or a word that
// is none of these (letter case counts), is the console.
enum class ModeWord { Console, Remote, Inabox, PreAuthed, Authenticate, PamAuth };

ModeWord parse_mode_word(int argc, const char* const* argv);

}  // namespace quarvel::cli
