/*
 * Sends the parsed mode word to a login check or an interactive session, and turns an exception
 * from either into a message and status 1.
 */
#include "startup/program.hpp"

#include <cstdio>
#include <exception>

#include "startup/login_check.hpp"
#include "startup/session_start.hpp"

namespace quarvel::cli {

int run_program(ModeWord word, int argc, const char* const* argv) {
  try {
    switch (word) {
      case ModeWord::Authenticate:
        // A missing argument goes on as null, which authenticate answers with "failure".
        return authenticate(argc > 2 ? argv[2] : nullptr, argc > 3 ? argv[3] : nullptr);
      case ModeWord::PamAuth:
        return pam_auth();
      case ModeWord::Console:
        return start_session(SessionStart::Console);
      case ModeWord::Remote:
      case ModeWord::Inabox:
      case ModeWord::PreAuthed:
        return start_session(SessionStart::Plain);
    }
  } catch (const std::exception& e) {
    // Buffered output goes out before the error text.
    std::fflush(stdout);
    std::fprintf(stderr, "quarvel_cli: %s\n", e.what());
  }
  return 1;
}

}  // namespace quarvel::cli
