#pragma once

// The board's SNMP agent (snmpd): its configuration file and its stop/start steps.

#include <expected>
#include <string>
#include <string_view>

#include "batch/apply_types.hpp"
#include "tables/records.hpp"

namespace quarvel::snmp {

// Agent off, no versions, contact and location empty, the provisioned community.
SNMPConfig default_config();

// The text without its control characters (below U+0020, U+007F to U+009F); blanks and
// everything else stay in order.
std::string strip_control_chars(std::string_view text);

// A community, contact or location that a writer must refuse.
struct SnmpError {
  enum class Kind {
    CommunityHasControlChar,
    ContactHasControlChar,
    LocationHasControlChar,
    CommunityTooLong,
    ContactTooLong,
    LocationTooLong,
  };
  Kind kind;

  std::string to_string() const;
  bool operator==(const SnmpError&) const = default;
};

// The longest community, contact or location snmpd's configuration takes, in bytes.
inline constexpr size_t kMaxTextBytes = 255;

// The values go into snmpd's configuration file one per line: the community as a quoted
// word, the contact and location as the rest of their line.
std::expected<void, SnmpError> check_community(std::string_view community);
std::expected<void, SnmpError> check_contact(std::string_view contact);
std::expected<void, SnmpError> check_location(std::string_view location);

// snmpd's configuration for an enabled row, every line ending with a line feed.
std::string config_text(const SNMPConfig& row);

// The steps for a row: stop snmpd; for an enabled row also write the configuration
// (the step that carries the community) and start snmpd.
ShellSteps system_steps(const SNMPConfig& row);

// The steps for the staged row (applied row at boot); none without a row.
ShellSteps apply_system(storage::ConfigDb& db, bool boot);

}  // namespace quarvel::snmp
