/*
 * Turns session claims into an encrypted, authenticated cookie value and back, and judges whether
 * a presented value still opens a session. Sealing lays the claims out as 34 fixed bytes, encrypts
 * them and writes nonce, ciphertext and tag as Base64; unsealing reverses this and returns nothing
 * at the first mismatch. check_session unseals first, then compares generation and times. No table
 * of sessions is kept here: the cookie itself carries the claims.
 */
#include "session/cookie.hpp"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <vector>

namespace quarvel::webui {

namespace {

constexpr std::size_t kNonce = 12;
constexpr std::size_t kTag = 16;
constexpr std::size_t kTokenLength = 10;
// Token, issue time, last use and generation without separators: 10 + 24 = 34 bytes. Sealing and
// unsealing both rely on this order and these widths.
constexpr std::size_t kPlainLength = kTokenLength + 3 * 8;

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

void put_u64(std::string& out, std::uint64_t v) {
  for (int i = 7; i >= 0; --i) out += static_cast<char>((v >> (i * 8)) & 0xff);
}

// Reads the most significant byte first, as put_u64 writes it, and needs at least eight bytes,
// which it does not check. The unsigned cast stops a byte such as 0xff from sign-extending over
// the bits already gathered.
std::uint64_t get_u64(std::string_view in) {
  std::uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | static_cast<std::uint8_t>(in[i]);
  return v;
}

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3), '\0');
  // A 62-byte sealed cookie gives 4 * (64 / 3) = 84 characters. EVP_EncodeBlock also writes a
  // closing NUL, which lands on the string's own terminator.
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::optional<std::string> unbase64(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  for (char c : text) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '/' || c == '=';
    if (!ok) return std::nullopt;
  }
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts the padding as decoded zero bytes: 84 characters give 63, and one '='
  // brings that down to the real 62.
  std::size_t pad = 0;
  if (text.ends_with("==")) {
    pad = 2;
  } else if (text.ends_with('=')) {
    pad = 1;
  }
  out.resize(static_cast<std::size_t>(n) - pad);
  return out;
}

}  // namespace

bool random_bytes(std::span<std::uint8_t> out) {
  return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

std::string new_session_token() {
  static constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string token;
  while (token.size() < kTokenLength) {
    // A failed draw is retried, so the loop ends only with a full token. The byte 200 gives 200 %
    // 62 = 14, the letter O.
    std::uint8_t b = 0;
    if (!random_bytes({&b, 1})) continue;
    if (b >= 248) continue;  // 248 = 4 * 62: keeps the draw uniform
    token += kAlphabet[b % 62];
  }
  return token;
}

SessionClaims new_session(std::uint64_t generation) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return SessionClaims{
      .token = new_session_token(), .issued = now, .last_used = now, .generation = generation};
}

std::string seal_session(const CookieKey& key, const SessionClaims& claims) {
  // Cut or padded to exactly ten characters, so the numbers start at offset 10 whatever token
  // comes in.
  std::string plain = claims.token.substr(0, kTokenLength);
  plain.resize(kTokenLength, '0');
  put_u64(plain, static_cast<std::uint64_t>(claims.issued));
  put_u64(plain, static_cast<std::uint64_t>(claims.last_used));
  put_u64(plain, claims.generation);

  std::string sealed(kNonce + plain.size() + kTag, '\0');
  auto* bytes = reinterpret_cast<unsigned char*>(sealed.data());
  // GCM must not use a nonce twice under one key, so each sealing draws a new one and stores it in
  // front for unsealing.
  if (RAND_bytes(bytes, kNonce) != 1) return {};
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  const auto* name = reinterpret_cast<const unsigned char*>(kSessionCookie.data());
  // The update without an output buffer feeds the cookie's name as associated data and must
  // precede the plaintext. Failure of any step ends in an empty string.
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytes) != 1 ||
      EVP_EncryptUpdate(ctx.get(), nullptr, &len, name, static_cast<int>(kSessionCookie.size())) !=
          1 ||
      EVP_EncryptUpdate(ctx.get(), bytes + kNonce, &len,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), bytes + kNonce + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTag, bytes + kNonce + plain.size()) !=
          1) {
    return {};
  }
  return base64(sealed);
}

std::optional<SessionClaims> unseal_session(const CookieKey& key, std::string_view value) {
  auto sealed = unbase64(value);
  // The exact length, 12 + 34 + 16 = 62, is required before the offsets below are used.
  if (!sealed || sealed->size() != kNonce + kPlainLength + kTag) return std::nullopt;
  auto* bytes = reinterpret_cast<unsigned char*>(sealed->data());
  std::string plain(kPlainLength, '\0');
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  const auto* name = reinterpret_cast<const unsigned char*>(kSessionCookie.data());
  // The tag must be set before the final call, which compares it; until that succeeds the
  // decrypted bytes are unverified and do not leave this function.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), bytes) != 1 ||
      EVP_DecryptUpdate(ctx.get(), nullptr, &len, name, static_cast<int>(kSessionCookie.size())) !=
          1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                        bytes + kNonce, static_cast<int>(kPlainLength)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTag, bytes + kNonce + kPlainLength) !=
          1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &len) !=
          1) {
    return std::nullopt;
  }
  const std::string_view p(plain);
  return SessionClaims{
      .token = std::string(p.substr(0, kTokenLength)),
      .issued = static_cast<std::int64_t>(get_u64(p.substr(kTokenLength))),
      .last_used = static_cast<std::int64_t>(get_u64(p.substr(kTokenLength + 8))),
      .generation = get_u64(p.substr(kTokenLength + 16)),
  };
}

SessionCheck check_session(const CookieKey& key, std::string_view value, std::uint64_t generation,
                           std::chrono::system_clock::time_point now, SessionClaims* claims) {
  auto opened = unseal_session(key, value);
  if (!opened) return SessionCheck::broken;
  // Filled once the seal opens, so a caller also gets the claims of a revoked, idle or expired
  // session.
  if (claims) *claims = *opened;
  if (opened->generation != generation) return SessionCheck::revoked;
  const std::int64_t t =
      std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // An issue time up to 60 seconds ahead is tolerated; beyond that the cookie counts as expired.
  // Age is tested before idleness, so a session past both limits reports expired.
  if (t - opened->issued >= std::chrono::seconds(kSessionLifetime).count() ||
      opened->issued > t + 60) {
    return SessionCheck::expired;
  }
  if (t - opened->last_used >= std::chrono::seconds(kSessionIdle).count()) {
    return SessionCheck::idle;
  }
  return SessionCheck::valid;
}

std::string session_cookie_header(std::string_view sealed, bool secure) {
  std::string h = std::string(kSessionCookie) + "=" + std::string(sealed) +
                  "; Path=/; HttpOnly; SameSite=Strict";
  if (secure) h += "; Secure";
  return h;
}

std::string session_removal_header(std::chrono::system_clock::time_point now, bool secure) {
  // The name and path must match the session cookie's for the browser to replace it. The date a
  // year back serves clients that ignore Max-Age.
  const std::time_t past = std::chrono::system_clock::to_time_t(now) - 365 * 24 * 3600;
  std::tm tm{};
  gmtime_r(&past, &tm);
  char date[64];
  std::strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  std::string h = std::string(kSessionCookie) + "=; Path=/; HttpOnly; SameSite=Strict" +
                  "; Max-Age=0; Expires=" + date;
  if (secure) h += "; Secure";
  return h;
}

}  // namespace quarvel::webui
