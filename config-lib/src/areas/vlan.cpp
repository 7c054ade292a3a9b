/*
 * Turns stored VLAN rows into switch command lines and checks port letters and addresses before
 * they are staged or applied. Rows load into a table sorted by VLAN number, one entry holding a
 * staged and an applied row; binary searches and grouping depend on that order. An apply run
 * builds two indexes over the table, one of port letters and one of IPv4 networks, then appends
 * one block per row to be applied. The indexes point into the table, so it must outlive them
 * unchanged. At boot applied rows drive the output, otherwise staged ones do.
 */
#include "areas/vlan.hpp"

#include <algorithm>
#include <cstdio>

#include "areas/area_support.hpp"
#include "areas/ipv4.hpp"
#include "areas/ipv6.hpp"
#include "areas/port.hpp"
#include "batch/line_guard.hpp"
#include "db/config_db.hpp"
#include "logging/switch_log.hpp"
#include "tables/config_traits.hpp"
#include "text/text.hpp"
#include "text/values.hpp"

namespace quarvel::vlan {

namespace {

// UTF-8 characters in `s` (continuation bytes do not start one).
size_t character_count(std::string_view s) {
  size_t n = 0;
  // The comparison adds 0 or 1 per byte. "é" is the two bytes C3 A9: C3 counts, A9 masked with C0
  // gives 80 and does not, so the result is 1.
  for (const unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

const VlanConfig* lookup_row(const VlanEntry& entry, bool boot) {
  // At boot the switch is brought to the applied rows, so only they count.
  if (boot) return entry.applied ? &*entry.applied : nullptr;
  // Falls back to the applied row, unlike for_apply. VLANs with nothing staged get no block in
  // this run, but their ports and addresses still limit the VLANs that do.
  return entry.current();
}

// How many VLANs hold each port as U or T, counted once per builder run.
class LetterIndex {
 public:
  LetterIndex(const VlanTable& table, bool boot) : table_(table), boot_(boot) {
    for (const auto& entry : table) {
      const VlanConfig* row = lookup_row(entry, boot);
      if (row == nullptr) continue;
      const auto& tags = row->port_tags;
      // Rows may differ in length, so both count lists grow together to the longest one seen, new
      // slots starting at zero. Their equal size lets elsewhere() use one range check for either
      // letter.
      if (tags.size() > untagged_.size()) {
        untagged_.resize(tags.size());
        tagged_.resize(tags.size());
      }
      for (size_t i = 0; i < tags.size(); ++i) {
        untagged_[i] += tags[i] == 'U';
        tagged_[i] += tags[i] == 'T';
      }
    }
  }

  // True when a VLAN other than `vlan` holds port `port` with `letter`.
  bool elsewhere(uint32_t port, char letter, int32_t vlan) const {
    const auto& counts = letter == 'U' ? untagged_ : tagged_;
    if (port == 0 || port > counts.size()) return false;
    // The count includes `vlan` itself, so its own share is taken off below. With port 3 as U in
    // VLANs 1 and 10 the count is 2; asked for VLAN 10 it drops to 1, so the answer is true. With
    // U in VLAN 10 alone it drops to 0 and the answer is false. The own row is found by binary
    // search, which needs the table sorted by VLAN.
    int others = counts[port - 1];
    const auto own = std::ranges::lower_bound(table_, vlan, {}, &VlanEntry::vlan);
    if (own != table_.end() && own->vlan == vlan) {
      const VlanConfig* row = lookup_row(*own, boot_);
      if (row != nullptr && port_letter(*row, port) == letter) --others;
    }
    return others > 0;
  }

 private:
  const VlanTable& table_;
  bool boot_;
  std::vector<int> untagged_;
  std::vector<int> tagged_;
};

// Adds each text as a line of its own.
template <class... Line>
void append(IcliLines& lines, const Line&... more) {
  (lines.push_back(more), ...);
}

// Each port's interface line, named once per builder run.
class InterfaceLines {
 public:
  explicit InterfaceLines(const port::InterfaceNames& names) : names_(names) {}

  // `port` must be at least 1, as slot port - 1 is used. The returned reference points into the
  // vector, so a later call with a higher port may move the strings and leave it dangling; use it
  // before asking for another port.
  const std::string& operator()(uint32_t port) const {
    if (port > lines_.size()) lines_.resize(port);
    auto& line = lines_[port - 1];
    if (!line) line = names_(static_cast<int32_t>(port));
    return *line;
  }

 private:
  const port::InterfaceNames& names_;
  // Mutable because append_block reaches this cache through a const BlockContext, and filling it
  // does not change what a caller sees.
  mutable std::vector<std::optional<std::string>> lines_;
};

void log_refusal(int32_t vlan, const VlanConflictError& refusal) {
  const auto logged = logging::log_event(logging::log_file_path(),
                                         "APPLY VLAN " + std::to_string(vlan), refusal.to_string());
  // A refusal that cannot be logged goes to stdout instead and the build carries on, since one
  // lost log entry must not stop the other VLANs. The flush pushes the text out even when stdout
  // is buffered.
  if (!logged) {
    std::printf("Failed to log event: %s log error: %s\n", refusal.to_string().c_str(),
                logged.error().to_string().c_str());
    std::fflush(stdout);
  }
}

}  // namespace

VlanConfig new_config(int32_t vlan, int32_t port_count) {
  VlanConfig c;
  c.conf_mark_no = vlan;
  c.enable = true;
  c.enable_querier = false;
  c.ipv4_enable = false;
  c.ipv6_enable = false;
  // A zero or negative count gives an empty letter list rather than wrapping to a huge size. With
  // 4 ports, VLAN 1 gets four U letters and VLAN 5 four E letters.
  const size_t ports = port_count > 0 ? static_cast<size_t>(port_count) : 0;
  if (vlan == 1) {
    c.port_tags.assign(ports, 'U');
    c.description = "MANAGEMENT";
    // The marker also keeps append_block out of its IPv4 and IPv6 steps. Without it, the IPv4 flag
    // being off would produce "no interface vlan 1" and take away the management interface.
    c.ipv4_address = std::string(kSystem);
    c.ipv4_netmask = std::string(kSystem);
    c.ipv6_address = std::string(kSystem);
  } else {
    c.port_tags.assign(ports, 'E');
  }
  return c;
}

const VlanConfig* VlanEntry::current() const {
  if (staged) return &*staged;
  return applied ? &*applied : nullptr;
}

const VlanConfig* VlanEntry::for_apply(bool boot) const {
  if (boot) return applied ? &*applied : nullptr;
  return staged ? &*staged : nullptr;
}

uint32_t management_vlan_id(const VlanTable& table, bool staged) {
  for (const auto& entry : table) {
    const VlanConfig* row = staged ? entry.current() : (entry.applied ? &*entry.applied : nullptr);
    // A staged deletion is passed over without looking at the applied row behind it. If VLAN 1
    // holds the marker but is staged for deletion and VLAN 20 is staged with the marker, the
    // staged view gives 20 while the applied view still gives 1.
    if (row != nullptr && row->marked_delete == 0 && row->ipv4_address == kSystem) {
      return static_cast<uint32_t>(entry.vlan);
    }
  }
  return 1;
}

std::optional<char> port_letter(const VlanConfig& row, uint32_t port) {
  if (port == 0 || port > row.port_tags.size()) return std::nullopt;
  return row.port_tags[port - 1];
}

bool letter_elsewhere(const VlanTable& table, uint32_t port, int32_t vlan, char letter) {
  for (const auto& entry : table) {
    if (entry.vlan == vlan) continue;
    const VlanConfig* row = entry.current();
    // A port beyond the row's list yields an empty optional, which never equals a letter, so short
    // rows simply do not match.
    if (row != nullptr && port_letter(*row, port) == letter) return true;
  }
  return false;
}

// The switch has no default, so a compiler can warn about an unhandled kind. The last kind leaves
// the switch for the final return, and a new kind without a case would print that same text.
std::string VlanPortTagError::to_string() const {
  switch (kind) {
    case Kind::PortZero:
      return "Port number must greater than 0";
    case Kind::PortBeyondCount:
      return "Port number must smaller than the number of ports";
    case Kind::InvalidTag:
      return "Requested tag must be either <E,U,T,D,Q>";
    case Kind::AlreadyQinQ:
      return "Port already QinQ in VLAN " + std::to_string(vlan);
    case Kind::AlreadyUntagged:
      return "Port already UnTagged in VLAN " + std::to_string(vlan);
    case Kind::AlreadyDoubleTagged:
      break;
  }
  return "Port already Double Tagged in VLAN " + std::to_string(vlan);
}

std::expected<void, VlanPortTagError> check_port_tag(const VlanTable& table, int32_t port_count,
                                                     uint32_t port, std::string_view tag,
                                                     int32_t vlan) {
  using Kind = VlanPortTagError::Kind;
  const std::string_view letter = text::trim(tag);
  // Exactly one character also guarantees at least one byte, which front() below needs. As this
  // comes first, "UU" on port 0 is reported as an invalid tag, not as a bad port.
  if (character_count(letter) != 1) return std::unexpected(VlanPortTagError{Kind::InvalidTag});
  // Widening to 64 bits keeps the comparison signed. Compared as unsigned, a count of -1 would
  // become the largest value and let nearly any port through.
  if (static_cast<int64_t>(port) > port_count) {
    return std::unexpected(VlanPortTagError{Kind::PortBeyondCount});
  }
  if (port == 0) return std::unexpected(VlanPortTagError{Kind::PortZero});
  const char c = letter.front();
  // The size test catches a single character of several bytes, such as "é", which passed the
  // character count. It runs after the port checks, so such a tag on a bad port reports the port.
  if (letter.size() != 1 || std::string_view("EUTDQ").find(c) == std::string_view::npos) {
    return std::unexpected(VlanPortTagError{Kind::InvalidTag});
  }
  // Tagged membership may be shared between VLANs and E is no membership, so neither can collide.
  // U, D and Q each claim the port and go on to the search.
  if (c == 'T' || c == 'E') return {};
  for (const auto& entry : table) {
    // The VLAN's own row is skipped so that setting a port to the letter it already has passes.
    // Only the staged slot is read, so callers wanting applied VLANs considered must run the table
    // through rows_in_force first.
    if (entry.vlan == vlan || !entry.staged) continue;
    switch (port_letter(*entry.staged, port).value_or('E')) {
      case 'D':
        return std::unexpected(VlanPortTagError{Kind::AlreadyDoubleTagged, entry.vlan});
      case 'U':
        return std::unexpected(VlanPortTagError{Kind::AlreadyUntagged, entry.vlan});
      case 'Q':
        return std::unexpected(VlanPortTagError{Kind::AlreadyQinQ, entry.vlan});
      default:
        break;
    }
  }
  return {};
}

bool has_own_address(const VlanConfig& row) {
  return row.marked_delete == 0 && row.enable && row.ipv4_enable &&
         ipv4::is_address(row.ipv4_address) && ipv4::is_netmask(row.ipv4_netmask);
}

std::string VlanConflictError::to_string() const {
  switch (kind) {
    case Kind::DbIssue:
      return "Vlan won't be applied due to db issue, please try updating previous value again";
    case Kind::VlanConflict:
      return "Config can't apply ip/mask, due to conflict with vlan " + std::to_string(vlan) +
             " please update mask or ip for either vlan before apply, issue: " + issue;
    case Kind::SystemConflict:
      break;
  }
  return "Config can't apply ip/mask, due to conflict with system ip/mask settings, please update "
         "the system ip/mask or this vlan ip/mask before apply, issue: " +
         issue;
}

namespace {

// The VLANs with an interface of their own, by network address, read once per builder
// run: checking every VLAN's address against the others stays linear.
class AddressIndex {
 public:
  AddressIndex(const VlanTable& table, bool boot) {
    for (const auto& entry : table) {
      const VlanConfig* row = lookup_row(entry, boot);
      if (row == nullptr || !has_own_address(*row)) continue;
      const auto network = helpers::network_of(row->ipv4_address, row->ipv4_netmask);
      if (!network) continue;  // has_own_address has parsed both already
      // Two entries are enough: at most one of them can be the VLAN being checked, so the other,
      // if there is one, serves as the opponent for an address that does not parse.
      if (first_.size() < 2) first_.push_back({*network, entry.vlan, row});
      by_network_.push_back({*network, entry.vlan, row});
    }
    // Sorting by network and then VLAN lets clash() binary search on the network alone and meet
    // the lowest VLAN number first within it.
    std::ranges::sort(by_network_, {},
                      [](const Interface& i) { return std::pair(i.network, i.vlan); });
  }

  // The first VLAN but `vlan`, lowest number first, whose interface `row`'s address
  // clashes with, and why.
  std::optional<VlanConflictError> clash(const VlanConfig& row, int32_t vlan) const {
    const Interface* other = nullptr;
    if (const auto network = helpers::network_of(row.ipv4_address, row.ipv4_netmask)) {
      auto it = std::ranges::lower_bound(by_network_, *network, {}, &Interface::network);
      for (; it != by_network_.end() && it->network == *network; ++it) {
        if (it->vlan != vlan) {
          other = &*it;
          break;
        }
      }
    } else {
      // An address that does not parse fails against any other interface.
      for (const auto& i : first_) {
        if (i.vlan != vlan) {
          other = &i;
          break;
        }
      }
    }
    if (other == nullptr) return std::nullopt;
    const auto overlap = helpers::networks_overlap(
        row.ipv4_address, row.ipv4_netmask, other->row->ipv4_address, other->row->ipv4_netmask);
    // A value here means the pair may coexist; only the error case is a clash, and its text
    // becomes the issue shown to the user.
    if (overlap) return std::nullopt;
    return VlanConflictError{VlanConflictError::Kind::VlanConflict, overlap.error().to_string(),
                             other->vlan};
  }

 private:
  struct Interface {
    uint32_t network;
    int32_t vlan;
    const VlanConfig* row;
  };
  std::vector<Interface> first_;  // the first two in table order
  std::vector<Interface> by_network_;
};

std::expected<void, VlanConflictError> conflicts_with(const VlanConfig& row, int32_t vlan,
                                                      const AddressIndex& interfaces,
                                                      const std::optional<IPv4Config>& system) {
  // Other VLANs are tested before the system address, so when both clash the VLAN conflict is the
  // one reported. With no system row, passing the VLAN test is enough.
  if (auto clash = interfaces.clash(row, vlan)) return std::unexpected(std::move(*clash));
  if (!system) return {};
  const auto overlap = helpers::networks_overlap(row.ipv4_address, row.ipv4_netmask,
                                                 system->address, system->netmask);
  if (!overlap) {
    return std::unexpected(
        VlanConflictError{VlanConflictError::Kind::SystemConflict, overlap.error().to_string()});
  }
  return {};
}

}  // namespace

std::expected<void, VlanConflictError> ip_conflicts(const VlanConfig& row, int32_t vlan,
                                                    const VlanTable& others_from,
                                                    const std::optional<IPv4Config>& system,
                                                    bool boot) {
  // Builds an index for this single check. Runs over many rows call conflicts_with directly and
  // share one index instead.
  return conflicts_with(row, vlan, AddressIndex(others_from, boot), system);
}

std::string VlanInputError::to_string() const {
  switch (kind) {
    case Kind::InvalidIpv4Address:
      return ipv4::Ipv4InputError{ipv4::Ipv4InputError::Kind::InvalidAddress}.to_string();
    case Kind::InvalidIpv4Netmask:
      return ipv4::Ipv4InputError{ipv4::Ipv4InputError::Kind::InvalidNetmask}.to_string();
    case Kind::InvalidIpv6Address:
      break;
  }
  return ipv6::Ipv6InputError{ipv6::Ipv6InputError::Kind::InvalidAddress}.to_string();
}

std::expected<void, VlanInputError> check_config(const VlanConfig& config) {
  using Kind = VlanInputError::Kind;
  // A field is fine when it is the "SYSTEM" marker, valid, or empty while unused.
  const auto fine = [](const std::string& value, bool used, bool (*valid)(std::string_view)) {
    // A non-empty value must be valid even while its interface is off: with IPv4 disabled ""
    // passes but "abc" is refused, so switching the interface on later cannot expose a bad stored
    // address.
    return value == kSystem || valid(value) || (!used && value.empty());
  };
  if (!fine(config.ipv4_address, config.ipv4_enable, ipv4::is_address)) {
    return std::unexpected(VlanInputError{Kind::InvalidIpv4Address});
  }
  if (!fine(config.ipv4_netmask, config.ipv4_enable, ipv4::is_netmask)) {
    return std::unexpected(VlanInputError{Kind::InvalidIpv4Netmask});
  }
  if (!fine(config.ipv6_address, config.ipv6_enable, ipv6::is_cidr_address)) {
    return std::unexpected(VlanInputError{Kind::InvalidIpv6Address});
  }
  return {};
}

namespace {

// The rows of one builder run, read once for every VLAN block.
struct BlockContext {
  const std::optional<IPv4Config>& system;
  InterfaceLines interfaces;
  const LetterIndex& letters;
  const AddressIndex& addresses;
};

// Appends the VLAN's block to `lines`; `addressed` tells whether the block gives the VLAN
// an IPv4 interface of its own.
void append_block(IcliLines& lines, const VlanConfig& row, const BlockContext& at,
                  bool* addressed = nullptr) {
  const int32_t vlan = row.conf_mark_no;
  const std::string n = std::to_string(vlan);
  constexpr std::string_view kRemove = "switchport hybrid allowed vlan remove ";
  // `lines` may already hold other VLANs' blocks; this marks where the current one starts, for the
  // line guard at the end.
  const std::size_t first = lines.size();
  if (row.marked_delete == 1) {
    append(lines, "conf t");
    lines.push_back("no vlan ", n);
    append(lines, "end");
    // Ports that used the deleted VLAN as native return to VLAN 1, while tagged ports only drop it
    // from their allowed list. E ports need no lines.
    for (uint32_t p = 1; p <= row.port_tags.size(); ++p) {
      const char c = row.port_tags[p - 1];
      if (c == 'D' || c == 'Q' || c == 'U') {
        append(lines, "conf t", at.interfaces(p), "switchport hybrid native vlan 1", "end");
      } else if (c == 'T') {
        append(lines, "conf t", at.interfaces(p));
        lines.push_back(kRemove, n);
        append(lines, "end");
      }
    }
    return;
  }
  if (!row.enable) {
    append(lines, "conf t");
    lines.push_back("no vlan ", n);
    append(lines, "end");
    return;
  }
  append(lines, "conf t");
  lines.push_back("vlan ", n);
  append(lines, "end");

  if (row.ipv4_address != kSystem) {
    if (row.ipv4_enable) {
      // A refused address costs only the IPv4 lines; the VLAN, its IPv6 address and its ports are
      // still sent. `addressed` then stays untouched, which tells apply_icli that the old
      // interface was not configured anew.
      const auto checked = conflicts_with(row, vlan, at.addresses, at.system);
      if (checked) {
        append(lines, "conf t");
        lines.push_back("int vlan ", n);
        lines.push_back("ip address ", row.ipv4_address, ' ', row.ipv4_netmask);
        append(lines, "end");
        if (addressed != nullptr) *addressed = true;
      } else {
        log_refusal(vlan, checked.error());
      }
    } else {
      append(lines, "conf t");
      lines.push_back("no interface vlan ", n);
      append(lines, "end");
    }
  }

  // This has to follow the IPv4 step: with IPv4 off that step may send "no interface vlan", which
  // would wipe an IPv6 address set earlier. For the same reason an address is cleared here only
  // when IPv4 is on, as entering "int vlan" would otherwise bring up an interface that is meant to
  // be off.
  if (row.ipv6_address != kSystem) {
    if (row.ipv6_enable) {
      append(lines, "conf t");
      lines.push_back("int vlan ", n);
      lines.push_back("ipv6 address ", row.ipv6_address);
      append(lines, "end");
    } else if (row.ipv4_enable) {
      append(lines, "conf t");
      lines.push_back("int vlan ", n);
      append(lines, "no ipv6 address", "end");
    }
  }

  for (uint32_t p = 1; p <= row.port_tags.size(); ++p) {
    const char c = row.port_tags[p - 1];
    const std::string& interface = at.interfaces(p);
    if (c == 'E') {
      append(lines, "conf t", interface);
      lines.push_back(kRemove, n);
      append(lines, "end");
      continue;
    }
    std::string_view port_type = "switchport hybrid port-type c-port";
    std::string_view frame_type;
    bool tagged = false;
    if (c == 'D' || c == 'Q') {
      port_type = "switchport hybrid port-type unaware";
      frame_type = "switchport hybrid acceptable-frame-type all";
    } else if (c == 'U') {
      // A port's frame type must suit all its VLANs, as each block sets it again. With port 3 as U
      // in VLAN 1 and T in VLAN 20, both blocks send "all", so their order does not matter. Held
      // only as U it accepts untagged frames, held only as T tagged ones.
      frame_type = at.letters.elsewhere(p, 'T', vlan)
                       ? "switchport hybrid acceptable-frame-type all"
                       : "switchport hybrid acceptable-frame-type untagged";
    } else {
      // Egress tagging of all frames is chosen only when no other VLAN has the port untagged;
      // otherwise that VLAN's frames would leave with a tag. Any letter not handled above is
      // treated as T here.
      tagged = !at.letters.elsewhere(p, 'U', vlan);
      frame_type = tagged ? "switchport hybrid acceptable-frame-type tagged"
                          : "switchport hybrid acceptable-frame-type all";
    }
    append(lines, "conf t", interface,
           tagged ? "switchport hybrid egress-tag all" : "no switchport hybrid egress-tag",
           port_type, frame_type);
    // A tagged port keeps its native VLAN, since that setting belongs to the VLAN holding it as U,
    // D or Q.
    if (c == 'D' || c == 'Q' || c == 'U') lines.push_back("switchport hybrid native vlan ", n);
    lines.push_back("switchport hybrid allowed vlan add ", n);
    append(lines, "switchport mode hybrid", "end");
  }
  line_guard::drop_unsafe_lines(lines, "APPLY VLAN " + n, first);
}

}  // namespace

IcliLines vlan_block(const VlanConfig& row, const VlanTable& table,
                     const std::optional<IPv4Config>& system, bool boot,
                     const port::InterfaceNames& names) {
  const LetterIndex letters(table, boot);
  const AddressIndex addresses(table, boot);
  IcliLines lines;
  append_block(lines, row, BlockContext{system, InterfaceLines(names), letters, addresses});
  return lines;
}

// ---- On the database -------------------------------------------------------------

namespace {

using Ipv4Table = SingleRowConfig<IPv4Config>;

// The switch's own IPv4 row that an apply brings the switch to.
std::optional<IPv4Config> system_row(storage::ConfigDb& db, bool boot) {
  std::optional<IPv4Config> row;
  // Outside boot a staged system row wins, so VLAN addresses are checked against the system
  // address that is about to take effect rather than the one being replaced.
  if (!boot) row = Ipv4Table::load_staged_or_applied(db, true);
  if (!row) row = Ipv4Table::load_staged_or_applied(db, false);
  return row;
}

VlanTable table_or_abort(storage::ConfigDb& db) {
  auto table = load_table(db);
  // Stops the task instead of going on with an empty table, in which no port would be taken and
  // every letter would pass the check.
  if (!table) throw TaskAbort("Reading the VLAN table failed");
  return *std::move(table);
}

}  // namespace

VlanConfig new_config(int32_t vlan) {
  auto db = storage::open_config_db(false);
  const auto count = port::count_ports(db);
  if (!count) {
    throw TaskAbort("PortConfig not defined before generating VLANs: " + count.error().to_string());
  }
  return new_config(vlan, *count);
}

std::optional<VlanTable> load_table(storage::ConfigDb& db) {
  auto rows = config_traits::all_rows<VlanConfig>(db);
  if (!rows) return std::nullopt;
  // By VLAN, and oldest first within one, so the last row of each state is the newest.
  area_support::sort_rows(*rows, &VlanConfig::conf_mark_no);
  VlanTable table;
  for (auto& row : *rows) {
    // Sorting has put a VLAN's rows side by side, so a change of number starts a new entry. An old
    // applied, a newer applied and a staged row of VLAN 7 become one entry, the newer applied row
    // overwriting the older.
    if (table.empty() || table.back().vlan != row.conf_mark_no) {
      table.push_back(VlanEntry{row.conf_mark_no, std::nullopt, std::nullopt});
    }
    (row.applied_status == 0 ? table.back().staged : table.back().applied) = std::move(row);
  }
  return table;
}

uint32_t management_vlan_id(storage::ConfigDb& db, bool staged) {
  // A failed read counts as an empty table, so the answer is then VLAN 1. The two port lookups
  // below likewise answer false.
  return management_vlan_id(load_table(db).value_or(VlanTable{}), staged);
}

bool port_untagged_elsewhere(storage::ConfigDb& db, uint32_t port, int32_t vlan) {
  return letter_elsewhere(load_table(db).value_or(VlanTable{}), port, vlan, 'U');
}

bool port_tagged_elsewhere(storage::ConfigDb& db, uint32_t port, int32_t vlan) {
  return letter_elsewhere(load_table(db).value_or(VlanTable{}), port, vlan, 'T');
}

VlanTable rows_in_force(VlanTable table) {
  for (auto& entry : table) {
    // Filling comes before dropping. The other way round, a VLAN staged for deletion would get its
    // applied row back and its ports would still look taken.
    if (!entry.staged) entry.staged = entry.applied;
    if (entry.staged && entry.staged->marked_delete != 0) entry.staged.reset();
  }
  return table;
}

std::expected<void, VlanPortTagError> check_port_tag(storage::ConfigDb& db, uint32_t port,
                                                     std::string_view tag, int32_t vlan) {
  // A malformed tag is refused before anything is read.
  if (character_count(text::trim(tag)) != 1) {
    return std::unexpected(VlanPortTagError{VlanPortTagError::Kind::InvalidTag});
  }
  const int32_t count = port::port_count(db);
  return check_port_tag(rows_in_force(table_or_abort(db)), count, port, tag, vlan);
}

std::expected<void, VlanConflictError> check_ip_conflicts(storage::ConfigDb& db, int32_t vlan,
                                                          bool boot) {
  const auto table = load_table(db);
  const auto entry = table ? std::ranges::lower_bound(*table, vlan, {}, &VlanEntry::vlan)
                           : VlanTable::const_iterator{};
  // `!table` is tested first because the iterator is only a placeholder when the read failed and
  // must not be compared or read. A missing VLAN, or one with no row for this kind of apply, gives
  // the same error.
  if (!table || entry == table->end() || entry->vlan != vlan || entry->for_apply(boot) == nullptr) {
    return std::unexpected(VlanConflictError{VlanConflictError::Kind::DbIssue});
  }
  return ip_conflicts(*entry->for_apply(boot), vlan, *table, system_row(db, boot), boot);
}

IcliLines apply_icli(storage::ConfigDb& db, bool boot) {
  const VlanTable table = load_table(db).value_or(VlanTable{});
  const bool any =
      std::ranges::any_of(table, [&](const VlanEntry& e) { return e.for_apply(boot); });
  if (!any) return {};
  const auto system = system_row(db, boot);
  const auto names = port::interface_names(db);
  const LetterIndex letters(table, boot);
  const AddressIndex addresses(table, boot);
  const BlockContext at{system, InterfaceLines(names), letters, addresses};
  // The management VLAN moved: its old interface goes first, unless the old VLAN's own
  // block gives it an address (which a later removal would wipe out).
  const uint32_t management = management_vlan_id(table, !boot);
  // At boot both lookups read applied rows and agree, so no removal is written; only a staged
  // change can make them differ.
  const uint32_t old_management = management_vlan_id(table, false);
  IcliLines lines;
  if (const VlanConfig* row = table.front().current()) {
    // An estimate that spares reallocations: a U port takes nine lines, the rest of a block about
    // ten. Ten VLANs of 4 ports reserve 10 * (10 + 36) = 460. front() exists because `any` was
    // true.
    lines.reserve(table.size() * (10 + 9 * row->port_tags.size()));
  }
  std::size_t removal = 0;
  if (management != old_management) {
    append(lines, "conf t");
    lines.push_back("no interface vlan ", old_management);
    append(lines, "end");
    removal = lines.size();
  }
  for (const auto& entry : table) {
    const VlanConfig* row = entry.for_apply(boot);
    if (row == nullptr) continue;
    bool addressed = false;
    append_block(lines, *row, at, &addressed);
    // Whether the old VLAN gets an address is known only once its block has passed the conflict
    // check, so the removal is written first and taken back here. If management moves from VLAN 1
    // to 20 and VLAN 1 gains its own address, the three leading lines go. Zeroing `removal`
    // prevents a second erase from cutting into real blocks.
    if (addressed && removal != 0 && static_cast<uint32_t>(entry.vlan) == old_management) {
      lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(removal));
      removal = 0;
    }
  }
  return lines;
}

}  // namespace quarvel::vlan
