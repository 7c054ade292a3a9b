#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace quarvel::credentials {

// Why a login check failed. The first two share one text, so a login prompt does not
// tell which of user name and password was wrong.
struct CredentialsError {
  enum class Kind { UnknownUser, WrongPassword, NoCredentials };
  Kind kind;

  std::string to_string() const;
  bool operator==(const CredentialsError&) const = default;
};

// Login digest of a password: SHA3-256 of its bytes, 64 lower-case hex digits.
std::string password_digest(std::string_view password);

// True when `password` matches `stored`: a bcrypt hash (begins "$2"; a malformed one
// matches nothing) or a login digest. Comparisons take constant time.
bool verify_password(std::string_view stored, std::string_view password);

// Checks an entered user name and password against the stored account: names compared
// upper-cased (full Unicode) with the entered one trimmed, the password trimmed and
// verified against the trimmed stored digest.
std::expected<void, CredentialsError> check_login(std::string_view stored_name,
                                                  std::string_view stored_hash,
                                                  std::string_view user, std::string_view password);

// A user name or password that a writer of the credentials table must refuse.
struct AccountValueError {
  enum class Kind {
    NameHasControlChar,
    NameHasSurroundingBlanks,
    PasswordHasControlChar,
    PasswordHasSurroundingBlanks,
    NameHasBlank,
    PasswordTooLong,
  };
  Kind kind;

  std::string to_string() const;
  bool operator==(const AccountValueError&) const = default;
};

// The longest password the shadow file's hashing tool takes whole: a longer one would be
// cut there while the login digest kept all of it.
inline constexpr std::size_t kMaxPasswordBytes = 256;

// Names and passwords go into an ICLI line as they stand, so no control character; and the
// login check trims what is entered, so a value with white space at either end could
// never be entered again. The name is one word of its line ("username <name> privilege
// ..."), so no blank at all; the password ends its line, so inner blanks are its own.
std::expected<void, AccountValueError> check_name(std::string_view name);
std::expected<void, AccountValueError> check_password(std::string_view password);

// True when `name` is one word of an ICLI line: not empty, no blank, no control character.
bool is_one_word(std::string_view name);

}  // namespace quarvel::credentials

namespace quarvel::credentials {

// A stored password hash as this system writes it: bcrypt ("$2a$", "$2b$" or "$2y$", a
// two-digit cost from 04 to 31, "$" and 53 characters of bcrypt's alphabet whose unused
// trailing bits are zero) or a login digest (64 lower-case hex digits).
bool is_valid_password_hash(std::string_view hash);

}  // namespace quarvel::credentials
