/*
 * Case-maps and trims UTF-8 text, going to ICU only for what ASCII rules cannot answer. Case
 * mapping of pure ASCII goes to the ASCII functions; other text goes through map_case, which
 * converts to UTF-16, maps, and converts back, with convert_into sizing each buffer. Trimming
 * works on the bytes in place and asks ICU only about characters from 0x80 up. The ICU functions
 * sit in one table filled on first use, and a failed load or conversion surfaces as
 * std::runtime_error, so callers can meet an exception on non-ASCII text.
 */
#include "text/unicode_case.hpp"

#include <dlfcn.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>
#include <unicode/uvernum.h>

#include <algorithm>
#include <stdexcept>

#include "text/text.hpp"

// The headers rename each ICU function to its versioned symbol ("u_strToUpper_72").
#define QUARVEL_ICU_NAME_OF(versioned) #versioned
// The second level is needed because # does not expand its operand: used directly, it would yield
// the plain name and dlsym would be asked for a symbol without the version suffix.
#define QUARVEL_ICU_NAME(function) QUARVEL_ICU_NAME_OF(function)

namespace quarvel::text {
namespace {

// ICU is loaded when the first text outside ASCII needs it, not at every program start:
// loading and relocating it was a tenth of each CLI session's start.
struct Icu {
  decltype(&u_strFromUTF8WithSub) from_utf8;
  decltype(&u_strToUTF8) to_utf8;
  decltype(&u_strToUpper) to_upper;
  decltype(&u_strToLower) to_lower;
  decltype(&u_isUWhiteSpace) is_white_space;
};

template <typename Function>
void resolve(void* library, Function& function, const char* name) {
  function = reinterpret_cast<Function>(::dlsym(library, name));
  if (function == nullptr) throw std::runtime_error(std::string("ICU lacks ") + name);
}

// The local static makes the first caller load while concurrent callers wait. If loading throws,
// nothing is stored and the next call tries again. The library is not closed after success, since
// the table's pointers lead into it.
const Icu& icu() {
  static const Icu loaded = [] {
    // The library version comes from the same headers as the symbol names, so the two must match
    // for the lookups below to succeed.
    void* library = ::dlopen("libicuuc.so." U_ICU_VERSION_SHORT, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
      throw std::runtime_error(std::string("cannot load ICU: ") + ::dlerror());
    Icu icu{};
    resolve(library, icu.from_utf8, QUARVEL_ICU_NAME(u_strFromUTF8WithSub));
    resolve(library, icu.to_utf8, QUARVEL_ICU_NAME(u_strToUTF8));
    resolve(library, icu.to_upper, QUARVEL_ICU_NAME(u_strToUpper));
    resolve(library, icu.to_lower, QUARVEL_ICU_NAME(u_strToLower));
    resolve(library, icu.is_white_space, QUARVEL_ICU_NAME(u_isUWhiteSpace));
    return icu;
  }();
  return loaded;
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void check(UErrorCode error) {
  // Warnings pass, as U_FAILURE is true for errors only. An output that exactly fills its buffer
  // draws a "not terminated" warning, which does not matter here because the string keeps its own
  // length.
  if (U_FAILURE(error)) throw std::runtime_error(std::string("ICU error ") + std::to_string(error));
}

// Runs an ICU conversion into `out`, growing it once when ICU asks for more room.
template <typename Out, typename Convert>
void convert_into(Out& out, Convert convert) {
  // The size of `out` on entry is the first guess at the room needed; on return it is the exact
  // length.
  UErrorCode error = U_ZERO_ERROR;
  int32_t length = convert(out.data(), static_cast<int32_t>(out.size()), &error);
  if (error == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<size_t>(length));
    // ICU functions return at once when handed a failing code, so the retry needs a cleared one.
    // The overflowing call has already reported the full length, so the second buffer fits.
    error = U_ZERO_ERROR;
    length = convert(out.data(), static_cast<int32_t>(out.size()), &error);
  }
  check(error);
  out.resize(static_cast<size_t>(length));
}

// Root-locale case mapping of UTF-8 text; invalid sequences become U+FFFD.
std::string map_case(std::string_view utf8, bool upper) {
  const Icu& lib = icu();
  // The byte count is enough room: sequences of one to three bytes give one UTF-16 unit, and four
  // bytes give two.
  std::u16string in(utf8.size(), u'\0');
  convert_into(in, [&](char16_t* to, int32_t room, UErrorCode* error) {
    int32_t length = 0;
    lib.from_utf8(to, room, &length, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD,
                  nullptr, error);
    return length;
  });
  // Mapping can lengthen the text ("ß" is one unit, "SS" two), so this guess may be short and rely
  // on the retry.
  std::u16string mapped(in.size(), u'\0');
  convert_into(mapped, [&](char16_t* to, int32_t room, UErrorCode* error) {
    const auto map = upper ? lib.to_upper : lib.to_lower;
    return map(to, room, in.data(), static_cast<int32_t>(in.size()), "", error);
  });
  // A UTF-16 unit needs at most three UTF-8 bytes; a surrogate pair takes four for its two units.
  std::string out(3 * mapped.size(), '\0');
  convert_into(out, [&](char* to, int32_t room, UErrorCode* error) {
    int32_t length = 0;
    lib.to_utf8(to, room, &length, mapped.data(), static_cast<int32_t>(mapped.size()), error);
    return length;
  });
  return out;
}

bool is_white_space(UChar32 c) {
  // ASCII is settled here, so trimming plain text does not load ICU.
  if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return icu().is_white_space(c);
}

}  // namespace

std::string to_upper_unicode(std::string_view utf8) {
  return is_ascii(utf8) ? ascii_upper(utf8) : map_case(utf8, true);
}

std::string to_lower_unicode(std::string_view utf8) {
  return is_ascii(utf8) ? ascii_lower(utf8) : map_case(utf8, false);
}

std::string_view trim_unicode(std::string_view utf8) {
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c = 0;
    // U8_NEXT moves `next` past the character and makes `c` negative on an ill-formed sequence.
    // `begin` follows only once the character is known to be white space.
    U8_NEXT(s, next, length, c);
    if (c < 0 || !is_white_space(c)) break;
    begin = next;
  }
  int32_t end = length;
  while (end > begin) {
    // The last character starts after at most three continuation bytes; it must end at `end`.
    int32_t start = end - 1;
    while (start > begin && end - start < 4 && (s[start] & 0xC0) == 0x80) --start;
    // Decoding forward again confirms the backward step. For 61 C2 A0, `start` backs up to 1, C2
    // A0 decodes to U+00A0 and `end` becomes 1. For C2 A0 80, decoding from C2 stops before the
    // last byte, so `next` differs from `end` and trimming stops.
    int32_t next = start;
    UChar32 c = 0;
    U8_NEXT(s, next, end, c);
    if (c < 0 || next != end || !is_white_space(c)) break;
    end = start;
  }
  // The result is a view into the caller's text; when all of it is white space, `begin` has
  // reached the end and the view is empty.
  return utf8.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

}  // namespace quarvel::text
