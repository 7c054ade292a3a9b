#pragma once

// The switch's time settings: NTP server and time zone, applied over ICLI. The zone
// list and label functions are in ntp_zones.hpp.

#include <expected>
#include <string>
#include <string_view>

#include "areas/ntp_zones.hpp"
#include "batch/apply_types.hpp"
#include "tables/records.hpp"

namespace quarvel::platform {
class Clock;
}

namespace quarvel::ntp {

// NTP off, no server, zone America/New_York.
NtpConfig default_config();

struct NtpError {
  enum class Kind { HostHasControlChar, HostHasBlank };
  Kind kind;

  std::string to_string() const;
  bool operator==(const NtpError&) const = default;
};

// The server goes into an ICLI line as it stands, as one word.
std::expected<void, NtpError> check_host(std::string_view host);

// "conf t", "ntp" and the server line or "no ntp", the time-zone line at the clock's
// instant, "end". A line holding a control character is left out (and logged).
IcliLines icli_lines(const NtpConfig& row, const platform::Clock& clock);

// The lines for the staged row (applied row at boot); none without a row.
IcliLines apply_icli(storage::ConfigDb& db, bool boot);
IcliLines apply_icli(storage::ConfigDb& db, bool boot, const platform::Clock& clock);

}  // namespace quarvel::ntp
