/*
 * Runs the fake switch program on a pseudo-terminal and follows what reaches it through a
 * transcript file under the test's root. The constructor tells the program where to write that
 * file and returns once the program reports that it listens. lines() reads the whole file again on
 * each call, and wait_for_lines() polls it until enough entries are there.
 */
#include "simulator_process.hpp"
#include "build_paths.h"

#include <csignal>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace quarvel::testing {

SimulatorProcess::SimulatorProcess(const TempRoot& root, std::vector<std::string> args)
    : transcript_(root.path("/var/log/simulator-transcript.log")) {
  std::remove(transcript_.c_str());  // the lines of this one only
  args.insert(args.begin(), {"--transcript", transcript_});
  program_ = std::make_unique<PtyProcess>(QUARVEL_FAKE_SWITCH_PROGRAM,
                                          PtyOptions{.args = std::move(args)});
  if (!program_->wait_for("listening on", std::chrono::seconds(30))) {
    throw std::runtime_error("the simulator did not start: " + program_->output());
  }
}

void SimulatorProcess::halt(Halt how) {
  // A stopped process has not ended, so waiting for its exit here would only run into the
  // time-out.
  if (how == Halt::Stop) {
    ::kill(pid(), SIGSTOP);
    return;
  }
  ::kill(pid(), SIGKILL);
  (void)program_->wait_exit();
}

SimulatorRun run_simulator(std::vector<std::string> args) {
  PtyProcess program(QUARVEL_FAKE_SWITCH_PROGRAM, PtyOptions{.args = std::move(args)});
  auto status = program.wait_exit();
  return {status, program.output()};
}

std::vector<std::string> SimulatorProcess::lines() const {
  // Each entry reads "<connection> <user> <mode> <line>".
  std::vector<std::string> out;
  std::ifstream in(transcript_);
  std::string entry;
  while (std::getline(in, entry)) {
    std::size_t at = 0;
    // For "3 admin exec show version" the position goes 0, 2, 8, 13 and "show version" is left. An
    // entry with fewer than three blanks gives an empty string, so it still counts as a line.
    for (int field = 0; field < 3 && at != std::string::npos; ++field) {
      at = entry.find(' ', at);
      if (at != std::string::npos) ++at;
    }
    out.push_back(at == std::string::npos ? std::string() : entry.substr(at));
  }
  return out;
}

bool SimulatorProcess::wait_for_lines(std::size_t count, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The count is checked before the clock, so a count of 0 succeeds at once.
  while (lines().size() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace quarvel::testing
