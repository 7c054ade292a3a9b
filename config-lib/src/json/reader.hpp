#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/error.hpp"
#include "json/path.hpp"

namespace quarvel::json {

// A JSON number as read: a non-negative integer, a negative integer, or (fraction,
// exponent, or an integer beyond 64 bits) a floating-point value.
struct Number {
  enum class Kind : std::uint8_t { u64, i64, f64 };
  Kind kind = Kind::u64;
  bool negative = false;  // written with a minus sign ("-0" is the integer 0)
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;   // the f64 value (kind f64, when not read for f32)
  float f32 = 0;  // the value rounded once to single precision (kind f64, read for f32)
};

// A pull reader of JSON text, from memory or from a file descriptor through an
// 8192-byte buffer (the file is never read whole). It keeps the position for error
// texts: the line (from 1) and the column, the number of bytes read on that line,
// counting a byte that was looked at as read. One failure is kept; the first wins.
class Reader {
 public:
  static constexpr std::size_t kBufferSize = 8192;
  static constexpr int kNestingBudget = 128;

  explicit Reader(std::string_view text);
  // Reads from `fd`, which stays the caller's.
  explicit Reader(int fd);
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Next byte (0-255) without taking it, -1 at the end of the input.
  int peek() {
    if (cur_ != end_) [[likely]] {
      peeked_ = true;
      return static_cast<unsigned char>(*cur_);
    }
    return peek_slow();
  }
  // Takes the byte that peek() returned.
  void eat() {
    ++cur_;
    peeked_ = false;
  }
  int next() {
    const int c = peek();
    if (c >= 0) eat();
    return c;
  }
  // Skips blanks (space, tab, line feed, carriage return); the next byte or -1.
  int skip_whitespace() {
    if (cur_ != end_) [[likely]] {
      const char c = *cur_;
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
        peeked_ = true;
        return static_cast<unsigned char>(c);
      }
    }
    return skip_whitespace_slow();
  }

  // Failures. All return false so that callers can `return r.fail(...)`.
  bool fail(ErrorCode code);
  // A data failure without position; the enclosing value positions it (fix_position).
  bool fail_data(std::string message);
  bool fix_position();
  bool failed() const { return has_error_; }
  DecodeError take_error();

  // Member paths. Once switched on, a failing decode leaves the path of the innermost
  // failing value: each enclosing level adds its own segment while the failure is
  // handed up (the unwind_ calls, which return false). Off, they cost a test.
  void track_paths() { track_paths_ = true; }
  bool tracks_paths() const { return track_paths_; }
  bool unwind_key(std::string_view key);
  bool unwind_index(std::size_t index);
  bool unwind_unnamed();
  // The path of the failure, from the top; empty when paths are off.
  MemberPath take_path();

  // Where a failure after a value is reported (a value of the wrong kind, a member
  // missing at the closing bracket): by default just after the value's last byte; once
  // switched on, at the byte that follows, which then counts as read.
  void look_past_values() { look_past_values_ = true; }
  void past_value() {
    if (look_past_values_) peek();
  }

  // The nesting budget: spent by each object or array decoded, given back on leaving.
  bool enter();
  void leave() { ++depth_; }

  // A string whose opening quote was taken. `out` stays valid until the next call.
  bool parse_string(std::string_view& out);
  // Checks and drops one value of any kind, at any depth, without spending the budget.
  bool ignore_value();
  // The rest of a literal whose first letter was taken ("ull", "rue", "alse").
  bool parse_ident(std::string_view rest);
  // A number at '-' or a digit. With `for_f32`, a floating value is rounded once,
  // straight to single precision, into `f32`.
  bool parse_number(Number& out, bool for_f32 = false);
  // The failure for a value of the wrong kind at the next byte: the value is read so
  // that the text can name it. Always false.
  bool invalid_type(const Expected& wanted);

  // Object and array punctuation of record and list decoders.
  // next_key: 1 with `key` read, 0 at the closing brace (not taken), -1 on failure.
  int next_key(bool& first, std::string_view& key);
  bool parse_object_colon();
  // next_element: 1 before a value, 0 at the closing bracket (not taken), -1 on failure.
  int next_element(bool& first);
  bool end_map();
  bool end_seq();
  // Only blanks may follow the document.
  bool expect_end();

 private:
  int peek_slow();
  int skip_whitespace_slow();
  const char* skip_indent(const char* p) const;
  // Punctuation before each member or element (see next_key and next_element).
  int next_item(bool& first, char close, ErrorCode missing_comma, ErrorCode eof);
  bool refill();
  void position_of(std::uint64_t offset_in_buffer, std::uint32_t& line, std::uint32_t& column);
  bool parse_string_slow(std::string_view& out);
  bool parse_escape();
  bool parse_unicode_escape();
  bool decode_hex_escape(std::uint16_t& out);
  bool ignore_string();
  bool ignore_escape();
  bool ignore_integer();
  bool ignore_decimal();
  bool ignore_exponent();
  bool parse_number_fast(Number& out, bool for_f32);
  bool finish_number(Number& out, std::uint64_t significand, bool for_f32);
  bool scan_fraction_and_exponent();
  bool float_number(Number& out, bool for_f32);

  // Buffer [buf_, end_); cur_ is the next byte. For memory input buf_ is the text.
  const char* buf_ = nullptr;
  const char* cur_ = nullptr;
  const char* end_ = nullptr;
  bool peeked_ = false;

  int fd_ = -1;
  bool at_eof_ = false;
  int io_errno_ = 0;
  std::vector<char> storage_;
  // Bytes before buf_ and what they held: line feeds and the offset of the line start.
  std::uint64_t base_offset_ = 0;
  std::uint64_t lines_before_ = 0;
  std::uint64_t line_start_before_ = 0;
  // Start of a token being read; refills keep it in the buffer.
  const char* pin_ = nullptr;

  int depth_ = kNestingBudget;
  std::string scratch_;
  std::string frames_;

  bool has_error_ = false;
  DecodeError error_;

  bool look_past_values_ = false;
  bool track_paths_ = false;
  std::vector<PathSegment> unwound_;  // innermost first
};

// Value decoders shared by every record: the value at the reader's position,
// white space first. Each fails with the texts of the record decoding rules.
bool decode_string(Reader& r, std::string& out);
bool decode_bool(Reader& r, bool& out);
bool decode_i32(Reader& r, std::int32_t& out);
bool decode_u32(Reader& r, std::uint32_t& out);
bool decode_i64(Reader& r, std::int64_t& out);
bool decode_f32(Reader& r, float& out);
bool decode_f64(Reader& r, double& out);
// How errors name an integer member type.
template <class T>
constexpr std::string_view integer_type_name() {
  if constexpr (std::is_same_v<T, std::int32_t>) {
    return "i32";
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return "u32";
  } else {
    static_assert(std::is_same_v<T, std::int64_t>);
    return "i64";
  }
}

// An integer member from a number already read: true with `out` set, else false with
// the failure's text (a value out of range, or a floating-point number) in `error`.
bool integer_from_number(const Number& n, std::int32_t& out, std::string& error);
bool integer_from_number(const Number& n, std::uint32_t& out, std::string& error);
bool integer_from_number(const Number& n, std::int64_t& out, std::string& error);
// 1 when the value is null (taken), 0 when it is something else (nothing taken),
// -1 on a misspelt null.
int take_null(Reader& r);

}  // namespace quarvel::json
