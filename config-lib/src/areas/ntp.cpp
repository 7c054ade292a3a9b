/*
 * Turns the stored time settings into one ICLI block. The table builder loads a row, the formatter
 * writes the NTP part from it and takes the time-zone line from the zone code, and the finished
 * list goes through the line guard. The clock is passed down so that the zone offset belongs to a
 * chosen instant.
 */
#include "areas/ntp.hpp"

#include "areas/area_support.hpp"
#include "batch/line_guard.hpp"
#include "platform/platform.hpp"
#include "tables/config_traits.hpp"
#include "text/text.hpp"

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
    case Kind::HostHasBlank:
      return "NTP server must be one word without blanks";
  }
  return {};
}

std::expected<void, NtpError> check_host(std::string_view host) {
  // Control characters are tested first: a host with both a tab and a blank reports
  // HostHasControlChar, so icli_lines still adds its line and the guard deals with it.
  if (text::has_control_char(host)) {
    return std::unexpected(NtpError{NtpError::Kind::HostHasControlChar});
  }
  if (host.find(' ') != std::string_view::npos) {
    return std::unexpected(NtpError{NtpError::Kind::HostHasBlank});
  }
  return {};
}

IcliLines icli_lines(const NtpConfig& row, const platform::Clock& clock) {
  IcliLines lines{"conf t"};
  if (row.enable) {
    lines.push_back("ntp");
    // A host of several words (a restored backup) would hand the switch extra arguments;
    // one with a control character is left to the line guard below.
    if (auto host = check_host(row.host);
        !host && host.error().kind == NtpError::Kind::HostHasBlank) {
      area_support::log_apply_event("APPLY NTP", "server line left out: the host is not one word");
    } else {
      lines.push_back("ntp server 1 ip-address " + row.host);
    }
  } else {
    lines.push_back("no ntp");
  }
  // The zone is sent with NTP off as well, since the switch's clock uses it either way.
  lines.push_back(timezone_line(row.zone, clock));
  lines.push_back("end");
  // Runs last, so that it sees the finished text of every line.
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
