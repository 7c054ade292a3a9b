/*
 * Reads JSON in one forward pass, from text in memory or from a file descriptor, and turns values
 * into strings, booleans and numbers or skips them after a syntax check. The parsing steps share a
 * window of bytes between buf_ and end_ with a cursor cur_; refill() slides that window, and pin_
 * keeps the start of an unfinished token inside it. Failures are stored once in the reader and
 * passed up as false or -1. The decode functions at the end skip blanks, look at the first byte,
 * parse, and give errors a position. Container reading goes item by item, then through end_map()
 * or end_seq().
 */
#include "json/reader.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "text/text.hpp"

namespace quarvel::json {
namespace {

// Bytes that end the plain run of a string: quote, backslash, control characters.
constexpr auto kStringStop = [] {
  // Indexed by byte value, so a char must be cast to unsigned char first; a negative char would
  // index outside the table.
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t['"'] = true;
  t['\\'] = true;
  return t;
}();

constexpr auto kBlank = [] {
  std::array<bool, 256> t{};
  t[' '] = t['\n'] = t['\t'] = t['\r'] = true;
  return t;
}();

// Takes an int so that the -1 peek() gives at the end of input can be tested directly and is
// simply not a digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Gives -1 for a byte that is not a hex digit; decode_hex_escape() relies on that to tell a bad
// digit from zero.
int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends a code point as one to four UTF-8 bytes: 0xE9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 |
// 0x29). Surrogates are not checked here, so parse_unicode_escape() must combine or reject them
// before calling.
void push_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Whether a number that does not fit a double overflows (rather than underflows):
// the decimal exponent of its first significant digit is positive.
bool overflows(std::string_view text) {
  std::size_t i = text.starts_with('-') ? 1 : 0;
  // The sum of lead and the written exponent places the first significant digit: 0.001e5 has lead
  // -3 and exponent 5, so 2, which is positive.
  long long lead = 0;  // decimal exponent of the first significant digit, before "e"
  bool found = false;
  long long int_digits = 0;
  while (i < text.size() && is_digit(text[i])) {
    if (found || text[i] != '0') {
      found = true;
      ++int_digits;
    }
    ++i;
  }
  if (found) {
    lead = int_digits - 1;
  } else if (i < text.size() && text[i] == '.') {
    ++i;
    long long zeros = 0;
    while (i < text.size() && text[i] == '0') {
      ++zeros;
      ++i;
    }
    // No significant digit after the point means the value is zero whatever the exponent says, so
    // it cannot overflow.
    if (i >= text.size() || !is_digit(text[i])) return false;  // zero
    lead = -(zeros + 1);
  }
  while (i < text.size() && text[i] != 'e' && text[i] != 'E') ++i;
  long long exp = 0;
  if (i < text.size()) {
    ++i;
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
    while (i < text.size() && is_digit(text[i])) {
      // Growth stops once the exponent reaches a thousand million, so a very long run of exponent
      // digits cannot overflow the sum; the sign of the result is all that is needed.
      if (exp < 1'000'000'000) exp = exp * 10 + (text[i] - '0');
      ++i;
    }
    if (neg) exp = -exp;
  }
  return lead + exp > 0;
}

// Short decimals convert exactly when the digits and the power of ten are both exact
// in the target type: one correctly rounded multiplication or division.
bool exact_decimal(Number& out, bool negative, std::uint64_t significand, int exp10, bool for_f32) {
  // 1e22 is the largest power of ten a double holds exactly, and 1e10 the largest for a float; a
  // longer table would bring in rounded factors and with them a second rounding.
  static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                      1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  static constexpr float kPow10f[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                      1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
  if (for_f32) {
    // Integers up to 2^24 are exact in a float, as those up to 2^53 are in a double. With both
    // operands exact, the single operation below is the one place where rounding happens: 1.25
    // arrives as 125 and -2 and becomes 125 / 100.
    if (significand > (1u << 24) || exp10 < -10 || exp10 > 10) return false;
    float f = static_cast<float>(significand);
    f = exp10 < 0 ? f / kPow10f[-exp10] : f * kPow10f[exp10];
    // This branch sets f32 and leaves f alone, so the caller must read the field that matches
    // for_f32.
    out.f32 = negative ? -f : f;
    return true;
  }
  if (significand > (std::uint64_t{1} << 53) || exp10 < -22 || exp10 > 22) return false;
  double d = static_cast<double>(significand);
  d = exp10 < 0 ? d / kPow10[-exp10] : d * kPow10[exp10];
  out.f = negative ? -d : d;
  return true;
}

}  // namespace

// The window is the caller's text itself, not a copy, so that text must outlive the reader and the
// views it hands out. Setting at_eof_ at the start keeps refill() from trying to read.
Reader::Reader(std::string_view text)
    : buf_(text.data()), cur_(text.data()), end_(text.data() + text.size()), at_eof_(true) {}

// Starts with an empty window, so the first look at a byte triggers a read. Room for two buffers
// lets a full read fit behind up to kBufferSize bytes that are kept.
Reader::Reader(int fd) : fd_(fd) {
  storage_.resize(2 * kBufferSize);
  buf_ = cur_ = end_ = storage_.data();
}

// A successful refill() adds at least one byte, so the peek() after it has something to return. At
// the end of input peeked_ is cleared, because there is no looked-at byte for an error column to
// count.
int Reader::peek_slow() {
  if (refill()) return peek();
  peeked_ = false;
  return -1;
}

// Drops the bytes before the pin, or before the cursor when nothing is pinned, moves the rest to
// the front of storage_ and reads more behind them. Pointers into the window may be stale
// afterwards, also when it returns false: callers must reload them from cur_ or pin_, as
// parse_string() does.
bool Reader::refill() {
  if (fd_ < 0 || at_eof_) return false;
  const char* keep = pin_ != nullptr ? pin_ : cur_;
  const auto dropped = static_cast<std::size_t>(keep - buf_);
  // Line counts are brought up to date before the bytes go, since position_of() can only search
  // what is still in the window. With base_offset_ 100 and the last dropped newline at index 9,
  // the current line starts at offset 110.
  if (const void* last = ::memrchr(buf_, '\n', dropped)) {
    lines_before_ += static_cast<std::uint64_t>(std::count(buf_, keep, '\n'));
    line_start_before_ =
        base_offset_ + static_cast<std::uint64_t>(static_cast<const char*>(last) - buf_) + 1;
  }
  // Must come after the line start is worked out above, which needs the offset of the old window.
  base_offset_ += static_cast<std::uint64_t>(keep - buf_);
  // Taken as distances from keep while the old pointers still hold; the bytes may move to another
  // place or another allocation below.
  const auto remain = static_cast<std::size_t>(end_ - keep);
  const auto cur_off = static_cast<std::size_t>(cur_ - keep);
  const auto pin_off = pin_ != nullptr ? static_cast<std::size_t>(pin_ - keep) : 0;
  if (remain + kBufferSize > storage_.size()) {
    // Only a single token longer than the buffer gets here.
    std::vector<char> bigger(std::max(2 * storage_.size(), remain + kBufferSize));
    // The old bytes must be copied before the swap, as the old allocation is released when bigger
    // goes out of scope.
    std::memcpy(bigger.data(), keep, remain);
    storage_.swap(bigger);
  } else if (remain > 0 && keep != storage_.data()) {
    // The kept bytes can overlap their new place, which memmove allows and memcpy does not.
    std::memmove(storage_.data(), keep, remain);
  }
  char* data = storage_.data();
  buf_ = data;
  cur_ = data + cur_off;
  end_ = data + remain;
  if (pin_ != nullptr) pin_ = data + pin_off;
  ssize_t n;
  do {
    n = ::read(fd_, data + remain, kBufferSize);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    // A read error also looks like the end of input to the parsers. Keeping errno lets fail()
    // report the I/O error in place of the end-of-input code they pass.
    if (n < 0) io_errno_ = errno;
    at_eof_ = true;
    return false;
  }
  end_ += n;
  return true;
}

// Returns the first byte that is not blank without consuming it, or -1 at the end of input.
int Reader::skip_whitespace_slow() {
  for (;;) {
    const char* p = cur_;
    while (p != end_) {
      const auto c = static_cast<unsigned char>(*p);
      if (!kBlank[c]) {
        // The cursor stays on the byte and peeked_ records that it was looked at, so that error
        // columns include it.
        cur_ = p;
        peeked_ = true;
        return c;
      }
      ++p;
      if (c == '\n') p = skip_indent(p);
    }
    // Moving the cursor past the blanks first lets refill() drop them, so a long blank stretch
    // does not make the buffer grow.
    cur_ = p;
    if (!refill()) {
      peeked_ = false;
      return -1;
    }
  }
}

// The blanks that indent a pretty-printed line, eight bytes at a time.
const char* Reader::skip_indent(const char* p) const {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kBlanks = 0x2020202020202020ull;
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    // Fewer than eight remaining bytes are left to the byte loop in skip_whitespace_slow(), as
    // loading a full word would read past the window.
    while (end_ - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      const std::uint64_t x = word ^ kBlanks;  // zero bytes where there are blanks
      // Adding 0x7F to the low seven bits of a byte sets its top bit unless they are zero, and at
      // most 0xFE results, so nothing carries into the next byte. Or-ing x covers bytes whose top
      // bit was set already. What remains is 0x80 in each byte that is not a space.
      const std::uint64_t other = (((x & kLow7) + kLow7) | x) & ~kLow7;
      // The lowest set bit belongs to the first such byte in memory order, which is why this needs
      // little-endian. If the third byte differs, bit 23 is set and 23 >> 3 gives 2.
      if (other != 0) return p + (std::countr_zero(other) >> 3);
      p += 8;
    }
  }
  return p;
}

void Reader::position_of(std::uint64_t off, std::uint32_t& line, std::uint32_t& column) {
  // Starts from the totals refill() keeps for dropped bytes, so the search covers just the current
  // window.
  std::uint64_t lines = lines_before_;
  std::uint64_t line_start = line_start_before_;
  const char* p = buf_ + off;
  for (const char* q = buf_; q < p; ++q) {
    q = static_cast<const char*>(std::memchr(q, '\n', static_cast<std::size_t>(p - q)));
    if (q == nullptr) break;
    ++lines;
    line_start = base_offset_ + static_cast<std::uint64_t>(q - buf_) + 1;
  }
  line = static_cast<std::uint32_t>(1 + lines);
  column = static_cast<std::uint32_t>(base_offset_ + off - line_start);
}

// Keeps the first error and ignores later ones, so a caller higher up cannot hide the original
// cause. The result is false in both cases, which lets parsers write "return fail(...)".
bool Reader::fail(ErrorCode code) {
  if (has_error_) return false;
  has_error_ = true;
  if (io_errno_ != 0) {
    // An I/O error has no place in the document, so its line and column stay 0, and fix_position()
    // leaves them so.
    error_ = DecodeError{ErrorCategory::io, std::generic_category().message(io_errno_), 0, 0};
    return false;
  }
  error_ = DecodeError{code_category(code), std::string(code_text(code)), 0, 0};
  position_of(static_cast<std::uint64_t>(cur_ - buf_) + (peeked_ ? 1 : 0), error_.line,
              error_.column);
  return false;
}

// Records a well-formed value that does not suit the wanted type. The position stays 0 until
// fix_position() fills it in, so call that before the cursor moves on.
bool Reader::fail_data(std::string message) {
  if (has_error_) return false;
  has_error_ = true;
  error_ = DecodeError{ErrorCategory::data, std::move(message), 0, 0};
  return false;
}

bool Reader::fix_position() {
  if (has_error_ && error_.line == 0 && error_.category != ErrorCategory::io) {
    position_of(static_cast<std::uint64_t>(cur_ - buf_) + (peeked_ ? 1 : 0), error_.line,
                error_.column);
  }
  return false;
}

// Clears the flag as well, so that a later failure can be recorded again.
DecodeError Reader::take_error() {
  has_error_ = false;
  return std::move(error_);
}

// Segments are expected from the innermost value outwards, as a failure passes up through the
// containers: MTU, then 2, then Ports. It returns false so that a caller can record its step and
// fail in one statement.
bool Reader::unwind_key(std::string_view key) {
  if (track_paths_) unwound_.push_back(PathSegment{PathSegment::Kind::key, std::string(key), 0});
  return false;
}

bool Reader::unwind_index(std::size_t index) {
  if (track_paths_) unwound_.push_back(PathSegment{PathSegment::Kind::index, {}, index});
  return false;
}

bool Reader::unwind_unnamed() {
  // A default PathSegment is of kind unnamed, which stands for a key that could not be read.
  if (track_paths_) unwound_.push_back(PathSegment{});
  return false;
}

MemberPath Reader::take_path() {
  MemberPath path{std::move(unwound_)};
  // A moved-from vector has no promised content, so it is cleared before the next failure adds
  // segments.
  unwound_.clear();
  // Puts the outermost step first, the order MemberPath expects.
  std::reverse(path.segments.begin(), path.segments.end());
  return path;
}

// depth_ counts down the nesting still allowed, and reaching zero is the failure: from 3, two
// calls succeed and the third fails.
bool Reader::enter() {
  if (--depth_ == 0) return fail(ErrorCode::RecursionLimitExceeded);
  return true;
}

// Expects the first letter to be consumed already and checks the remaining ones. Input that stops
// after "nul" is an end-of-input error, while "nulx" is a wrong identifier.
bool Reader::parse_ident(std::string_view rest) {
  for (const char expected : rest) {
    const int c = next();
    if (c < 0) return fail(ErrorCode::EofWhileParsingValue);
    if (c != static_cast<unsigned char>(expected)) return fail(ErrorCode::ExpectedSomeIdent);
  }
  return true;
}

// ---- strings

bool Reader::parse_string(std::string_view& out) {
  // The opening quote is already consumed. The pin makes refill() keep the string from its first
  // byte, so a string without escapes can be returned as a view with no copy. That view holds only
  // until the reader moves on, because a refill shifts the bytes.
  pin_ = cur_;
  const char* p = cur_;
  unsigned char high = 0;  // any byte above ASCII seen
  for (;;) {
    while (p != end_ && !kStringStop[static_cast<unsigned char>(*p)]) high |= *p++;
    if (p != end_) break;
    // refill() may move the token, so the scan position is saved relative to the pin and rebuilt
    // from the updated pin_ afterwards.
    const auto off = static_cast<std::size_t>(p - pin_);
    if (!refill()) {
      pin_ = nullptr;
      // The cursor stood at the start of the string during the scan; moving it to the end makes
      // the error point at where the input stopped.
      cur_ = end_;
      peeked_ = false;
      return fail(ErrorCode::EofWhileParsingString);
    }
    p = pin_ + off;
  }
  const char* start = pin_;
  pin_ = nullptr;
  peeked_ = false;
  if (*p == '"') {
    out = std::string_view(start, static_cast<std::size_t>(p - start));
    cur_ = p + 1;
    // Pure ASCII is valid UTF-8 by definition, so the full check runs only if a byte with its top
    // bit set was seen.
    if ((high & 0x80) != 0 && !text::is_valid_utf8(out)) {
      return fail(ErrorCode::InvalidUnicodeCodePoint);
    }
    return true;
  }
  // An escape or a control character ended the run. The part read so far goes to scratch_, so the
  // pin is no longer needed and later refills may drop those bytes.
  scratch_.assign(start, p);
  cur_ = p;
  return parse_string_slow(out);
}

// Continues a string in scratch_, which already holds the part before the cursor. It alternates
// between copying plain runs and handling the one byte that stopped them.
bool Reader::parse_string_slow(std::string_view& out) {
  for (;;) {
    const char* p = cur_;
    while (p != end_ && !kStringStop[static_cast<unsigned char>(*p)]) ++p;
    scratch_.append(cur_, p);
    cur_ = p;
    const int c = next();
    if (c < 0) return fail(ErrorCode::EofWhileParsingString);
    if (c == '"') {
      // The view points into scratch_, so the next string that needs the slow path overwrites it.
      out = scratch_;
      if (!text::is_valid_utf8(out)) return fail(ErrorCode::InvalidUnicodeCodePoint);
      return true;
    }
    if (c == '\\') {
      if (!parse_escape()) return false;
      continue;
    }
    if (c < 0x20) return fail(ErrorCode::ControlCharacterWhileParsingString);
    // Reached when the run stopped at the end of the window, not at a stop byte: next() then
    // refilled and returned an ordinary byte, which belongs to the string.
    scratch_ += static_cast<char>(c);
  }
}

// The backslash is already consumed; the decoded character is appended to scratch_.
bool Reader::parse_escape() {
  const int c = next();
  switch (c) {
    case -1:
      return fail(ErrorCode::EofWhileParsingString);
    case '"':
      scratch_ += '"';
      return true;
    case '\\':
      scratch_ += '\\';
      return true;
    case '/':
      scratch_ += '/';
      return true;
    case 'b':
      scratch_ += '\b';
      return true;
    case 'f':
      scratch_ += '\f';
      return true;
    case 'n':
      scratch_ += '\n';
      return true;
    case 'r':
      scratch_ += '\r';
      return true;
    case 't':
      scratch_ += '\t';
      return true;
    case 'u':
      return parse_unicode_escape();
    default:
      return fail(ErrorCode::InvalidEscape);
  }
}

// Reads four digits before judging them, so input that ends inside the escape is reported as such
// even when an earlier digit is bad.
bool Reader::decode_hex_escape(std::uint16_t& out) {
  int digits[4];
  for (int& d : digits) {
    const int c = next();
    if (c < 0) return fail(ErrorCode::EofWhileParsingString);
    d = hex_value(c);
  }
  std::uint16_t n = 0;
  for (const int d : digits) {
    if (d < 0) return fail(ErrorCode::InvalidEscape);
    // Each step shifts in four bits: the digits 0, 0, e, 9 give 0x00E9.
    n = static_cast<std::uint16_t>((n << 4) | d);
  }
  out = n;
  return true;
}

bool Reader::parse_unicode_escape() {
  std::uint16_t n1 = 0;
  if (!decode_hex_escape(n1)) return false;
  // A trailing surrogate cannot stand first, so it is refused before another escape is looked for.
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail(ErrorCode::LoneLeadingSurrogateInHexEscape);
  if (n1 < 0xD800 || n1 > 0xDBFF) {
    push_utf8(scratch_, n1);
    return true;
  }
  // A leading surrogate must be followed by an escaped trailing one.
  for (const char expected : {'\\', 'u'}) {
    const int c = peek();
    if (c < 0) return fail(ErrorCode::EofWhileParsingString);
    eat();
    if (c != expected) return fail(ErrorCode::UnexpectedEndOfHexEscape);
  }
  std::uint16_t n2 = 0;
  if (!decode_hex_escape(n2)) return false;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return fail(ErrorCode::LoneLeadingSurrogateInHexEscape);
  // Each half carries ten bits: 0xD83D and 0xDE00 give 0x3D << 10 | 0x200, which is 0xF600, and
  // adding 0x10000 gives 0x1F600.
  push_utf8(scratch_, ((static_cast<std::uint32_t>(n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
  return true;
}

bool Reader::ignore_escape() {
  const int c = next();
  switch (c) {
    case -1:
      return fail(ErrorCode::EofWhileParsingString);
    case '"':
    case '\\':
    case '/':
    case 'b':
    case 'f':
    case 'n':
    case 'r':
    case 't':
      return true;
    case 'u': {
      std::uint16_t ignored = 0;
      return decode_hex_escape(ignored);
    }
    default:
      return fail(ErrorCode::InvalidEscape);
  }
}

// Moves the cursor itself and sets no pin, so a skipped string of any length passes through the
// window without making it grow. Its bytes are not checked as UTF-8.
bool Reader::ignore_string() {
  for (;;) {
    while (cur_ != end_ && !kStringStop[static_cast<unsigned char>(*cur_)]) ++cur_;
    const int c = next();
    if (c < 0) return fail(ErrorCode::EofWhileParsingString);
    if (c == '"') return true;
    if (c == '\\') {
      if (!ignore_escape()) return false;
      continue;
    }
    // A plain byte that next() returned after a refill passes these tests and is simply dropped.
    if (c < 0x20) return fail(ErrorCode::ControlCharacterWhileParsingString);
  }
}

// ---- numbers

bool Reader::scan_fraction_and_exponent() {
  // Checks the grammar and consumes the bytes without computing a value. A caller that wants the
  // value must hold the pin on the start of the number, since float_number() converts the text
  // afterwards.
  int p = peek();
  if (p == '.') {
    eat();
    bool any = false;
    // The assignment leaves p on the byte after the fraction, which the exponent test below then
    // uses.
    while (is_digit(p = peek())) {
      eat();
      any = true;
    }
    if (!any) return fail(p < 0 ? ErrorCode::EofWhileParsingValue : ErrorCode::InvalidNumber);
  }
  if (p == 'e' || p == 'E') {
    eat();
    p = peek();
    if (p == '+' || p == '-') eat();
    const int c = next();
    if (c < 0) return fail(ErrorCode::EofWhileParsingValue);
    if (!is_digit(c)) return fail(ErrorCode::InvalidNumber);
    while (is_digit(peek())) eat();
  }
  return true;
}

// Needs pin_ on the first byte of the number and cur_ just past its last. It releases the pin at
// once, which is fine because nothing is read while the view is in use.
bool Reader::float_number(Number& out, bool for_f32) {
  const char* first = pin_;
  const std::string_view text(first, static_cast<std::size_t>(cur_ - first));
  pin_ = nullptr;
  out.kind = Number::Kind::f64;
  const bool negative = text.starts_with('-');
  double d = 0;
  if (for_f32) {
    float f = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), f).ec == std::errc()) {
      out.f32 = f;
      return true;
    }
    // A failed conversion can mean too large or too small. For a float, 1e39 becomes infinity
    // because it still fits a double, 1e400 is an error, and 1e-60 becomes zero with its sign
    // kept.
    if (overflows(text)) {
      if (std::from_chars(text.data(), text.data() + text.size(), d).ec != std::errc()) {
        return fail(ErrorCode::NumberOutOfRange);
      }
      out.f32 = negative ? -std::numeric_limits<float>::infinity()
                         : std::numeric_limits<float>::infinity();
    } else {
      out.f32 = negative ? -0.0f : 0.0f;
    }
    return true;
  }
  if (std::from_chars(text.data(), text.data() + text.size(), d).ec != std::errc()) {
    // For a double, too large is an error and too small is a signed zero: -1e-400 gives -0.0.
    if (overflows(text)) return fail(ErrorCode::NumberOutOfRange);
    d = negative ? -0.0 : 0.0;
  }
  out.f = d;
  return true;
}

// The usual number, lying whole in the buffer before its end: read with pointers.
// Anything unusual (errors, 20 digits or more, out of range) is left to the slow path.
bool Reader::parse_number_fast(Number& out, bool for_f32) {
  // Dereferenced at once, so the caller must already have seen a byte at the cursor. Each false
  // return leaves cur_ where it was, so parse_number() can start again from the first byte.
  const char* p = cur_;
  const bool negative = *p == '-';
  if (negative) ++p;
  if (p == end_) return false;
  std::uint64_t significand = 0;
  int int_digits = 0;
  if (*p == '0') {
    ++p;
  } else if (*p >= '1' && *p <= '9') {
    const char* first = p;
    while (p != end_ && is_digit(*p)) significand = significand * 10 + (*p++ - '0');
    // Nineteen digits stay below 10^19 and so fit 64 bits. A longer run may have wrapped the
    // unsigned sum, and that result is thrown away here.
    if (p - first > 19) return false;
    int_digits = static_cast<int>(p - first);
  } else {
    return false;
  }
  // At the window's end more digits may follow after a refill, so the number is not known to be
  // complete. A digit here can only follow a leading zero, as in 01, which the slow path reports.
  if (p == end_ || is_digit(*p)) return false;
  if (*p == '.' || *p == 'e' || *p == 'E') {
    // Significant digits and decimal exponent, for the exact conversion of short numbers.
    int digits = int_digits;
    // Digits after the point join the significand and lower the exponent: 12.5 becomes 125 and -1.
    // Leading zeros are not counted as digits but still lower it, so 0.0025 becomes 25 and -4.
    int exp10 = 0;
    if (*p == '.') {
      const char* fraction = ++p;
      while (p != end_ && is_digit(*p)) {
        if (digits < 19) {
          significand = significand * 10 + static_cast<std::uint64_t>(*p - '0');
          if (significand != 0) ++digits;
          --exp10;
        } else {
          // Further digits are no longer added to the significand, so it does not describe the
          // number any more; 99 makes the call below pass an exponent that exact_decimal()
          // refuses.
          digits = 99;  // too long for the exact path
        }
        ++p;
      }
      if (p == fraction || p == end_) return false;
    }
    if (*p == 'e' || *p == 'E') {
      bool exp_negative = false;
      if (++p != end_ && (*p == '+' || *p == '-')) exp_negative = *p++ == '-';
      const char* exponent = p;
      int e = 0;
      while (p != end_ && is_digit(*p)) {
        // Stopping here keeps e below 100000 and free of overflow, while still far beyond the
        // exponents exact_decimal() accepts.
        if (e < 10000) e = e * 10 + (*p - '0');
        ++p;
      }
      if (p == exponent || p == end_) return false;
      exp10 += exp_negative ? -e : e;
    }
    // Tries the single exact operation first and otherwise converts the text from cur_ to p, sign
    // included. If that also fails, the slow path decides between overflow and underflow.
    if (!exact_decimal(out, negative, significand, digits <= 19 ? exp10 : 9999, for_f32) &&
        !(for_f32 ? std::from_chars(cur_, p, out.f32).ec == std::errc()
                  : std::from_chars(cur_, p, out.f).ec == std::errc())) {
      return false;
    }
    out.kind = Number::Kind::f64;
  } else if (!negative) {
    out.kind = Number::Kind::u64;
    out.u = significand;
  } else {
    // The magnitude 2^63 fits an int64 only as a negative number; it is left to finish_number(),
    // which handles that case by itself.
    if (significand > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return false;
    }
    out.kind = Number::Kind::i64;
    out.i = -static_cast<std::int64_t>(significand);
  }
  out.negative = negative;
  cur_ = p;
  // The byte after the number was examined here, just as a peek() would have done, so the error
  // column stays the same on both paths.
  peeked_ = true;
  return true;
}

// Call with the cursor on a byte already seen to be a minus sign or a digit. Integers come out as
// u64, or as i64 when written with a minus sign; fractions, exponents and integers beyond 64 bits
// come out as f64.
bool Reader::parse_number(Number& out, bool for_f32) {
  if (parse_number_fast(out, for_f32)) return true;
  // Keeps the text from its sign onwards across refills, in case it must be converted as a
  // floating-point number. Each way out of the slow path has to release the pin, or later refills
  // would keep the old bytes.
  pin_ = cur_;
  out.negative = false;
  if (*cur_ == '-') {
    eat();
    out.negative = true;
  }
  const int c = next();
  if (c < 0) {
    pin_ = nullptr;
    return fail(ErrorCode::EofWhileParsingValue);
  }
  std::uint64_t significand = 0;
  if (c == '0') {
    // JSON allows no digit after a leading zero, so 01 is refused here.
    if (is_digit(peek())) {
      pin_ = nullptr;
      return fail(ErrorCode::InvalidNumber);
    }
  } else if (c >= '1' && c <= '9') {
    significand = static_cast<std::uint64_t>(c - '0');
    for (;;) {
      const int p = peek();
      if (!is_digit(p)) break;
      const auto digit = static_cast<std::uint64_t>(p - '0');
      // Tests for overflow before multiplying. At 1844674407370955161 the digit 5 still fits and
      // gives the largest 64-bit value, while 6 lowers the limit to 1844674407370955160 and sends
      // the number to the floating-point path.
      if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        // Beyond 64 bits: the rest is read as a floating-point number.
        while (is_digit(peek())) eat();
        if (!scan_fraction_and_exponent()) {
          pin_ = nullptr;
          return false;
        }
        return float_number(out, for_f32);
      }
      eat();
      significand = significand * 10 + digit;
    }
  } else {
    pin_ = nullptr;
    return fail(ErrorCode::InvalidNumber);
  }
  return finish_number(out, significand, for_f32);
}

// Decides the kind once the integer digits are read; the pin from parse_number() is still set on
// entry.
bool Reader::finish_number(Number& out, std::uint64_t significand, bool for_f32) {
  const int p = peek();
  if (p == '.' || p == 'e' || p == 'E') {
    if (!scan_fraction_and_exponent()) {
      pin_ = nullptr;
      return false;
    }
    return float_number(out, for_f32);
  }
  if (!out.negative) {
    pin_ = nullptr;
    out.kind = Number::Kind::u64;
    out.u = significand;
    return true;
  }
  constexpr auto kMinMagnitude = static_cast<std::uint64_t>(1) << 63;
  // Below -2^63 no int64 fits, so a number such as -9223372036854775809 is read as floating-point.
  if (significand > kMinMagnitude) return float_number(out, for_f32);
  pin_ = nullptr;
  out.kind = Number::Kind::i64;
  // 2^63 cannot be held as a positive int64, so the minimum is taken directly instead of by
  // negation.
  out.i = significand == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                       : -static_cast<std::int64_t>(significand);
  return true;
}

// Any minus sign is already consumed. Only the form is checked, so a skipped number has no range:
// 1e999 passes here although parse_number() refuses it.
bool Reader::ignore_integer() {
  const int c = next();
  if (c == '0') {
    if (is_digit(peek())) return fail(ErrorCode::InvalidNumber);
  } else if (c >= '1' && c <= '9') {
    while (is_digit(peek())) eat();
  } else {
    return fail(ErrorCode::InvalidNumber);
  }
  const int p = peek();
  if (p == '.') return ignore_decimal();
  if (p == 'e' || p == 'E') return ignore_exponent();
  return true;
}

bool Reader::ignore_decimal() {
  // Drops the point that the caller has peeked at.
  eat();
  bool any = false;
  while (is_digit(peek())) {
    eat();
    any = true;
  }
  // JSON wants at least one digit after the point, so "1." fails.
  if (!any) return fail(ErrorCode::InvalidNumber);
  const int p = peek();
  if (p == 'e' || p == 'E') return ignore_exponent();
  return true;
}

bool Reader::ignore_exponent() {
  eat();
  const int p = peek();
  if (p == '+' || p == '-') eat();
  if (!is_digit(next())) return fail(ErrorCode::InvalidNumber);
  while (is_digit(peek())) eat();
  return true;
}

// ---- values of any kind

bool Reader::ignore_value() {
  // Nesting is held in frames_ instead of in recursive calls, so deep input uses heap memory and
  // not the call stack. enclosing is the bracket of the innermost open container and frames_ holds
  // those around it. For [1,[2]] frames_ holds one bracket while 2 is skipped.
  frames_.clear();
  int enclosing = 0;
  for (;;) {
    int c = skip_whitespace();
    int frame = 0;
    switch (c) {
      case -1:
        return fail(ErrorCode::EofWhileParsingValue);
      case 'n':
        eat();
        if (!parse_ident("ull")) return false;
        break;
      case 't':
        eat();
        if (!parse_ident("rue")) return false;
        break;
      case 'f':
        eat();
        if (!parse_ident("alse")) return false;
        break;
      case '-':
        eat();
        if (!ignore_integer()) return false;
        break;
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        if (!ignore_integer()) return false;
        break;
      case '"':
        eat();
        if (!ignore_string()) return false;
        break;
      case '[':
      case '{':
        // The container around the new one is put away first, so that its closing bracket can be
        // matched later.
        if (enclosing != 0) frames_ += static_cast<char>(enclosing);
        enclosing = 0;
        eat();
        frame = c;
        break;
      default:
        return fail(ErrorCode::ExpectedSomeValue);
    }
    // False right after an opening bracket, where a comma would be wrong, and true once a value is
    // complete.
    bool accept_comma = false;
    if (frame == 0) {
      if (enclosing != 0) {
        frame = enclosing;
        enclosing = 0;
      } else if (!frames_.empty()) {
        frame = frames_.back();
        frames_.pop_back();
      } else {
        // A scalar outside any container is the whole value.
        return true;
      }
      accept_comma = true;
    }
    for (;;) {
      c = skip_whitespace();
      if (c == ',' && accept_comma) {
        eat();
        break;
      }
      if ((c == ']' && frame == '[') || (c == '}' && frame == '{')) {
        eat();
        if (frames_.empty()) return true;
        // The closed container is itself a finished value in its parent, so the loop goes on
        // there, where a comma or another closing bracket may follow.
        frame = frames_.back();
        frames_.pop_back();
        accept_comma = true;
        continue;
      }
      if (c < 0) {
        return fail(frame == '[' ? ErrorCode::EofWhileParsingList
                                 : ErrorCode::EofWhileParsingObject);
      }
      if (accept_comma) {
        return fail(frame == '[' ? ErrorCode::ExpectedListCommaOrEnd
                                 : ErrorCode::ExpectedObjectCommaOrEnd);
      }
      break;
    }
    // Inside an object the key and its colon are skipped here, so the outer loop starts at a value
    // in both kinds of container.
    if (frame == '{') {
      c = skip_whitespace();
      if (c != '"') {
        return fail(c < 0 ? ErrorCode::EofWhileParsingObject : ErrorCode::KeyMustBeAString);
      }
      eat();
      if (!ignore_string()) return false;
      c = skip_whitespace();
      if (c != ':')
        return fail(c < 0 ? ErrorCode::EofWhileParsingObject : ErrorCode::ExpectedColon);
      eat();
    }
    enclosing = frame;
  }
}

// Reads a scalar so that the message can show what was found; an array or object is named by kind
// alone. If the value itself is malformed, that syntax error is reported and not the type
// mismatch.
bool Reader::invalid_type(const Expected& wanted) {
  Unexpected found;
  const int c = peek();
  switch (c) {
    case 'n':
      eat();
      if (!parse_ident("ull")) return false;
      found.kind = Unexpected::Kind::null;
      break;
    case 't':
    case 'f':
      eat();
      if (!parse_ident(c == 't' ? "rue" : "alse")) return false;
      found.kind = Unexpected::Kind::boolean;
      found.boolean = c == 't';
      break;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
      Number n;
      if (!parse_number(n)) return false;
      switch (n.kind) {
        case Number::Kind::u64:
          found.kind = Unexpected::Kind::unsigned_int;
          found.u = n.u;
          break;
        case Number::Kind::i64:
          found.kind = Unexpected::Kind::signed_int;
          found.i = n.i;
          break;
        case Number::Kind::f64:
          found.kind = Unexpected::Kind::floating;
          found.f = n.f;
          break;
      }
      break;
    }
    case '"':
      eat();
      // The text is a view into the window or scratch_, good only until the next read.
      if (!parse_string(found.text)) return false;
      found.kind = Unexpected::Kind::string;
      break;
    case '[':
      found.kind = Unexpected::Kind::seq;
      break;
    case '{':
      found.kind = Unexpected::Kind::map;
      break;
    default:
      return fail(ErrorCode::ExpectedSomeValue);
  }
  // The text is made first: looking past the value may move the buffer under a string.
  std::string text = invalid_type_text(found, wanted);
  past_value();
  fail_data(std::move(text));
  return fix_position();
}

// ---- punctuation

int Reader::next_item(bool& first, char close, ErrorCode missing_comma, ErrorCode eof) {
  // Returns 1 when an item follows, 0 at the closing bracket and -1 after a failure. The bracket
  // is not consumed, so end_map() or end_seq() must follow a 0. The caller sets first to true for
  // each container and leaves it alone afterwards.
  int c = skip_whitespace();
  if (c == close) return 0;
  // A comma before the first item is not accepted here: it counts as the start of an item, and
  // reading that item then fails.
  if (c == ',' && !first) {
    eat();
    c = skip_whitespace();
  } else if (c >= 0) {
    if (!first) return fail(missing_comma), -1;
    first = false;
  } else {
    return fail(eof), -1;
  }
  // Reached after a comma, as in [1,], since a bracket straight after an item or the opening has
  // returned 0 above.
  if (c == close) return fail(ErrorCode::TrailingComma), -1;
  if (c < 0) return fail(ErrorCode::EofWhileParsingValue), -1;
  return 1;
}

// The key is a view that the next read can invalidate, so copy or compare it before calling
// parse_object_colon() and reading the value.
int Reader::next_key(bool& first, std::string_view& key) {
  const int item =
      next_item(first, '}', ErrorCode::ExpectedObjectCommaOrEnd, ErrorCode::EofWhileParsingObject);
  if (item <= 0) return item;
  if (peek() != '"') return fail(ErrorCode::KeyMustBeAString), -1;
  eat();
  return parse_string(key) ? 1 : -1;
}

bool Reader::parse_object_colon() {
  const int c = skip_whitespace();
  if (c == ':') {
    eat();
    return true;
  }
  return fail(c < 0 ? ErrorCode::EofWhileParsingObject : ErrorCode::ExpectedColon);
}

int Reader::next_element(bool& first) {
  return next_item(first, ']', ErrorCode::ExpectedListCommaOrEnd, ErrorCode::EofWhileParsingList);
}

bool Reader::end_map() {
  const int c = skip_whitespace();
  switch (c) {
    case '}':
      eat();
      return true;
    case ',':
      return fail(ErrorCode::TrailingComma);
    case -1:
      return fail(ErrorCode::EofWhileParsingObject);
    default:
      return fail(ErrorCode::TrailingCharacters);
  }
}

bool Reader::end_seq() {
  const int c = skip_whitespace();
  switch (c) {
    case ']':
      eat();
      return true;
    case ',':
      // Looks past the comma to tell a trailing comma, as in [1,], from further elements that the
      // caller did not read.
      eat();
      return fail(skip_whitespace() == ']' ? ErrorCode::TrailingComma
                                           : ErrorCode::TrailingCharacters);
    case -1:
      return fail(ErrorCode::EofWhileParsingList);
    default:
      return fail(ErrorCode::TrailingCharacters);
  }
}

// Blanks may follow the top value, but nothing else; call it after that value is read.
bool Reader::expect_end() {
  if (skip_whitespace() >= 0) return fail(ErrorCode::TrailingCharacters);
  return true;
}

// ---- value decoders

namespace {

constexpr Expected kString{"a string", ""};
constexpr Expected kBoolean{"a boolean", ""};

bool starts_number(int c) { return c == '-' || is_digit(c); }

template <class T>
bool fit_integer(const Number& n, T& out, std::string_view name, std::string& error) {
  const Expected wanted{name, ""};
  Unexpected found;
  switch (n.kind) {
    case Number::Kind::u64:
      // Comparing as unsigned 64-bit avoids narrowing first: 2147483648 is refused for a 32-bit
      // signed target instead of wrapping to a negative number.
      if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        out = static_cast<T>(n.u);
        return true;
      }
      found.kind = Unexpected::Kind::unsigned_int;
      found.u = n.u;
      error = invalid_value_text(found, wanted);
      return false;
    case Number::Kind::i64:
      // parse_number() makes i64 only for numbers with a minus sign, so the lower bound is the one
      // to check.
      if (std::numeric_limits<T>::is_signed &&
          n.i >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
        out = static_cast<T>(n.i);
        return true;
      }
      if (!std::numeric_limits<T>::is_signed && n.i == 0) {  // "-0"
        out = 0;
        return true;
      }
      found.kind = Unexpected::Kind::signed_int;
      found.i = n.i;
      error = invalid_value_text(found, wanted);
      return false;
    // Floating-point text is refused even when its value is whole, so 1.0 and 1e3 do not decode as
    // integers. Integers beyond 64 bits also arrive as this kind.
    case Number::Kind::f64:
      found.kind = Unexpected::Kind::floating;
      found.f = n.f;
      error = invalid_type_text(found, wanted);
      return false;
  }
  return false;
}

// Leaves out unchanged on failure. A number of the right form but outside the range of T is a data
// error, placed after the number has been read.
template <class T>
bool decode_integer(Reader& r, T& out) {
  const int c = r.skip_whitespace();
  if (c < 0) return r.fail(ErrorCode::EofWhileParsingValue);
  if (!starts_number(c)) {
    r.invalid_type(Expected{integer_type_name<T>(), ""});
    return r.fix_position();
  }
  Number n;
  if (!r.parse_number(n)) return r.fix_position();
  std::string error;
  if (integer_from_number(n, out, error)) return true;
  r.fail_data(std::move(error));
  return r.fix_position();
}

template <class F>
bool decode_floating(Reader& r, F& out, std::string_view name) {
  const int c = r.skip_whitespace();
  if (c < 0) return r.fail(ErrorCode::EofWhileParsingValue);
  if (!starts_number(c)) {
    r.invalid_type(Expected{name, ""});
    return r.fix_position();
  }
  Number n;
  // Parsing straight to float avoids rounding twice, first to double and then to float.
  constexpr bool kSingle = std::is_same_v<F, float>;
  if (!r.parse_number(n, kSingle)) return r.fix_position();
  switch (n.kind) {
    case Number::Kind::u64:
      out = static_cast<F>(n.u);
      break;
    case Number::Kind::i64:
      // An integer cannot hold a negative zero, but kind i64 with value 0 means the text was -0,
      // so the sign is restored here.
      out = n.i == 0 ? -F(0) : static_cast<F>(n.i);
      break;
    case Number::Kind::f64:
      // The f32 and f fields are filled separately, so the one read must match the flag given to
      // parse_number().
      if constexpr (kSingle) {
        out = n.f32;
      } else {
        out = n.f;
      }
      break;
  }
  return true;
}

}  // namespace

