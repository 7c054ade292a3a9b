#pragma once

// Ctrl-C while a command runs. The CLI is the administrator's login shell: SIGINT never
// ends it, it only notes the interrupt. While a command runs, the note ends the command:
// its terminal output stops, the loops and waits that look at the note give up, and a
// blocking system call returns EINTR (no restart). At the prompt the key reader reads
// Ctrl-C as a plain byte, so a note taken there is dropped when the next command begins.

#include <termios.h>

namespace quarvel::cli {

// Sets SIGINT to note the interrupt; done once at the session's start and again for
// each command (a stray change of the action is undone).
void note_interrupts();

// The span of one command: starts with no note; at the end puts the terminal settings
// back as they were at the start (a command stopped halfway may have changed them), and
// a Ctrl-C after it concerns no command.
class CommandScope {
 public:
  CommandScope();
  ~CommandScope();
  CommandScope(const CommandScope&) = delete;
  CommandScope& operator=(const CommandScope&) = delete;

 private:
  termios saved_{};
  bool terminal_ = false;
};

// True once Ctrl-C came while the running command runs.
bool interrupted();

// Readable from the first Ctrl-C of the running command on: a wait polls it beside what
// it waits for. -1 when none could be made (interrupted() still tells).
int interrupt_fd();

}  // namespace quarvel::cli
