/*
 * Works out the provisioning values: hex constants from the build form the base, and a name=value
 * file may override them. current() calls load(), which calls parse(), and an error at either step
 * makes it fall back to build_values(). The kSettings table drives the parser: each entry pairs a
 * name with the Values field it fills and the check its value must pass.
 */
#include "areas/provisioning.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "areas/credentials_check.hpp"
#include "platform/platform.hpp"
#include "text/text.hpp"

#if !defined(QUARVEL_FACTORY_PASSWORD_HEX) || !defined(QUARVEL_FACTORY_ICLI_HASH_HEX) || \
    !defined(QUARVEL_DEFAULT_SNMP_COMMUNITY_HEX)
#error "the provisioning values are supplied by the build (config-lib/CMakeLists.txt)"
#endif

namespace quarvel::provisioning {
namespace {

// The build hands the values over hex-encoded, so no character needs escaping.
std::string from_hex(std::string_view hex) {
  // ASCII digits sort below letters, and | 0x20 folds upper case to lower, so "4A" and "4a" both
  // give 4 << 4 | 10 = 0x4a. The input must be hex digits, since nothing here checks for it.
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string out;
  out.reserve(hex.size() / 2);
  // The bound i + 1 keeps the second digit in range; an unpaired last digit is dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  }
  return out;
}

bool is_icli_hash(std::string_view s) {
  return s.size() == 128 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

// parse() writes a value through `field` only after `valid` accepts it, so a new setting needs
// just a table entry, placed after the first two, whose indexes parse() relies on.
struct Setting {
  std::string_view name;
  std::string Values::*field;
  bool (*valid)(std::string_view);
};

// The first two are the password pair, which must come together.
constexpr std::array<Setting, 3> kSettings = {{
    {"factory_password", &Values::factory_password,
     [](std::string_view v) { return !v.empty() && credentials::check_password(v).has_value(); }},
    {"factory_icli_hash", &Values::factory_icli_hash, is_icli_hash},
    {"snmp_community", &Values::snmp_community,
     [](std::string_view v) { return !v.empty() && !text::has_control_char(v); }},
}};

}  // namespace

std::string ProvisioningError::to_string() const {
  const std::string at = line > 0 ? fmt::format("line {}: ", line) : std::string();
  switch (kind) {
    case Kind::Unreadable:
      return "provisioning file cannot be read";
    case Kind::NotNameValue:
      return at + "expected name=value";
    case Kind::UnknownName:
      // Only this name comes straight from the file, hence the escaping; Repeated and BadValue
      // carry names that matched the table.
      return at + fmt::format("unknown setting \"{}\"", text::escape_controls(name));
    case Kind::Repeated:
      return at + fmt::format("{} is set more than once", name);
    case Kind::BadValue:
      return at + fmt::format("invalid value for {}", name);
    case Kind::PasswordWithoutHash:
      return "factory_password and factory_icli_hash must be set together";
  }
  return {};
}

const Values& build_values() {
  // Decoded once, on the first call; the returned reference stays valid for later callers.
  static const Values values{from_hex(QUARVEL_FACTORY_PASSWORD_HEX),
                             from_hex(QUARVEL_FACTORY_ICLI_HASH_HEX),
                             from_hex(QUARVEL_DEFAULT_SNMP_COMMUNITY_HEX)};
  return values;
}

std::expected<Values, ProvisioningError> parse(std::string_view text, const Values& base) {
  using Kind = ProvisioningError::Kind;
  // Edits go to a copy, so an error on a late line discards the earlier settings too.
  Values out = base;
  std::array<bool, kSettings.size()> seen{};
  int number = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // A final newline leaves `text` empty and adds no extra line.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    ++number;
    if (line.empty() || line.front() == '#') continue;
    // The first "=" splits the line, so a value may itself hold "=". Nothing is trimmed:
    // "snmp_community =x" is refused as an unknown name.
    const auto eq = line.find('=');
    if (eq == std::string_view::npos)
      return std::unexpected(ProvisioningError{Kind::NotNameValue, number, {}});
    const std::string_view name = line.substr(0, eq);
    const std::string_view value = line.substr(eq + 1);
    const auto it = std::find_if(kSettings.begin(), kSettings.end(),
                                 [&](const Setting& s) { return s.name == name; });
    if (it == kSettings.end()) {
      return std::unexpected(ProvisioningError{Kind::UnknownName, number, std::string(name)});
    }
    const size_t index = static_cast<size_t>(it - kSettings.begin());
    if (seen[index])
      return std::unexpected(ProvisioningError{Kind::Repeated, number, std::string(name)});
    if (!it->valid(value)) {
      return std::unexpected(ProvisioningError{Kind::BadValue, number, std::string(name)});
    }
    seen[index] = true;
    out.*(it->field) = std::string(value);
  }
  // Looks at what the file set, not at `base`: a file with only one of the pair would otherwise
  // mix its value with the build's other half.
  if (seen[0] != seen[1])
    return std::unexpected(ProvisioningError{Kind::PasswordWithoutHash, 0, {}});
  return out;
}

std::expected<Values, ProvisioningError> load(const std::string& file, const Values& base) {
  struct stat st {};
  // Only a missing file counts as "no overrides". Other stat failures go on to the read, where
  // they can surface as Unreadable.
  if (::stat(file.c_str(), &st) != 0 && errno == ENOENT) return base;
  std::string content;
  if (!text::read_file(file, content)) {
    return std::unexpected(ProvisioningError{ProvisioningError::Kind::Unreadable, 0, {}});
  }
  return parse(content, base);
}

Values current() {
  const std::string file = platform::path(kFilePath);
  // The file is read again on each call, so an edit takes effect without a restart.
  auto values = load(file, build_values());
  if (values) return *std::move(values);
  platform::diag().error("{}: {}; using the built-in provisioning values", file,
                         values.error().to_string());
  return build_values();
}

}  // namespace quarvel::provisioning
