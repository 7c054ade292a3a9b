#pragma once

// The session cookie: a random token, its issue time, the time of its last use and the
// server's session generation, sealed with AES-256-GCM under cookie_key (the cookie's
// name as associated data) and written as Base64.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quarvel::webui {

inline constexpr std::string_view kSessionCookie = "vylynnk_yxdgnz";
inline constexpr std::chrono::minutes kSessionIdle{30};
inline constexpr std::chrono::hours kSessionLifetime{12};
// A cookie older than this since its last refresh is sent again with the new time.
inline constexpr std::chrono::seconds kSessionRefresh{60};

struct SessionClaims {
  std::string token;           // 10 characters of A-Z, a-z, 0-9
  std::int64_t issued = 0;     // seconds since the epoch
  std::int64_t last_used = 0;  // seconds since the epoch
  std::uint64_t generation = 0;
};

using CookieKey = std::array<std::uint8_t, 64>;

// Fills `out` from the process's cryptographic random generator; false on failure.
bool random_bytes(std::span<std::uint8_t> out);

// A new token.
std::string new_session_token();

// The claims of a session that starts now, in server generation `generation`.
SessionClaims new_session(std::uint64_t generation);

// The sealed cookie value.
std::string seal_session(const CookieKey& key, const SessionClaims& claims);

// The claims of a value sealed under `key`, or nothing (altered, other key, not Base64).
std::optional<SessionClaims> unseal_session(const CookieKey& key, std::string_view value);

// Why a cookie does not open a session.
enum class SessionCheck : std::uint8_t { valid, missing, broken, revoked, idle, expired };

// Checks a cookie value at `now` against the generation in force.
SessionCheck check_session(const CookieKey& key, std::string_view value, std::uint64_t generation,
                           std::chrono::system_clock::time_point now,
                           SessionClaims* claims = nullptr);

// "Set-Cookie" values: the session (Secure over HTTPS), and its removal.
std::string session_cookie_header(std::string_view sealed, bool secure);
std::string session_removal_header(std::chrono::system_clock::time_point now, bool secure);

}  // namespace quarvel::webui
