/*
 * Each test starts a separate victim process with the tracer preloaded, because a fatal signal
 * would otherwise end the test runner itself. The fixture makes a fresh scratch directory per
 * test, sends the child's standard output and error to files there, waits for it, and hands back
 * its wait status with both texts. The tests then check how the process ended and match the report
 * text wherever it was due: on standard error or in a file named through the environment.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "build_paths.h"

extern char** environ;

namespace {

struct Outcome {
  int status = -1;  // wait status
  std::string out;
  std::string err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class CrashTraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(CRASHTRACE_SCRATCH);
    std::string tmpl = std::string(CRASHTRACE_SCRATCH) + "/crashtrace.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs the victim with the tracer preloaded and the given extra environment.
  Outcome run(const std::string& mode, std::vector<std::string> env = {}) {
    // Inherited LD_PRELOAD and DAROR_ variables are left out below, so a developer's own
    // environment can neither swap the library nor redirect reports a test expects on standard
    // error.
    env.push_back(std::string("LD_PRELOAD=") + CRASHTRACE_LIBRARY);
    for (char** e = environ; *e != nullptr; ++e) {
      std::string var = *e;
      if (var.rfind("LD_PRELOAD=", 0) == 0 || var.rfind("DAROR_", 0) == 0) continue;
      env.push_back(var);
    }
    // Pointers are taken only once env is complete, since a later push_back could move the strings
    // and leave them dangling.
    std::vector<char*> envp;
    for (auto& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string program = CRASHTRACE_VICTIM;
    // The extra argument proves that the report stops at the first NUL of the command line: the
    // header pattern wants the closing quote directly after the program path.
    std::vector<char*> argv = {program.data(), const_cast<char*>(mode.c_str()),
                               const_cast<char*>("extra-argument"), nullptr};
    std::string out_path = dir_ + "/stdout", err_path = dir_ + "/stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    Outcome r;
    EXPECT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    waitpid(pid, &r.status, 0);
    r.out = slurp(out_path);
    r.err = slurp(err_path);
    return r;
  }

  std::string dir_;
};

// One report: the header, frames numbered from 1, then an empty line.
void expect_report(const std::string& text, const std::string& label, const std::string& name,
                   int number) {
  // The path and signal name go into the pattern unescaped, so a dot in the path matches any
  // character. Ending on frame 1 ties the header to the first frame with nothing between them.
  std::regex header("^\n" + label +
                    ": \\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} Thread ID \\d+ of process ID \\d+ "
                    "with cmdline \"" CRASHTRACE_VICTIM "\" received signal " +
                    name + " \\(" + std::to_string(number) + "\\)\n\\[bt\\]: \\(1\\) ");
  EXPECT_TRUE(std::regex_search(text, header)) << text;
  EXPECT_EQ(text.find("[bt]: (0)"), std::string::npos);
  // The last frame line closes its address with "]" and a newline; the second newline is the empty
  // line that ends the report.
  EXPECT_TRUE(text.ends_with("]\n\n")) << text;
}

TEST_F(CrashTraceTest, FatalSignalsReportAndExitOne) {
  struct Case {
    const char* mode;
    const char* name;
    int number;
  };
  // The overflow case can only report if the handler runs on its own stack, as the thread's stack
  // has no room left.
  for (const Case& c : {Case{"segv", "SIGSEGV", 11}, Case{"fpe", "SIGFPE", 8},
                        Case{"int", "SIGINT", 2}, Case{"overflow", "SIGSEGV", 11}}) {
    SCOPED_TRACE(c.mode);
    Outcome r = run(c.mode);
    ASSERT_TRUE(WIFEXITED(r.status));
    EXPECT_EQ(WEXITSTATUS(r.status), 1);
    expect_report(r.err, "Error", c.name, c.number);
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(CrashTraceTest, ReportsGoToTheNamedFiles) {
  std::string err_file = dir_ + "/err.log", out_file = dir_ + "/out.log";
  // Both files are named, but SIGUSR1 is not fatal and so writes to the out file only. The err
  // file is first created by the segv run below.
  Outcome r = run("usr1", {"DAROR_OUT_FILE=" + out_file, "DAROR_ERR_FILE=" + err_file});
  ASSERT_TRUE(WIFEXITED(r.status));
  EXPECT_EQ(WEXITSTATUS(r.status), 0);
  EXPECT_EQ(r.out, "still running\n");
  std::string reports = slurp(out_file);
  // Two signals, two appended reports; the second starts where the first ended.
  std::size_t second = reports.find("\nInfo: ", 1);
  ASSERT_NE(second, std::string::npos) << reports;
  expect_report(reports.substr(0, second), "Info", "SIGUSR1", 10);
  expect_report(reports.substr(second), "Info", "SIGUSR1", 10);

  r = run("segv", {"DAROR_ERR_FILE=" + err_file});
  EXPECT_EQ(WEXITSTATUS(r.status), 1);
  expect_report(slurp(err_file), "Error", "SIGSEGV", 11);
  EXPECT_EQ(r.err, "");
}

TEST_F(CrashTraceTest, UnopenableFileFallsBackAndOtherSignalsKeepTheirDefault) {
  // Opening with O_CREAT makes a file but not its parent directories, so this open fails and the
  // report goes to standard error.
  Outcome r = run("segv", {"DAROR_ERR_FILE=" + dir_ + "/missing/dir/err.log"});
  EXPECT_EQ(WEXITSTATUS(r.status), 1);
  expect_report(r.err, "Error", "SIGSEGV", 11);

  // The tracer installs no handler for SIGTERM, so the process dies by the signal instead of
  // exiting with a status.
  r = run("term");
  ASSERT_TRUE(WIFSIGNALED(r.status));
  EXPECT_EQ(WTERMSIG(r.status), SIGTERM);
  EXPECT_EQ(r.err, "");
}

}  // namespace
