#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarvel::json {

// What went wrong, coarsely: the web side answers syntax and data failures differently.
enum class ErrorCategory : std::uint8_t { io, syntax, eof, data };

// The reader's own failures, each with its fixed text (`code_text`).
enum class ErrorCode : std::uint8_t {
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedSomeIdent,
  ExpectedSomeValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicodeCodePoint,
  ControlCharacterWhileParsingString,
  KeyMustBeAString,
  LoneLeadingSurrogateInHexEscape,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimitExceeded,
};

std::string_view code_text(ErrorCode code);
ErrorCategory code_category(ErrorCode code);

// One decoding failure. `line` 0 means the failure has no position (yet).
struct DecodeError {
  ErrorCategory category = ErrorCategory::data;
  std::string message;
  std::uint32_t line = 0;
  std::uint32_t column = 0;

  // The message, followed by " at line L column C" when the failure has a position.
  std::string to_string() const;
  friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

// The value found where another kind was expected, as error texts name it.
struct Unexpected {
  enum class Kind : std::uint8_t {
    null,
    boolean,
    unsigned_int,
    signed_int,
    floating,
    string,
    seq,
    map
  };
  Kind kind = Kind::null;
  bool boolean = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  std::string_view text;

  std::string to_string() const;
};

// What a decoder wanted: "a string", "u32", "struct PortDataJson" ...
struct Expected {
  std::string_view prefix;
  std::string_view name;
  std::string to_string() const;
};

// The data failures, with the texts every record decoder shares.
std::string invalid_type_text(const Unexpected& found, const Expected& wanted);
std::string invalid_value_text(const Unexpected& found, const Expected& wanted);
std::string invalid_length_text(std::size_t length, std::string_view what);
std::string missing_field_text(std::string_view key);
std::string duplicate_field_text(std::string_view key);
// "struct <name> with <n> elements" ("element" for one member).
std::string record_length_text(std::string_view name, std::size_t members);

}  // namespace quarvel::json
