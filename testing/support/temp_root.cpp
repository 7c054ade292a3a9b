/*
 * Builds a private directory tree for a test and points the process environment at it, then puts
 * the environment back on destruction. File helpers take system paths and go through path(), which
 * prefixes the root. Stubs meet the test in the stub directory: add_stub() leaves canned answers
 * and a link there, the stub program leaves one record per call, and stub_calls() parses those
 * records. The environment belongs to the whole process, so roots alive together must be destroyed
 * in reverse order.
 */
#include "temp_root.hpp"
#include "build_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#ifndef QUARVEL_DEFAULT_SCRATCH
#define QUARVEL_DEFAULT_SCRATCH "/nonexistent"
#endif
#ifndef QUARVEL_STUB_PROGRAM
#define QUARVEL_STUB_PROGRAM ""
#endif

namespace fs = std::filesystem;

namespace quarvel::testing {

namespace {

// The result is empty both for an unset and for an empty variable; `had` tells them apart, so that
// the destructor can unset the one and set the other again.
std::string env_or(const char* name, bool& had) {
  const char* v = std::getenv(name);
  had = v != nullptr;
  return v != nullptr ? std::string(v) : std::string();
}

}  // namespace

TempRoot::TempRoot() {
  const char* scratch_env = std::getenv("QUARVEL_TEST_SCRATCH");
  // An empty variable counts as unset.
  std::string scratch =
      scratch_env != nullptr && *scratch_env != '\0' ? scratch_env : QUARVEL_DEFAULT_SCRATCH;
  fs::create_directories(scratch);
  std::string pattern = scratch + "/XXXXXX";
  // mkdtemp replaces the X characters in place, so pattern holds the real directory name
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("TempRoot: cannot create a directory under " + scratch);
  }
  dir_ = pattern;
  for (const char* sub :
       {"switch", "tmp", "var/log", "var/run", "dev", "etc", "opt", "proc", "stubs"}) {
    fs::create_directories(dir_ + "/" + sub);
  }
  stub_dir_ = dir_ + "/stubs";

  // The old values must be read before the new ones are set, or the destructor would restore this
  // root's own.
  saved_root_ = env_or("QUARVEL_ROOT", had_root_);
  bool had_path = false;
  saved_path_ = env_or("PATH", had_path);
  saved_stub_dir_ = env_or("QUARVEL_STUB_DIR", had_stub_dir_);
  ::setenv("QUARVEL_ROOT", dir_.c_str(), 1);
  ::setenv("QUARVEL_STUB_DIR", stub_dir_.c_str(), 1);
  ::setenv("PATH", (stub_dir_ + ":" + saved_path_).c_str(), 1);
}

TempRoot::~TempRoot() {
  if (had_root_) {
    ::setenv("QUARVEL_ROOT", saved_root_.c_str(), 1);
  } else {
    ::unsetenv("QUARVEL_ROOT");
  }
  if (had_stub_dir_) {
    ::setenv("QUARVEL_STUB_DIR", saved_stub_dir_.c_str(), 1);
  } else {
    ::unsetenv("QUARVEL_STUB_DIR");
  }
  ::setenv("PATH", saved_path_.c_str(), 1);
  // Setting this variable, even to nothing, keeps the tree for a look after the test.
  if (std::getenv("QUARVEL_KEEP_ROOTS") == nullptr) {
    std::error_code ec;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    fs::remove_all(dir_, ec);
  }
}

// "/etc/x" and "etc/x" both give the root followed by "/etc/x".
std::string TempRoot::path(std::string_view absolute) const {
  std::string p = dir_;
  if (absolute.empty() || absolute.front() != '/') p += '/';
  p += absolute;
  return p;
}

