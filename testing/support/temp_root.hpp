#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace quarvel::testing {

// One recorded call of a stub program.
struct StubCall {
  std::vector<std::string> args;  // argv[1..]
  std::string stdin_text;
};

// A fresh filesystem root for one test: QUARVEL_ROOT points at it, its stub directory
// comes first in PATH. The standard folders (switch, tmp, var/log, var/run, dev, etc,
// opt) exist. Everything is removed, and the environment restored, on destruction.
class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::string& dir() const { return dir_; }
  // The root-prefixed form of an absolute system path.
  std::string path(std::string_view absolute) const;

  void write_file(std::string_view absolute, std::string_view content, mode_t mode = 0644) const;
  std::string read_file(std::string_view absolute) const;
  bool exists(std::string_view absolute) const;
  void remove(std::string_view absolute) const;
  mode_t file_mode(std::string_view absolute) const;

  // Installs a stub program `name` that records its arguments and standard input,
  // prints `stdout_text` and exits with `exit_code`.
  void add_stub(std::string_view name, std::string_view stdout_text = {}, int exit_code = 0,
                std::string_view stderr_text = {}) const;
  // Installs a stub program that runs `body` with sh (for stubs that must act), in place
  // of a stub of that name.
  void add_script_stub(std::string_view name, std::string_view body) const;
  // The calls the stub `name` has received, oldest first.
  std::vector<StubCall> stub_calls(std::string_view name) const;

  // Lines of the switch log "/var/log/messages" (none when it does not exist).
  std::vector<std::string> switch_log() const;
  // The same lines with their 16-character timestamp and blank removed: "TAG message".
  std::vector<std::string> switch_log_entries() const;

  const std::string& stub_dir() const { return stub_dir_; }

 private:
  std::string dir_;
  std::string stub_dir_;
  std::string saved_root_;
  bool had_root_ = false;
  std::string saved_path_;
  std::string saved_stub_dir_;
  bool had_stub_dir_ = false;
};

}  // namespace quarvel::testing
