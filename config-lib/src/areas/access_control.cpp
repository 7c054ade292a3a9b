/*
 * Turns the management access list into switch commands and checks the addresses typed into it.
 * Input passes check_ip, which wants all four groups, while entry_lines reads stored rows with the
 * more lenient parse_address and parse_block. apply_icli picks the rows, joins their lines and
 * adds the command that switches access management off when no entry is left.
 */
#include "areas/access_control.hpp"

#include <algorithm>

#include "tables/config_traits.hpp"
#include "text/text.hpp"
#include "text/values.hpp"

namespace quarvel::access_control {

namespace {

std::string dotted(uint32_t value) {
  return std::to_string(value >> 24) + "." + std::to_string((value >> 16) & 0xff) + "." +
         std::to_string((value >> 8) & 0xff) + "." + std::to_string(value & 0xff);
}

// True for an empty text, so callers test for emptiness first. Signs and blanks fail.
bool all_digits(std::string_view text) {
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

AccessControlConfig new_config(int32_t number) {
  AccessControlConfig c;
  c.conf_mark_no = number;
  c.enable = true;
  return c;
}

std::optional<uint32_t> parse_address(std::string_view text) {
  uint32_t value = 0;
  int groups = 0;
  for (;;) {
    const auto dot = text.find('.');
    const std::string_view group = text.substr(0, dot);
    if (group.empty() || group.size() > 3 || !all_digits(group)) return std::nullopt;
    const auto number = helpers::parse_decimal<uint32_t>(group);
    if (!number || *number > 255) return std::nullopt;
    // Each group moves the earlier ones up by eight bits: "10.1" gives 10, then 10 * 256 + 1 =
    // 2561.
    value = (value << 8) | *number;
    ++groups;
    if (dot == std::string_view::npos) break;
    // A dot after the fourth group means a fifth group or a trailing dot; both are refused.
    if (groups == 4) return std::nullopt;
    text.remove_prefix(dot + 1);
  }
  // At least one group was read, so the shift is at most 24; "10.1" moves up by 16 bits to
  // 10.1.0.0.
  return groups == 4 ? value : value << (8 * (4 - groups));
}

std::optional<AddressRange> parse_block(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view prefix_text = text.substr(slash + 1);
  if (prefix_text.empty() || prefix_text.size() > 2 || !all_digits(prefix_text)) {
    return std::nullopt;
  }
  const auto address = parse_address(text.substr(0, slash));
  const auto prefix = helpers::parse_decimal<uint32_t>(prefix_text);
  if (!address || !prefix || *prefix > 32) return std::nullopt;
  const uint32_t mask = *prefix == 0 ? 0 : ~uint32_t{0} << (32 - *prefix);
  return AddressRange{dotted(*address & mask), dotted(*address | ~mask)};
}

std::string AccessControlError::to_string() const {
  switch (kind) {
    case Kind::InvalidIp:
      return "Enter an IPv4 address (example: 192.168.1.10) or an address block (example: "
             "192.168.1.0/24)";
    case Kind::InvalidDescription:
      return "Description must not hold a line break or other control character";
  }
  return {};
}

std::expected<void, AccessControlError> check_ip(std::string_view ip) {
  // Short forms ("10.1") are still read from stored rows, but new input is written whole.
  const bool whole = std::ranges::count(ip.substr(0, ip.find('/')), '.') == 3;
  if (whole && (parse_address(ip) || parse_block(ip))) return {};
  return std::unexpected(AccessControlError{AccessControlError::Kind::InvalidIp});
}

std::expected<void, AccessControlError> check_description(std::string_view description) {
  if (!text::has_control_char(description)) return {};
  return std::unexpected(AccessControlError{AccessControlError::Kind::InvalidDescription});
}

IcliLines entry_lines(int32_t number, const AccessControlConfig& entry) {
  const std::string key = std::to_string(number);
  // A deletion must revoke the range, not grant it once more.
  if (!entry.enable || entry.marked_delete == 1) {
    return {"conf t", "no access management " + key, "end"};
  }
  IcliLines lines{"conf t"};
  // A block fails here because "/" is no digit, so the two forms cannot be confused.
  if (parse_address(entry.ip)) {
    lines.emplace_back("access management");
    lines.push_back("access management " + key + " 1 " + entry.ip + " all");
  } else if (auto range = parse_block(entry.ip)) {
    lines.emplace_back("access management");
    lines.push_back("access management " + key + " 1 " + range->first + " to " + range->last +
                    " all");
  }
  lines.emplace_back("end");
  return lines;
}

IcliLines no_entries_lines() { return {"conf t", "no access management", "end"}; }

IcliLines apply_icli(storage::ConfigDb& db, bool boot) {
  using Table = MultiRowConfig<AccessControlConfig>;
  const auto applied = Table::applied_mark_nos(db);
  const auto keys = boot ? applied : Table::staged_mark_nos(db);
  if (keys.empty()) {
    // Nothing staged but entries applied: this table has no change to send.
    if (!boot && !applied.empty()) return {};
    return no_entries_lines();
  }
  IcliLines lines;
  bool entry_remains = false;
  for (int32_t key : keys) {
    // A row that vanished between the two reads (a concurrent commit or discard) is
    // passed over; the next apply sees the table as it is then.
    auto row = Table::load_staged_or_applied(db, !boot, key);
    if (!row) continue;
    // A disabled entry still counts as remaining; just a deletion does not.
    if (row->marked_delete != 1) entry_remains = true;
    auto entry = entry_lines(key, *row);
    lines.insert(lines.end(), entry.begin(), entry.end());
  }
  // Applied rows without a staged row stay in force. With 1 and 2 applied and only 1 staged for
  // deletion, 2 remains and access management stays on.
  if (!boot && !entry_remains) {
    entry_remains = std::any_of(applied.begin(), applied.end(), [&](int32_t key) {
      // binary_search needs `keys` in ascending order.
      return !std::binary_search(keys.begin(), keys.end(), key);
    });
  }
  if (!entry_remains) {
    auto off = no_entries_lines();
    lines.insert(lines.end(), off.begin(), off.end());
  }
  return lines;
}

}  // namespace quarvel::access_control
