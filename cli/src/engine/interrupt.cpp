/*
 * Records Ctrl-C twice, as a flag for loops that call interrupted() and as a pipe byte for waits
 * that poll interrupt_fd(). CommandScope clears both before and after each command, so a note
 * never carries over to the next one.
 */
#include "engine/interrupt.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace quarvel::cli {

namespace {

std::atomic<bool> g_interrupt_noted{false};
std::atomic<bool> g_command_running{false};
// The self-pipe the handler writes a byte to; both ends non-blocking.
int g_interrupt_pipe[2] = {-1, -1};

// Limited to atomic stores and write(), which a signal handler may use, and restores errno for the
// code it broke into. A full pipe makes the write fail without blocking, and is readable anyway.
void note_sigint(int) {
  const int saved = errno;
  g_interrupt_noted.store(true);
  if (g_interrupt_pipe[1] >= 0) (void)!::write(g_interrupt_pipe[1], "", 1);
  errno = saved;
}

void drop_interrupt_bytes() {
  char bytes[64];
  while (g_interrupt_pipe[0] >= 0 && ::read(g_interrupt_pipe[0], bytes, sizeof bytes) > 0) {
  }
}

}  // namespace

void note_interrupts() {
  // Static, so repeated calls keep the one pipe instead of opening more descriptors.
  static const bool piped = ::pipe2(g_interrupt_pipe, O_CLOEXEC | O_NONBLOCK) == 0;
  if (!piped) g_interrupt_pipe[0] = g_interrupt_pipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = note_sigint;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a command blocked in a system call sees EINTR.
  action.sa_flags = 0;
  (void)::sigaction(SIGINT, &action, nullptr);
}

CommandScope::CommandScope() {
  note_interrupts();
  terminal_ = ::tcgetattr(STDIN_FILENO, &saved_) == 0;
  g_interrupt_noted.store(false);
  drop_interrupt_bytes();
  g_command_running.store(true);
}

CommandScope::~CommandScope() {
  g_command_running.store(false);
  if (terminal_) (void)::tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
  g_interrupt_noted.store(false);
  drop_interrupt_bytes();
}

bool interrupted() { return g_command_running.load() && g_interrupt_noted.load(); }

int interrupt_fd() { return g_interrupt_pipe[0]; }

}  // namespace quarvel::cli
