/*
 * Turns the NTP record into a configure-mode command list. apply_icli() loads the row, yields no
 * lines without one, and hands it to icli_lines(); the time zone line is added whether NTP is on
 * or off.
 */
#include "configs/ntp.hpp"

#include "configs/config_traits.hpp"
#include "configs/line_guard.hpp"
#include "platform/platform.hpp"
#include "utils/text.hpp"

namespace quarvel::ntp {

NtpConfig default_config() {
  NtpConfig row;
  row.zone = kDefaultZone;
  return row;
}

std::string NtpError::to_string() const {
  switch (kind) {
    case Kind::HostHasControlChar:
      return "NTP server must not contain control characters";
  }
  // Reached if kind holds a value outside the enumerators.
  return {};
}

std::expected<void, NtpError> check_host(std::string_view host) {
  if (text::has_control_char(host)) {
    return std::unexpected(NtpError{NtpError::Kind::HostHasControlChar});
  }
  return {};
}

IcliLines icli_lines(const NtpConfig& row, const platform::Clock& clock) {
  IcliLines lines{"conf t"};
  if (row.enable) {
    lines.push_back("ntp");
    lines.push_back("ntp server 1 ip-address " + row.host);
  } else {
    lines.push_back("no ntp");
  }
  lines.push_back(timezone_line(row.zone, clock));
  lines.push_back("end");
  // Runs once the list is complete. A host with a control character loses its "ntp server" line,
  // while "conf t", "ntp" and "end" stay.
  line_guard::drop_unsafe_lines(lines, "APPLY NTP");
  return lines;
}

IcliLines apply_icli(storage::ConfigDb& db, bool boot) {
  return apply_icli(db, boot, platform::system_clock());
}

IcliLines apply_icli(storage::ConfigDb& db, bool boot, const platform::Clock& clock) {
  auto row = SingleRowConfig<NtpConfig>::load_staged_or_applied(db, !boot);
  if (!row) return {};
  return icli_lines(*row, clock);
}

}  // namespace quarvel::ntp
