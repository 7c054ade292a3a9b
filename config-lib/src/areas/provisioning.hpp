#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quarvel::provisioning {

// The values a device is provisioned with. The factory password and its encrypted
// form in the switch application always come together and must agree.
struct Values {
  std::string factory_password;
  std::string factory_icli_hash;  // 128 lower-case hex digits
  std::string snmp_community;

  bool operator==(const Values&) const = default;
};

// Lines "name=value" ("factory_password", "factory_icli_hash", "snmp_community"); empty
// lines and lines starting with "#" are skipped. Each value overrides the build's.
inline constexpr std::string_view kFilePath = "/switch/provisioning";

struct ProvisioningError {
  enum class Kind {
    Unreadable,
    NotNameValue,
    UnknownName,
    Repeated,
    BadValue,
    PasswordWithoutHash
  };
  Kind kind;
  int line = 0;      // 1-based; 0 when the error concerns the whole file
  std::string name;  // the setting concerned; never its value, which may be secret

  std::string to_string() const;
  bool operator==(const ProvisioningError&) const = default;
};

// The values supplied when the program was built.
const Values& build_values();

// `base` with the settings of a provisioning file's text applied.
std::expected<Values, ProvisioningError> parse(std::string_view text, const Values& base);

// `base` with the settings of the file at `file` applied; `base` when there is no file.
std::expected<Values, ProvisioningError> load(const std::string& file, const Values& base);

// The values in force: the build's, overridden by the provisioning file. A file that
// cannot be used is reported on the diagnostic log and ignored as a whole.
Values current();

}  // namespace quarvel::provisioning