bool integer_from_number(const Number& n, std::int32_t& out, std::string& error) {
  return fit_integer(n, out, integer_type_name<std::int32_t>(), error);
}
bool integer_from_number(const Number& n, std::uint32_t& out, std::string& error) {
  return fit_integer(n, out, integer_type_name<std::uint32_t>(), error);
}
bool integer_from_number(const Number& n, std::int64_t& out, std::string& error) {
  return fit_integer(n, out, integer_type_name<std::int64_t>(), error);
}

bool decode_string(Reader& r, std::string& out) {
  const int c = r.skip_whitespace();
  if (c < 0) return r.fail(ErrorCode::EofWhileParsingValue);
  if (c == '"') {
    r.eat();
    std::string_view s;
    if (!r.parse_string(s)) return r.fix_position();
    // Copies the text, because the view may point into a window that the next read moves.
    out.assign(s);
    return true;
  }
  r.invalid_type(kString);
  return r.fix_position();
}

bool decode_bool(Reader& r, bool& out) {
  const int c = r.skip_whitespace();
  if (c < 0) return r.fail(ErrorCode::EofWhileParsingValue);
  if (c == 't' || c == 'f') {
    r.eat();
    if (!r.parse_ident(c == 't' ? "rue" : "alse")) return r.fix_position();
    out = c == 't';
    return true;
  }
  r.invalid_type(kBoolean);
  return r.fix_position();
}

bool decode_i32(Reader& r, std::int32_t& out) { return decode_integer(r, out); }
bool decode_u32(Reader& r, std::uint32_t& out) { return decode_integer(r, out); }
bool decode_i64(Reader& r, std::int64_t& out) { return decode_integer(r, out); }
bool decode_f32(Reader& r, float& out) { return decode_floating(r, out, "f32"); }
bool decode_f64(Reader& r, double& out) { return decode_floating(r, out, "f64"); }

// Returns 1 when null was consumed, 0 when something else or the end of input follows, and -1 for
// a misspelt null. After 0 just blanks are gone, so the caller can decode the value normally.
int take_null(Reader& r) {
  if (r.skip_whitespace() != 'n') return 0;
  r.eat();
  return r.parse_ident("ull") ? 1 : -1;
}

}  // namespace quarvel::json
