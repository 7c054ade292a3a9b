#pragma once

// The switch-application simulator as a program of its own, so that a test can stop it
// (SIGSTOP) and kill it as the real switch application can be stopped and killed.

#include <sys/types.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pty_process.hpp"
#include "switch_access/icli_session.hpp"
#include "temp_root.hpp"

namespace quarvel::testing {

class SimulatorProcess {
 public:
  // Starts quarvel-fake-switch on the root's ICLI socket, with `args` added, and waits
  // until it listens.
  explicit SimulatorProcess(const TempRoot& root, std::vector<std::string> args = {});

  // The arguments of one that reads 20 bytes a second: a batch takes seconds to arrive.
  static std::vector<std::string> slow_reader() { return {"--read-rate", "20"}; }

  pid_t pid() const { return program_->pid(); }

  enum class Halt {
    Stop,  // SIGSTOP: it keeps its socket, connections still queue on it, it reads nothing
    Kill,  // SIGKILL, waited for: its socket file stays, as after a crash
  };
  void halt(Halt how);

  // Runs `work` on a thread of its own and halts the simulator once the first line of it
  // has arrived (a slow reader is still taking the rest then); returns what `work` returns.
  template <class Work>
  auto halt_during(Halt how, Work work) {
    auto running = std::async(std::launch::async, std::move(work));
    (void)wait_for_lines(1);
    halt(how);
    return running.get();
  }

  // The command lines it has received, in order (the login blocks left out).
  std::vector<std::string> lines() const;
  // Waits until it has received at least `count` command lines.
  bool wait_for_lines(std::size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

 private:
  std::string transcript_;
  std::unique_ptr<PtyProcess> program_;
};

// What quarvel-fake-switch did with arguments it is to refuse: its exit status (nothing
// when it was still running after PtyProcess::kWait) and what it wrote.
struct SimulatorRun {
  std::optional<int> status;
  std::string output;
};
SimulatorRun run_simulator(std::vector<std::string> args);

// Shortens the ICLI limits of this process for one test.
class ShortIcliLimits {
 public:
  explicit ShortIcliLimits(IcliLimits limits) : saved_(icli_limits()) { set_icli_limits(limits); }
  ~ShortIcliLimits() { set_icli_limits(saved_); }
  ShortIcliLimits(const ShortIcliLimits&) = delete;
  ShortIcliLimits& operator=(const ShortIcliLimits&) = delete;

 private:
  IcliLimits saved_;
};

}  // namespace quarvel::testing
