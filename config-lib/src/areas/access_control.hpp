#pragma once

// Management access list (accesscontrolconfigs): which IPv4 addresses or blocks may
// reach the switch's management.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "batch/apply_types.hpp"
#include "tables/records.hpp"

namespace quarvel::access_control {

// Entry `number`: enabled, no address yet.
AccessControlConfig new_config(int32_t number);

// One to four dot-separated groups of one to three digits, each at most 255; missing
// trailing groups count as 0 ("10.1" is 10.1.0.0). The value, most significant first.
std::optional<uint32_t> parse_address(std::string_view text);

// First and last address of "<address>/<prefix>" (prefix 0 to 32), dotted.
struct AddressRange {
  std::string first;
  std::string last;
  bool operator==(const AddressRange&) const = default;
};
std::optional<AddressRange> parse_block(std::string_view text);

struct AccessControlError {
  enum class Kind { InvalidIp, InvalidDescription };
  Kind kind;

  std::string to_string() const;
  bool operator==(const AccessControlError&) const = default;
};

// An address or a block as above, its address written with all four groups; anything
// else would reach the switch as an entry without a range.
std::expected<void, AccessControlError> check_ip(std::string_view ip);

// Free text, without control characters.
std::expected<void, AccessControlError> check_description(std::string_view description);

// The lines of entry `number`. An enabled entry gives "access management" and its
// range line ("conf t" and "end" alone when the address is unusable); a disabled entry,
// or a staged deletion, takes the entry off the switch.
IcliLines entry_lines(int32_t number, const AccessControlConfig& entry);

// Access management off: the table holds no entry.
IcliLines no_entries_lines();

// The table's ICLI builder: every staged entry (boot false) or every applied entry
// (boot true). An empty table turns access management off, at boot and at every apply;
// so does an apply whose deletions leave no entry behind.
IcliLines apply_icli(storage::ConfigDb& db, bool boot);

}  // namespace quarvel::access_control
