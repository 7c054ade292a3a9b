// Start of the CLI as a whole process beside "sh -c true": `quarvel_cli remote` with its
// standard input at its end (it opens the database, checks for a warm boot, reads the
// switch name, writes its first prompt and ends at the end of input), started in turn
// with "sh -c true", the same way (posix_spawn, standard streams on /dev/null, waited
// for). Prints the median and minimum of each and the ratio of the medians.
//   cli_start_bench [starts, default 200]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_switch/fake_switch.hpp"
#include "store/boot.hpp"
#include "temp_root.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds from spawning `argv` until it ended; the run fails when it did not end with 0.
double run_once(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd) {
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  const auto started = Clock::now();
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(argv[0] + " ended with status " + std::to_string(status));
  }
  return ms;
}

struct Spread {
  double median;
  double minimum;
};

Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front()};
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

}  // namespace

int main(int argc, char** argv) {
  const int starts = argc > 1 ? std::max(1, std::stoi(argv[1])) : 200;
  quarvel::testing::TempRoot root;
  root.write_file("/tmp/switch_model", "ZP8-14-600-AC");
  {
    // The database a console start sets up, the simulator answering its questions.
    quarvel::fake_switch::FakeSwitch sw({.model_kind = 1});
    if (!quarvel::storage::setup_config_db()) throw std::runtime_error("set-up failed");
  }
  const std::vector<std::string> cli = {QUARVEL_CLI, "remote"};
  const std::vector<std::string> sh = {"/bin/sh", "-c", "true"};
  std::printf("load average before: %s\n", load_average().c_str());
  run_once(cli);  // the program's pages in the page cache
  std::vector<double> cli_ms, sh_ms;
  for (int i = 0; i < starts; ++i) {
    cli_ms.push_back(run_once(cli));
    sh_ms.push_back(run_once(sh));
  }
  const Spread c = spread(cli_ms);
  const Spread s = spread(sh_ms);
  std::printf("load average after: %s\n", load_average().c_str());
  std::printf("%d starts each, in turn\n", starts);
  std::printf("quarvel_cli remote: median %.2f ms, minimum %.2f ms\n", c.median, c.minimum);
  std::printf("sh -c true:         median %.2f ms, minimum %.2f ms\n", s.median, s.minimum);
  std::printf("ratio: %.2fx of the medians, %.2fx of the minimums (goal <= 3x)\n",
              c.median / s.median, c.minimum / s.minimum);
  return 0;
}
