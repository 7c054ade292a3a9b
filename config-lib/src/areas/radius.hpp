#pragma once

// RADIUS server and the login method of SSH, telnet and HTTP (radiusconfigs).

#include <expected>
#include <string>
#include <string_view>

#include "batch/apply_types.hpp"
#include "tables/records.hpp"

namespace quarvel::radius {

// Off, no server, port 1812.
RadiusConfig default_config();

struct RadiusValueError {
  enum class Kind { InvalidHost, InvalidSecret, SecretStartsWithBlank };
  Kind kind;

  std::string to_string() const;
  bool operator==(const RadiusValueError&) const = default;
};

// The host goes into the middle of the server line: a name or address, not empty, no
// blank (which would start the next word of the line) and no control character.
std::expected<void, RadiusValueError> check_host(std::string_view host);

// The server a writer may set: an IPv4 address of at least kMinTextBytes bytes (one to
// four dot-separated groups of decimal digits, each at most 255). Host names are not
// taken.
bool is_server_address(std::string_view host);

// The secret ends the server line, so inner and trailing blanks are its own; a leading
// one would merge into the blank before it. No control character.
std::expected<void, RadiusValueError> check_secret(std::string_view secret);

// Enabled: the server line and the three "radius" login lines; disabled: the three
// "local" login lines (the server stays configured). A server that cannot be written
// keeps the local logins rather than sending every login to a server the switch lacks.
IcliLines icli_lines(const RadiusConfig& config);

// The table's ICLI builder: the staged row (boot false) or the applied row (boot
// true); no lines without a row.
IcliLines apply_icli(storage::ConfigDb& db, bool boot);

}  // namespace quarvel::radius
