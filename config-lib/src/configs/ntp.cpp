#include "configs/ntp.hpp"

#include "logging/switch_log.hpp"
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
  if (!row.enable) {
    lines.push_back("no ntp");
  } else {
    lines.push_back("ntp");
    if (check_host(row.host)) {
      lines.push_back("ntp server 1 ip-address " + row.host);
    } else {
      // Written behind the writers' check (a restored backup): never send it.
      (void)logging::log_event(logging::log_file_path(), "APPLY NTP",
                               "NTP server holds a control character; not applied");
    }
  }
  lines.push_back(timezone_line(row.zone, clock));
  lines.push_back("end");
  return lines;
}

}  // namespace quarvel::ntp
