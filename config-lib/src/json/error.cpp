/*
 * Turns JSON failures into the English texts a caller sees. A reader's ErrorCode maps to a fixed
 * text and a category, while data failures are worded from an Unexpected, the value found, and an
 * Expected, the thing wanted. These builders return the message alone; the position lives beside
 * it in DecodeError and is joined on only by its to_string. Nothing here keeps state, so the
 * functions can be called in any order.
 */
#include "json/error.hpp"

#include "text/text.hpp"

#include <fmt/format.h>

#include "json/number_text.hpp"

namespace quarvel::json {

std::string_view code_text(ErrorCode code) {
  switch (code) {
    case ErrorCode::EofWhileParsingList:
      return "EOF while parsing a list";
    case ErrorCode::EofWhileParsingObject:
      return "EOF while parsing an object";
    case ErrorCode::EofWhileParsingString:
      return "EOF while parsing a string";
    case ErrorCode::EofWhileParsingValue:
      return "EOF while parsing a value";
    case ErrorCode::ExpectedColon:
      return "expected `:`";
    case ErrorCode::ExpectedListCommaOrEnd:
      return "expected `,` or `]`";
    case ErrorCode::ExpectedObjectCommaOrEnd:
      return "expected `,` or `}`";
    case ErrorCode::ExpectedSomeIdent:
      return "expected ident";
    case ErrorCode::ExpectedSomeValue:
      return "expected value";
    case ErrorCode::InvalidEscape:
      return "invalid escape";
    case ErrorCode::InvalidNumber:
      return "invalid number";
    case ErrorCode::NumberOutOfRange:
      return "number out of range";
    case ErrorCode::InvalidUnicodeCodePoint:
      return "invalid unicode code point";
    case ErrorCode::ControlCharacterWhileParsingString:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case ErrorCode::KeyMustBeAString:
      return "key must be a string";
    case ErrorCode::LoneLeadingSurrogateInHexEscape:
      return "lone leading surrogate in hex escape";
    case ErrorCode::TrailingComma:
      return "trailing comma";
    case ErrorCode::TrailingCharacters:
      return "trailing characters";
    case ErrorCode::UnexpectedEndOfHexEscape:
      return "unexpected end of hex escape";
    case ErrorCode::RecursionLimitExceeded:
      return "recursion limit exceeded";
  }
  // The switch has no default, so compilers that warn about unhandled enumerators can point out a
  // code added without a text; this line answers for values outside the enumeration.
  return "unknown error";
}

ErrorCategory code_category(ErrorCode code) {
  switch (code) {
    case ErrorCode::EofWhileParsingList:
    case ErrorCode::EofWhileParsingObject:
    case ErrorCode::EofWhileParsingString:
    case ErrorCode::EofWhileParsingValue:
      return ErrorCategory::eof;
    // Whatever is not listed above counts as syntax, UnexpectedEndOfHexEscape included, so a new
    // end-of-input code needs its own case to be reported as eof.
    default:
      return ErrorCategory::syntax;
  }
}

std::string DecodeError::to_string() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

namespace {

// A text as a quoted literal with quotes, backslashes and control characters escaped.
}  // namespace

std::string Unexpected::to_string() const {
  // Only the member that belongs to `kind` is read, so whoever fills the struct must set both
  // together.
  switch (kind) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return boolean ? "boolean `true`" : "boolean `false`";
    case Kind::unsigned_int:
      return fmt::format("integer `{}`", u);
    case Kind::signed_int:
      return fmt::format("integer `{}`", i);
    case Kind::floating:
      // double_text keeps the ".0" of whole values, so 3.0 reads `3.0` and can't be mistaken for
      // an integer.
      return fmt::format("floating point `{}`", double_text(f));
    case Kind::string: {
      std::string out = "string ";
      out += text::debug_quoted(text);
      return out;
    }
    case Kind::seq:
      return "sequence";
    case Kind::map:
      return "map";
  }
  return "unknown";
}

std::string Expected::to_string() const {
  // The parts are joined with no separator, so a prefix such as "struct " must bring its own
  // trailing space.
  std::string out(prefix);
  out += name;
  return out;
}

std::string invalid_type_text(const Unexpected& found, const Expected& wanted) {
  return fmt::format("invalid type: {}, expected {}", found.to_string(), wanted.to_string());
}

std::string invalid_value_text(const Unexpected& found, const Expected& wanted) {
  return fmt::format("invalid value: {}, expected {}", found.to_string(), wanted.to_string());
}

std::string invalid_length_text(std::size_t length, std::string_view what) {
  return fmt::format("invalid length {}, expected {}", length, what);
}

std::string missing_field_text(std::string_view key) {
  return fmt::format("missing field `{}`", key);
}

std::string duplicate_field_text(std::string_view key) {
  return fmt::format("duplicate field `{}`", key);
}

std::string record_length_text(std::string_view name, std::size_t members) {
  return fmt::format("struct {} with {} element{}", name, members, members == 1 ? "" : "s");
}

}  // namespace quarvel::json