void TempRoot::write_file(std::string_view absolute, std::string_view content, mode_t mode) const {
  const std::string p = path(absolute);
  fs::create_directories(fs::path(p).parent_path());
  {
    // The inner block closes the stream, and so flushes it, before chmod runs. chmod then sets the
    // exact mode, which the umask would otherwise have narrowed at creation.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("TempRoot: cannot write " + p);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  ::chmod(p.c_str(), mode);
}

std::string TempRoot::read_file(std::string_view absolute) const {
  std::ifstream in(path(absolute), std::ios::binary);
  if (!in) throw std::runtime_error("TempRoot: cannot read " + path(absolute));
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool TempRoot::exists(std::string_view absolute) const {
  std::error_code ec;
  // symlink_status does not follow a link, so a link whose target is missing still exists here.
  return fs::exists(fs::symlink_status(path(absolute), ec));
}

void TempRoot::remove(std::string_view absolute) const {
  std::error_code ec;
  // A file that is not there is no error, and other failures are dropped too.
  fs::remove(path(absolute), ec);
}

mode_t TempRoot::file_mode(std::string_view absolute) const {
  struct stat st {};
  // Unlike exists(), this follows links. 0 stands for a file that cannot be examined, but also for
  // one with no mode bits set.
  if (::stat(path(absolute).c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

void TempRoot::add_stub(std::string_view name, std::string_view stdout_text, int exit_code,
                        std::string_view stderr_text) const {
  const std::string base = stub_dir_ + "/" + std::string(name);
  // write_file() adds the root again, so it is cut off here and "/stubs/<name>.stdout" is left.
  write_file(base.substr(dir_.size()) + ".stdout", stdout_text);
  write_file(base.substr(dir_.size()) + ".stderr", stderr_text);
  write_file(base.substr(dir_.size()) + ".exit", std::to_string(exit_code));
  std::error_code ec;
  // create_symlink fails on a name that is taken, so an earlier stub or script goes first.
  // Removing a link leaves its target alone, and calls already recorded stay.
  fs::remove(base, ec);
  fs::create_symlink(QUARVEL_STUB_PROGRAM, base);
}

void TempRoot::add_script_stub(std::string_view name, std::string_view body) const {
  // A program stub is a link to the shared stub program: never write through it.
  std::error_code ec;
  fs::remove(stub_dir_ + "/" + std::string(name), ec);
  write_file(stub_dir_.substr(dir_.size()) + "/" + std::string(name),
             "#!/bin/sh\n" + std::string(body) + "\n", 0755);
}

std::vector<StubCall> TempRoot::stub_calls(std::string_view name) const {
  // Each call is a file "<name>.call.<n>": "<argc>\n", then "<len>\n<bytes>" per
  // argument, then the bytes of standard input.
  std::vector<std::pair<long, StubCall>> calls;
  const std::string prefix = std::string(name) + ".call.";
  for (const auto& entry : fs::directory_iterator(stub_dir_)) {
    const std::string file = entry.path().filename().string();
    // The prefix includes ".call.", which leaves out the canned files and stubs whose names merely
    // begin the same.
    if (!file.starts_with(prefix)) continue;
    const long index = std::strtol(file.c_str() + prefix.size(), nullptr, 10);
    std::string data = read_file(entry.path().string().substr(dir_.size()));
    StubCall call;
    size_t pos = 0;
    // Reads the digits up to the next newline and moves pos past it. For "1\n2\n-vhi" the count is
    // 1 and the length 2, pos is then 4, the argument is "-v" and "hi" is left as standard input.
    auto read_number = [&]() {
      size_t nl = data.find('\n', pos);
      long n = std::strtol(data.substr(pos, nl - pos).c_str(), nullptr, 10);
      pos = nl + 1;
      return static_cast<size_t>(n);
    };
    const size_t argc = read_number();
    for (size_t i = 0; i < argc; ++i) {
      const size_t len = read_number();
      call.args.push_back(data.substr(pos, len));
      pos += len;
    }
    call.stdin_text = data.substr(pos);
    calls.emplace_back(index, std::move(call));
  }
  // Directory order is unspecified, and sorting by file name would put call 10 before call 2, so
  // the numbers are compared.
  std::sort(calls.begin(), calls.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<StubCall> result;
  for (auto& [index, call] : calls) result.push_back(std::move(call));
  return result;
}

std::vector<std::string> TempRoot::switch_log() const {
  std::vector<std::string> lines;
  if (!exists("/var/log/messages")) return lines;
  std::istringstream in(read_file("/var/log/messages"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> TempRoot::switch_log_entries() const {
  std::vector<std::string> entries;
  for (const auto& line : switch_log()) {
    // "Jan  1 00:00:00 TAG message" has 15 characters of time and a blank, so "TAG message" is
    // left. A line of 16 characters or fewer gives an empty entry, which keeps the indexes in step
    // with switch_log().
    entries.push_back(line.size() > 16 ? line.substr(16) : std::string());
  }
  return entries;
}

}  // namespace quarvel::testing
