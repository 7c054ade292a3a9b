#pragma once

#include <unistd.h>

#include <string_view>

#include "engine/output.hpp"
#include "platform/platform.hpp"

namespace quarvel::cli {

// Where the session writes: straight to a file descriptor (standard output), with no
// buffer of its own. The editor's cursor operations are the Output helpers
// (put_line, erase_back, cursor_*). A failed write is ignored: the editor keeps its
// line either way.
class TerminalOutput final : public Output {
 public:
  explicit TerminalOutput(int fd = STDOUT_FILENO) : fd_(fd) {}

  void write(std::string_view bytes) override { put_raw(bytes); }
  bool is_terminal() const override { return fd_ == STDOUT_FILENO; }
  void put_text(std::string_view text) const { put_raw(text); }
  void put_raw(std::string_view bytes) const;

 private:
  int fd_;
};

using platform::write_all;

}  // namespace quarvel::cli
