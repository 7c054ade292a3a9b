/*
 * Pins down how a login is decided and which account values may be stored. password_digest makes
 * the hash that check_login later compares against; verify_password goes by the form of the stored
 * text, SHA3-256 hex or bcrypt, and takes both strings as they are. check_login accepts both forms
 * too, but trims its input and folds the case of the name first. check_name and check_password
 * work on the writing side and refuse values that this trimming would make impossible to enter.
 * The tests share only the constants below.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

#include "areas/credentials_check.hpp"

namespace quarvel {
namespace {

using credentials::AccountValueError;
using credentials::CredentialsError;

// Reference vectors: FIPS 202 for SHA3-256, the crypt_blowfish suite for bcrypt.
constexpr std::string_view kSha3Abc =
    "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532";
// Sixty characters: 7 for version and cost, 22 for the salt, 31 for the hash. The password is
// "U*U", and cost 05 means 2^5 = 32 key-setup rounds.
constexpr std::string_view kBcryptUU =
    "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";
// Hash of "s3cret pw" at cost 04, or 2^4 = 16 rounds, the lowest bcrypt allows. The blank inside
// the password matters: a check that stopped at the first word would take "s3cret" as well.
constexpr std::string_view kBcrypt2b =
    "$2b$04$hYk09uzyy8jxIbOkHRrmYeGrQ1frVp2vrgDP15nWglkXRJQyuNXDS";
// The same password under another version letter and salt, so matching must not be tied to one
// bcrypt variant.
constexpr std::string_view kBcrypt2y =
    "$2y$04$abcdefghijklmnopqrstuu2Agl2BQuIWENhEIeGrih3DGsyWydi/i";

TEST(Credentials, PasswordDigestIsSha3_256InLowerCaseHex) {
  EXPECT_EQ(credentials::password_digest("abc"), kSha3Abc);
  EXPECT_EQ(credentials::password_digest(""),
            "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a");
}

TEST(Credentials, VerifyPasswordAgainstDigestsAndBcrypt) {
  std::string upper(kSha3Abc);
  // toupper is undefined for negative values other than EOF, and a plain char may be signed, hence
  // the cast.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The "$2q$" row is the "U*U" hash with one letter changed, so the unknown version alone must
  // reject it. The last password is 8 bytes long; read as a C string it would end at the NUL,
  // become "U*U" and match.
  const struct {
    std::string stored;
    std::string password;
    bool match;
  } cases[] = {
      {std::string(kSha3Abc), "abc", true},
      {std::string(kSha3Abc), "abd", false},
      {upper, "abc", false},                        // exact bytes
      {std::string(kSha3Abc) + " ", "abc", false},  // exact length
      {"", "", false},                              // an empty digest accepts nothing
      {std::string(kBcryptUU), "U*U", true},
      {std::string(kBcryptUU), "U*V", false},
      {std::string(kBcrypt2b), "s3cret pw", true},
      {std::string(kBcrypt2b), "s3cret", false},
      {std::string(kBcrypt2y), "s3cret pw", true},
      {std::string(kBcryptUU) + "x", "U*U", false},  // trailing bytes
      {"$2b$04$short", "U*U", false},                // malformed
      {"$2", "", false},
      {"$2q$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW", "U*U", false},
      {std::string(kBcryptUU), std::string("U*U\0tail", 8), false},  // NUL cannot reach crypt
  };
  for (const auto& c : cases) {
    EXPECT_EQ(credentials::verify_password(c.stored, c.password), c.match)
        << "stored " << c.stored << " password " << c.password;
  }
}

TEST(Credentials, CheckLoginComparesTrimmedUpperCasedNamesAndTrimmedPasswords) {
  const std::string digest = credentials::password_digest("pw");
  using K = CredentialsError::Kind;
  // nullopt stands for a login that succeeds. In the row storing the digest of " pw ", the typed "
  // pw " is trimmed to "pw", whose digest differs, so that account cannot be entered at all. The
  // stored name "admin " fails the same way, because the typed one loses its blank.
  const struct {
    std::string_view stored_name;
    std::string stored_hash;
    std::string_view user, password;
    std::optional<K> error;
  } cases[] = {
      {"admin", digest, "admin", "pw", std::nullopt},
      {"admin", digest, "ADMIN", "pw", std::nullopt},
      {"admin", digest, " Admin\t", " pw ", std::nullopt},
      {"admin", " " + digest + "\n", "admin", "pw", std::nullopt},  // stored digest trimmed
      {"stra\u00dfe", digest, "STRASSE", "pw", std::nullopt},       // full Unicode upper-casing
      {"admin", digest, "root", "pw", K::UnknownUser},
      {"admin ", digest, "admin ", "pw", K::UnknownUser},  // stored name is not trimmed
      {"admin", digest, "admin", "PW", K::WrongPassword},
      {"admin", digest, "admin", "", K::WrongPassword},
      {"admin", "", "admin", "", K::WrongPassword},
      {"admin", credentials::password_digest(" pw "), "admin", " pw ", K::WrongPassword},
      {"admin", std::string(kBcrypt2b), "admin", " s3cret pw ", std::nullopt},
      {"admin", std::string(kBcrypt2b), "admin", "s3cret", K::WrongPassword},
      {"admin", "$2b$04$broken", "admin", "s3cret pw", K::WrongPassword},
  };
  for (const auto& c : cases) {
    auto result = credentials::check_login(c.stored_name, c.stored_hash, c.user, c.password);
    if (c.error) {
      // error() may be read only when there is no value, so this has to stop the test before the
      // next line.
      ASSERT_FALSE(result) << c.stored_name << " / " << c.user << " / " << c.password;
      EXPECT_EQ(result.error().kind, *c.error) << c.user << " / " << c.password;
    } else {
      EXPECT_TRUE(result) << c.stored_name << " / " << c.user << " / " << c.password;
    }
  }
}

TEST(Credentials, ErrorTextsDoNotTellUserFromPassword) {
  using K = CredentialsError::Kind;
  // Both kinds give one text, so a caller showing it does not reveal whether the name exists; code
  // that needs the difference must read kind.
  EXPECT_EQ(CredentialsError{K::UnknownUser}.to_string(), "User name or password incorrect");
  EXPECT_EQ(CredentialsError{K::WrongPassword}.to_string(), "User name or password incorrect");
  EXPECT_EQ(CredentialsError{K::NoCredentials}.to_string(), "Error occurred accessing data");
}

TEST(Credentials, WritersRefuseValuesThatCouldNotBeEnteredOrWouldBreakALine) {
  using K = AccountValueError::Kind;
  EXPECT_TRUE(credentials::check_password("a b"));
  EXPECT_TRUE(credentials::check_password(""));
  EXPECT_TRUE(credentials::check_name("ops"));
  // "pw\n" ends in white space and also holds a control character; the latter is reported, so that
  // check comes first. The escape in "\x1bw" ends before the w, which is no hex digit.
  const struct {
    std::string_view value;
    std::optional<K> name_error, password_error;
  } cases[] = {
      {" pw", K::NameHasSurroundingBlanks, K::PasswordHasSurroundingBlanks},
      {"pw ", K::NameHasSurroundingBlanks, K::PasswordHasSurroundingBlanks},
      {"p\nw", K::NameHasControlChar, K::PasswordHasControlChar},
      {"p\rw", K::NameHasControlChar, K::PasswordHasControlChar},
      {"pw\n", K::NameHasControlChar, K::PasswordHasControlChar},
      {"p\tw", K::NameHasControlChar, K::PasswordHasControlChar},
      {"p\x1bw", K::NameHasControlChar, K::PasswordHasControlChar},
  };
  for (const auto& c : cases) {
    auto name = credentials::check_name(c.value);
    auto password = credentials::check_password(c.value);
    ASSERT_FALSE(name);
    ASSERT_FALSE(password);
    // The expected kind is an optional, and an empty one equals no kind, so a new row must name
    // both errors.
    EXPECT_EQ(name.error().kind, c.name_error);
    EXPECT_EQ(password.error().kind, c.password_error);
  }
  // The name is one word of its ICLI line; the password ends it. The shadow file's tool
  // takes 256 bytes of a password: a longer one would log in differently there.
  EXPECT_EQ(credentials::check_name("o ps").error().kind, K::NameHasBlank);
  EXPECT_TRUE(credentials::check_password("two  inner blanks"));
  // 256 bytes is the last length accepted, 257 the first refused.
  EXPECT_TRUE(credentials::check_password(std::string(256, 'p')));
  EXPECT_EQ(credentials::check_password(std::string(257, 'p')).error().kind, K::PasswordTooLong);
  std::string umlauts;  // 129 characters, 258 bytes
  // The letter takes two bytes in UTF-8, so a limit counted in characters would let these 129
  // through.
  for (int i = 0; i < 129; ++i) umlauts += "\u00e4";
  EXPECT_EQ(credentials::check_password(umlauts).error().kind, K::PasswordTooLong);
  EXPECT_EQ(AccountValueError{K::PasswordTooLong}.to_string(),
            "Password must be at most 256 bytes long");
  EXPECT_EQ(AccountValueError{K::NameHasBlank}.to_string(),
            "User name must be one word without blanks");
  EXPECT_EQ(AccountValueError{K::PasswordHasSurroundingBlanks}.to_string(),
            "Password must not begin or end with white space");
  EXPECT_EQ(AccountValueError{K::NameHasControlChar}.to_string(),
            "User name must not contain control characters");
}

}  // namespace
}  // namespace quarvel
