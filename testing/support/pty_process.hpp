#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarvel::testing {

// How a PtyProcess starts its program.
struct PtyOptions {
  std::vector<std::string> args;                         // argv[1..]
  std::vector<std::pair<std::string, std::string>> env;  // set on top of the test's
  std::vector<std::string> unset_env;
  bool echo = true;  // the terminal echoes input while the program does not read raw
  // Standard input is a pipe that close_input() ends, not the terminal.
  bool stdin_pipe = false;
};

// A program started on a pseudo-terminal, as on a console or an SSH session: its
// standard input, output and error are the terminal (standard input may be a pipe
// instead), and it is the leader of a session of its own. The test writes keys, reads
// what the program writes (with the terminal's own translations, such as "\n" into
// "\r\n"), and collects the exit status. Every wait is bounded. A program still running
// at the end is killed.
class PtyProcess {
 public:
  using Millis = std::chrono::milliseconds;
  static constexpr Millis kWait{10000};

  using Options = PtyOptions;

  explicit PtyProcess(const std::string& program, Options options = {});
  ~PtyProcess();
  PtyProcess(const PtyProcess&) = delete;
  PtyProcess& operator=(const PtyProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Types bytes (into the stdin pipe when there is one).
  void write(std::string_view bytes);
  // Ends the stdin pipe: the program reads the end of its input.
  void close_input();

  // Waits until `text` appears in the output after the read position, then moves the
  // position past it and returns the output up to there (nothing on time-out).
  std::optional<std::string> read_until(std::string_view text, Millis timeout = kWait);
  bool wait_for(std::string_view text, Millis timeout = kWait) {
    return read_until(text, timeout).has_value();
  }
  // Everything the program has written so far, and what is after the read position.
  const std::string& output() const { return output_; }
  std::string unread() const { return output_.substr(position_); }

  // Waits until the program has put the terminal out of canonical mode (it reads raw
  // keys), or has switched the echo off (it reads a password).
  bool wait_until_raw(Millis timeout = kWait);
  bool wait_until_echo_off(Millis timeout = kWait);
  // Waits until the terminal reads whole lines and echoes them (the cooked default).
  bool wait_until_line_echo(Millis timeout = kWait);

  // Waits for the program to end; its exit code, or 128 + the signal that ended it.
  std::optional<int> wait_exit(Millis timeout = kWait);

 private:
  // Reads what is available, waiting until `deadline` for something to arrive; false
  // once the deadline has passed.
  bool pump(std::chrono::steady_clock::time_point deadline);
  void drain();
  bool reap(bool block);
  // Waits until the terminal's local flags have `flags` all set, or all cleared.
  bool wait_until_flags(unsigned flags, bool set, Millis timeout);

  pid_t pid_ = -1;
  int master_ = -1;
  int stdin_write_ = -1;
  int pidfd_ = -1;
  bool master_open_ = false;
  std::optional<int> exit_status_;
  std::string output_;
  std::size_t position_ = 0;
};

}  // namespace quarvel::testing
