// Start of the CLI as a whole process running one command as a session does, beside "sh -c
// true": `quarvel_cli remote` with "show vlans" on its standard input (it opens the
// database, checks for a warm boot, reads the switch name, writes its first prompt, reads
// the database's VLANs and the board's ports and prints their table, and ends at the end of
// input), started in turn with "sh -c true", the same way (posix_spawn, standard output
// and error on /dev/null, waited for). Prints for each the median and minimum wall time,
// the median CPU time (user and system, steadier than wall time on a busy machine) and
// page faults, and their ratios.
//   cli_start_bench [starts, default 200]
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_switch/fake_switch.hpp"
#include "store/boot.hpp"
#include "temp_root.hpp"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Start {
  double wall_ms;
  double cpu_ms;
  long faults;
};

double ms_of(const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; }

// One start of `argv` until its end, its standard input read from `input` and its output
// written to `output`; the run fails when it did not end with 0.
Start run_once(const std::vector<std::string>& argv, const std::string& input = "/dev/null",
               const std::string& output = "/dev/null") {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto started = Clock::now();
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
  }
  const double wall = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(argv[0] + " ended with status " + std::to_string(status));
  }
  return {wall, ms_of(usage.ru_utime) + ms_of(usage.ru_stime), usage.ru_minflt + usage.ru_majflt};
}

struct Summary {
  double wall_median;
  double wall_minimum;
  double cpu_median;
  double faults_median;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

Summary summarize(const std::vector<Start>& starts) {
  std::vector<double> wall, cpu, faults;
  for (const Start& s : starts) {
    wall.push_back(s.wall_ms);
    cpu.push_back(s.cpu_ms);
    faults.push_back(static_cast<double>(s.faults));
  }
  return {median(wall), *std::min_element(wall.begin(), wall.end()), median(cpu), median(faults)};
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

void print(const char* name, const Summary& s) {
  std::printf(
      "%-30s wall median %6.2f ms, minimum %6.2f ms; CPU median %6.2f ms; %4.0f page faults\n",
      name, s.wall_median, s.wall_minimum, s.cpu_median, s.faults_median);
}

}  // namespace

int main(int argc, char** argv) {
  const int starts = argc > 1 ? std::max(1, std::stoi(argv[1])) : 200;
  quarvel::testing::TempRoot root;
  root.write_file("/tmp/switch_model", "ZP8-14-600-AC");
  // The database a console start sets up, the simulator answering its questions; its
  // notes on the tables it creates are not the figures.
  ::setenv("QUARVEL_LOG", "error", 0);
  quarvel::fake_switch::FakeSwitch sw({.model_kind = 1});
  if (!quarvel::storage::setup_config_db()) throw std::runtime_error("set-up failed");
  const std::string input = root.path("/tmp/bench-input");
  root.write_file("/tmp/bench-input", "show vlans\n");
  const std::vector<std::string> cli = {QUARVEL_CLI, "remote"};
  const std::vector<std::string> sh = {"/bin/sh", "-c", "true"};
  std::printf("load average before: %s\n", load_average().c_str());
  // The program's pages in the page cache; the command must have printed VLAN 1's row.
  const std::string shown = root.path("/tmp/bench-output");
  run_once(cli, input, shown);
  std::ifstream out(shown);
  const std::string text((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  if (text.find("\n1      yes      MANAGEMENT") == std::string::npos) {
    throw std::runtime_error("\"show vlans\" printed no VLAN 1: " + text);
  }
  std::vector<Start> cli_starts, sh_starts;
  for (int i = 0; i < starts; ++i) {
    cli_starts.push_back(run_once(cli, input));
    sh_starts.push_back(run_once(sh));
  }
  const Summary c = summarize(cli_starts);
  const Summary s = summarize(sh_starts);
  std::printf("load average after: %s\n", load_average().c_str());
  std::printf("%d starts each, in turn\n", starts);
  print("quarvel_cli remote, show vlans", c);
  print("sh -c true", s);
  std::printf(
      "ratio (goal <= 3x): %.2fx of the wall medians, %.2fx of the wall minimums, %.2fx of the CPU "
      "medians\n",
      c.wall_median / s.wall_median, c.wall_minimum / s.wall_minimum, c.cpu_median / s.cpu_median);
  return 0;
}
