#include "areas/credentials_check.hpp"

#include <crypt.h>
#include <nettle/memops.h>
#include <nettle/sha3.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include "text/text.hpp"
#include "text/unicode_case.hpp"

namespace quarvel::credentials {
namespace {

bool equal_in_constant_time(std::string_view a, std::string_view b) {
  return a.size() == b.size() && memeql_sec(a.data(), b.data(), a.size()) != 0;
}

bool verify_bcrypt(std::string_view stored, std::string_view password) {
  // crypt() sees C strings: a password with a NUL byte cannot have made any hash.
  if (password.find('\0') != std::string_view::npos) return false;
  if (stored.find('\0') != std::string_view::npos) return false;
  const std::string phrase(password);
  const std::string setting(stored);
  auto data = std::make_unique<crypt_data>();
  const char* out = crypt_rn(phrase.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
  const bool match = out != nullptr && equal_in_constant_time(out, stored);
  explicit_bzero(data.get(), sizeof(crypt_data));
  return match;
}

bool has_surrounding_blanks(std::string_view s) { return text::trim(s).size() != s.size(); }

}  // namespace

std::string CredentialsError::to_string() const {
  switch (kind) {
    case Kind::UnknownUser:
    case Kind::WrongPassword:
      return "User name or password incorrect";
    case Kind::NoCredentials:
      return "Error occurred accessing data";
  }
  return {};
}

std::string password_digest(std::string_view password) {
  sha3_256_ctx ctx;
  sha3_256_init(&ctx);
  sha3_256_update(&ctx, password.size(), reinterpret_cast<const uint8_t*>(password.data()));
  uint8_t md[SHA3_256_DIGEST_SIZE];
  sha3_256_digest(&ctx, sizeof md, md);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(2 * sizeof md);
  for (const uint8_t byte : md) {
    hex.push_back(kHex[byte >> 4]);
    hex.push_back(kHex[byte & 0xf]);
  }
  return hex;
}

bool verify_password(std::string_view stored, std::string_view password) {
  if (stored.starts_with("$2")) return verify_bcrypt(stored, password);
  return equal_in_constant_time(password_digest(password), stored);
}

std::expected<void, CredentialsError> check_login(std::string_view stored_name,
                                                  std::string_view stored_hash,
                                                  std::string_view user,
                                                  std::string_view password) {
  if (text::to_upper_unicode(stored_name) != text::to_upper_unicode(text::trim(user))) {
    return std::unexpected(CredentialsError{CredentialsError::Kind::UnknownUser});
  }
  if (!verify_password(text::trim(stored_hash), text::trim(password))) {
    return std::unexpected(CredentialsError{CredentialsError::Kind::WrongPassword});
  }
  return {};
}

std::string AccountValueError::to_string() const {
  switch (kind) {
    case Kind::NameHasControlChar:
      return "User name must not contain control characters";
    case Kind::NameHasSurroundingBlanks:
      return "User name must not begin or end with white space";
    case Kind::PasswordHasControlChar:
      return "Password must not contain control characters";
    case Kind::PasswordHasSurroundingBlanks:
      return "Password must not begin or end with white space";
    case Kind::NameHasBlank:
      return "User name must be one word without blanks";
    case Kind::PasswordTooLong:
      return "Password must be at most " + std::to_string(kMaxPasswordBytes) + " bytes long";
  }
  return {};
}

std::expected<void, AccountValueError> check_name(std::string_view name) {
  using Kind = AccountValueError::Kind;
  if (text::has_control_char(name))
    return std::unexpected(AccountValueError{Kind::NameHasControlChar});
  if (has_surrounding_blanks(name)) {
    return std::unexpected(AccountValueError{Kind::NameHasSurroundingBlanks});
  }
  if (name.find(' ') != std::string_view::npos) {
    return std::unexpected(AccountValueError{Kind::NameHasBlank});
  }
  return {};
}

bool is_one_word(std::string_view name) {
  return !name.empty() && name.find(' ') == std::string_view::npos && !text::has_control_char(name);
}

std::expected<void, AccountValueError> check_password(std::string_view password) {
  using Kind = AccountValueError::Kind;
  if (text::has_control_char(password)) {
    return std::unexpected(AccountValueError{Kind::PasswordHasControlChar});
  }
  if (has_surrounding_blanks(password)) {
    return std::unexpected(AccountValueError{Kind::PasswordHasSurroundingBlanks});
  }
  if (password.size() > kMaxPasswordBytes) {
    return std::unexpected(AccountValueError{Kind::PasswordTooLong});
  }
  return {};
}

}  // namespace quarvel::credentials

namespace quarvel::credentials {

bool is_valid_password_hash(std::string_view hash) {
  if (hash.size() == 64) {
    return std::ranges::all_of(
        hash, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  }
  static constexpr std::string_view kAlphabet =
      "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  if (hash.size() != 60 || !hash.starts_with("$2") || hash[3] != '$' || hash[6] != '$')
    return false;
  if (hash[2] != 'a' && hash[2] != 'b' && hash[2] != 'y') return false;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (!digit(hash[4]) || !digit(hash[5])) return false;
  const int cost = (hash[4] - '0') * 10 + (hash[5] - '0');
  if (cost < 4 || cost > 31) return false;
  const std::string_view salt = hash.substr(7, 22);
  const std::string_view digest = hash.substr(29);
  for (char c : hash.substr(7)) {
    if (kAlphabet.find(c) == std::string_view::npos) return false;
  }
  // 16 salt bytes leave 4 unused bits in the last salt character, 23 digest bytes 2.
  return kAlphabet.find(salt.back()) % 16 == 0 && kAlphabet.find(digest.back()) % 4 == 0;
}

}  // namespace quarvel::credentials
