/*
 * Turns the RADIUS row into ICLI lines. apply_icli picks the row and icli_lines frames its
 * commands between "conf t" and "end". The host and secret pass through check_host and
 * check_secret again at that point, since both are pasted unquoted into one server line. The login
 * lines depend on whether that server line could be written.
 */
#include "areas/radius.hpp"

#include "tables/config_traits.hpp"

#include "areas/area_support.hpp"
#include "areas/ipv4.hpp"
#include "tables/column_rules.hpp"
#include "text/text.hpp"

namespace quarvel::radius {

namespace {

constexpr std::string_view kTag = "APPLY RADIUS";

IcliLines login_lines(std::string_view method) {
  IcliLines lines;
  for (std::string_view service : {"ssh", "telnet", "http"}) {
    lines.push_back("aaa authentication login " + std::string(service) + " " + std::string(method));
  }
  return lines;
}

}  // namespace

RadiusConfig default_config() {
  RadiusConfig c;
  c.enable = false;
  c.port = 1812;
  return c;
}

std::string RadiusValueError::to_string() const {
  switch (kind) {
    case Kind::InvalidHost:
      return "RADIUS host must be a name or address without blanks or control characters";
    case Kind::InvalidSecret:
      return "RADIUS secret must not hold a line break or other control character";
    case Kind::SecretStartsWithBlank:
      return "RADIUS secret must not begin with a blank";
  }
  return {};
}

std::expected<void, RadiusValueError> check_host(std::string_view host) {
  if (host.empty() || host.find(' ') != std::string_view::npos || text::has_control_char(host)) {
    return std::unexpected(RadiusValueError{RadiusValueError::Kind::InvalidHost});
  }
  return {};
}

bool is_server_address(std::string_view host) {
  return column_rules::long_enough(host) && ipv4::is_address(host) && check_host(host);
}

std::expected<void, RadiusValueError> check_secret(std::string_view secret) {
  if (text::has_control_char(secret)) {
    return std::unexpected(RadiusValueError{RadiusValueError::Kind::InvalidSecret});
  }
  if (secret.starts_with(' ')) {
    return std::unexpected(RadiusValueError{RadiusValueError::Kind::SecretStartsWithBlank});
  }
  return {};
}

IcliLines icli_lines(const RadiusConfig& config) {
  IcliLines lines{"conf t"};
  // A copy of the switch that can still drop to false below, so the login lines follow what was
  // really written and not config.enable alone.
  bool use_radius = config.enable;
  if (use_radius) {
    if (check_host(config.host) && check_secret(config.secret)) {
      lines.push_back("radius-server host " + config.host + " auth-port " +
                      std::to_string(config.port) + " key " + config.secret);
    } else {
      area_support::log_apply_event(
          kTag,
          "server line left out and logins kept local: the stored host or secret is unusable");
      use_radius = false;
    }
  }
  auto logins = login_lines(use_radius ? "radius" : "local");
  lines.insert(lines.end(), logins.begin(), logins.end());
  lines.emplace_back("end");
  return lines;
}

IcliLines apply_icli(storage::ConfigDb& db, bool boot) {
  // The second argument asks for the staged row, hence the negated boot.
  auto row = SingleRowConfig<RadiusConfig>::load_staged_or_applied(db, !boot);
  if (!row) return {};
  return icli_lines(*row);
}

}  // namespace quarvel::radius
