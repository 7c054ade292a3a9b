#pragma once

// Where the engine and the command functions write. The session's terminal is one
// implementation (unbuffered writes to standard output); tests collect into a string.

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace quarvel::cli {

class Output {
 public:
  virtual ~Output() = default;
  // Writes the bytes as they are; a failed write is ignored.
  virtual void write(std::string_view bytes) = 0;
  // True for the session's terminal (standard output), which a child process of the
  // CLI can write to as well.
  virtual bool is_terminal() const { return false; }
};

// Collects everything written, for tests and for callers that post-process output.
class StringOutput : public Output {
 public:
  void write(std::string_view bytes) override { text_.append(bytes); }
  const std::string& text() const { return text_; }
  std::string take() { return std::exchange(text_, {}); }

 private:
  std::string text_;
};

// The terminal operations of the line editor, as bytes (n in decimal; nothing when n
// is 0 for the movements).
void put_line(Output& out, std::string_view text);
void erase_back(Output& out, std::size_t n);
void cursor_down(Output& out, std::size_t n);
void cursor_left(Output& out, std::size_t n);
void cursor_right(Output& out, std::size_t n);

}  // namespace quarvel::cli
