#pragma once

#include <unistd.h>

#include <chrono>
#include <expected>
#include <optional>
#include <string>

namespace quarvel::cli {

// One decoded key. A Char holds one whole character as UTF-8; Invalid stands for input
// bytes that start no valid UTF-8 sequence (they are dropped, the editor rings the bell).
struct Key {
  enum class Kind { Unknown, Left, Right, Up, Down, Enter, Backspace, Tab, Char, Invalid };
  Kind kind = Kind::Unknown;
  std::string text;  // the character of a Char

  static Key of(Kind kind) { return Key{kind, {}}; }
  static Key character(std::string utf8) { return Key{Kind::Char, std::move(utf8)}; }
  bool operator==(const Key&) const = default;
};

// Standard input has ended or failed for good.
struct InputEnded {
  std::string to_string() const { return "stdin read returned no bytes"; }
};

// Reads keys one at a time from a terminal (or from any other input, such as a relay's
// socket). A terminal is raw only while one key is read: between keys, and while a
// command runs, it keeps its own settings; its output settings are never touched.
class KeyReader {
 public:
  explicit KeyReader(int fd = STDIN_FILENO,
                     std::chrono::milliseconds wait = std::chrono::milliseconds(100))
      : fd_(fd), wait_(wait) {}

  // Byte 8 or 127 is Backspace, 9 Tab, 10 or 13 Enter; ESC "[" A/B/C/D are the arrows,
  // other escape sequences are Unknown; every other byte starts a character (control
  // characters included). The bytes after ESC, and the rest of a character, are each
  // awaited at most `wait`.
  std::expected<Key, InputEnded> read_key();

 private:
  enum class Next { Byte, Nothing, Ended };
  // One byte; `timed` waits at most `wait_` for it.
  Next next_byte(unsigned char& byte, bool timed);
  Key escape_sequence();
  Key rest_of_character(unsigned char lead);

  int fd_;
  std::chrono::milliseconds wait_;
  // A byte read past a broken character: it is the start of the next key.
  std::optional<unsigned char> pending_;
};

}  // namespace quarvel::cli
