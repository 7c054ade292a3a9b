/*
 * Appends JSON tokens to a string owned by the caller and works out commas, line breaks and
 * indentation by itself. has_items_ has one entry per open container, 0 until its first item, and
 * after_key_ marks that a key awaits its value. Value methods go through before_value first,
 * whereas key writes its own separator. Callers must balance begin and end calls, and key and the
 * end calls need an open container because they read has_items_.back().
 */
#include "json/writer.hpp"

#include "json/number_text.hpp"

namespace quarvel::json {

Writer::Writer(std::string& out, Layout layout) : out_(out), layout_(layout) {}

void Writer::new_line() {
  out_ += '\n';
  // Two open containers give four blanks.
  out_.append(2 * has_items_.size(), ' ');
}

void Writer::before_value() {
  // key() has already written the comma, line break and colon, so the value follows directly.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;
  if (has_items_.back() != 0) out_ += ',';
  has_items_.back() = 1;
  if (layout_ == Layout::pretty) new_line();
}

void Writer::begin_object() {
  before_value();
  out_ += '{';
  // Pushed after before_value, which must update the parent's entry and not the new one.
  has_items_.push_back(0);
}

void Writer::end_object() {
  const bool had = has_items_.back() != 0;
  // Popped before new_line so that the closing brace lines up with the line that opened the
  // object.
  has_items_.pop_back();
  if (had && layout_ == Layout::pretty) new_line();
  out_ += '}';
}

void Writer::key(std::string_view k) {
  if (has_items_.back() != 0) out_ += ',';
  has_items_.back() = 1;
  if (layout_ == Layout::pretty) new_line();
  quoted(k);
  out_ += layout_ == Layout::pretty ? ": " : ":";
  after_key_ = true;
}

void Writer::begin_array() {
  before_value();
  out_ += '[';
  has_items_.push_back(0);
}

void Writer::end_array() {
  const bool had = has_items_.back() != 0;
  has_items_.pop_back();
  if (had && layout_ == Layout::pretty) new_line();
  out_ += ']';
}

void Writer::quoted(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out_ += '"';
  // Start of the bytes not yet copied. For a"b the quote at index 1 flushes a, run becomes 2, and
  // the final append adds b.
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Unsigned, so that UTF-8 bytes from 0x80 up are copied unchanged instead of comparing as
    // below 0x20.
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out_.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out_ += "\\\"";
        break;
      case '\\':
        out_ += "\\\\";
        break;
      case '\b':
        out_ += "\\b";
        break;
      case '\t':
        out_ += "\\t";
        break;
      case '\n':
        out_ += "\\n";
        break;
      case '\f':
        out_ += "\\f";
        break;
      case '\r':
        out_ += "\\r";
        break;
      default:
        out_ += "\\u00";
        out_ += kHex[c >> 4];
        out_ += kHex[c & 0xF];
    }
  }
  out_.append(s.data() + run, s.size() - run);
  out_ += '"';
}

void Writer::string(std::string_view s) {
  before_value();
  quoted(s);
}

void Writer::boolean(bool b) {
  before_value();
  out_ += b ? "true" : "false";
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::number(std::int64_t v) {
  before_value();
  char buf[kNumberTextSize];
  out_.append(buf, format_int(v, buf));
}

void Writer::number(std::uint64_t v) {
  before_value();
  char buf[kNumberTextSize];
  out_.append(buf, format_uint(v, buf));
}

void Writer::number(double v) {
  before_value();
  char buf[kNumberTextSize];
  const std::size_t n = format_double(v, buf);
  if (n == 0) {
    out_ += "null";
  } else {
    out_.append(buf, n);
  }
}

void Writer::number(float v) {
  before_value();
  char buf[kNumberTextSize];
  const std::size_t n = format_float(v, buf);
  if (n == 0) {
    out_ += "null";
  } else {
    out_.append(buf, n);
  }
}

}  // namespace quarvel::json
