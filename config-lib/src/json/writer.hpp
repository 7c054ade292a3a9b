#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarvel::json {

// compact: no blank or line break between tokens. pretty: one member or element per
// line, two blanks of indent per level, ": " after keys, "[]" and "{}" when empty.
enum class Layout : std::uint8_t { compact, pretty };

// Appends JSON text to a string. Members come out in the order they are written.
// Floats are written in their shortest round-trip form; NaN and infinities as null.
class Writer {
 public:
  explicit Writer(std::string& out, Layout layout = Layout::compact);

  void begin_object();
  void end_object();
  void key(std::string_view k);
  void begin_array();
  void end_array();

  void string(std::string_view s);
  void boolean(bool b);
  void null();
  void number(std::int64_t v);
  void number(std::uint64_t v);
  void number(std::int32_t v) { number(static_cast<std::int64_t>(v)); }
  void number(std::uint32_t v) { number(static_cast<std::uint64_t>(v)); }
  void number(double v);
  // The shortest text of the single-precision value (0.1f is written 0.1).
  void number(float v);

 private:
  void before_value();
  void new_line();
  void quoted(std::string_view s);

  std::string& out_;
  Layout layout_;
  bool after_key_ = false;
  std::vector<std::uint8_t> has_items_;
};

}  // namespace quarvel::json
