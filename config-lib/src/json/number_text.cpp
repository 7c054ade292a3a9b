/*
 * Writes numbers as text into a buffer the caller owns, with no terminating null. For
 * floating-point values, format_any takes the shortest scientific digits from std::to_chars and
 * layout rearranges them into plain or exponent form; integers go straight through std::to_chars.
 * The buffer must offer kNumberTextSize bytes, because layout doesn't check the room left.
 */
#include "json/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace quarvel::json {
namespace {

// Lays out the shortest scientific form ("d.ddde±XX") of a finite value.
std::size_t layout(const char* sci, std::size_t sci_len, bool small_or_large, char* out) {
  std::size_t n = 0;
  std::size_t i = 0;
  if (sci[0] == '-') {
    out[n++] = '-';
    i = 1;
  }
  char digits[32];
  std::size_t nd = 0;
  std::size_t e_pos = i;
  while (e_pos < sci_len && sci[e_pos] != 'e') {
    if (sci[e_pos] != '.') digits[nd++] = sci[e_pos];
    ++e_pos;
  }
  int exp = 0;
  // from_chars accepts a minus but not a plus, so a plus is stepped over: "e+05" gives 5, "e-05"
  // gives -5.
  std::from_chars(sci + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci + sci_len, exp);
  // The sign is already written, so negative zero comes out as "-0.0".
  if (digits[0] == '0') {  // zero
    std::memcpy(out + n, "0.0", 3);
    return n + 3;
  }
  if (small_or_large) {
    out[n++] = digits[0];
    if (nd > 1) {
      out[n++] = '.';
      std::memcpy(out + n, digits + 1, nd - 1);
      n += nd - 1;
    }
    out[n++] = 'e';
    out[n++] = exp < 0 ? '-' : '+';
    auto r = std::to_chars(out + n, out + n + 8, exp < 0 ? -exp : exp);
    return static_cast<std::size_t>(r.ptr - out);
  }
  if (exp < 0) {
    out[n++] = '0';
    out[n++] = '.';
    // For 1.5e-03 this adds two zeros after the point, giving "0.0015".
    for (int z = -1; z > exp; --z) out[n++] = '0';
    std::memcpy(out + n, digits, nd);
    return n + nd;
  }
  // With exponent 2 there are three integer digits: "15" is padded to "150.0", "12345" is split
  // into "123.45".
  const auto int_digits = static_cast<std::size_t>(exp) + 1;
  if (nd <= int_digits) {
    std::memcpy(out + n, digits, nd);
    n += nd;
    for (std::size_t z = nd; z < int_digits; ++z) out[n++] = '0';
    std::memcpy(out + n, ".0", 2);
    return n + 2;
  }
  std::memcpy(out + n, digits, int_digits);
  n += int_digits;
  out[n++] = '.';
  std::memcpy(out + n, digits + int_digits, nd - int_digits);
  return n + nd - int_digits;
}

template <class F>
std::size_t format_any(F value, char* out) {
  if (!std::isfinite(value)) return 0;
  char sci[kNumberTextSize];
  auto r = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  const F mag = std::fabs(value);
  // The limits are cast to F so that a float is compared in its own precision.
  const bool exp_form = mag != 0 && (mag < static_cast<F>(1e-5) || mag >= static_cast<F>(1e16));
  return layout(sci, static_cast<std::size_t>(r.ptr - sci), exp_form, out);
}

}  // namespace

std::size_t format_double(double value, char* out) { return format_any(value, out); }
std::size_t format_float(float value, char* out) { return format_any(value, out); }

std::size_t format_int(std::int64_t value, char* out) {
  return static_cast<std::size_t>(std::to_chars(out, out + kNumberTextSize, value).ptr - out);
}
std::size_t format_uint(std::uint64_t value, char* out) {
  return static_cast<std::size_t>(std::to_chars(out, out + kNumberTextSize, value).ptr - out);
}

std::string double_text(double value) {
  char buf[kNumberTextSize];
  const std::size_t n = format_double(value, buf);
  // Length 0 means NaN or infinity, which get names here instead of digits.
  if (n == 0) return std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
  return std::string(buf, n);
}

}  // namespace quarvel::json
