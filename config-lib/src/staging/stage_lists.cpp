#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "areas/port.hpp"
#include "areas/vlan.hpp"
#include "document/conversions.hpp"
#include "logging/switch_log.hpp"
#include "staging/stage_support.hpp"
#include "text/unicode_case.hpp"

namespace quarvel::webconfig {

using bidir_data::join_commas;
using bidir_data::parse_i32;
using bidir_data::parse_i64;

StageError table_failure(std::string_view table, const sql::DbError& error) {
  (void)logging::log_event(logging::log_file_path(), "STAGING CHANGES", error.to_string());
  return StageError(StageError::Kind::DbFailure, std::string(table), error.to_string());
}

int32_t MarkAllocator::take(int32_t wanted) {
  while (std::ranges::binary_search(used_, wanted)) ++wanted;
  used_.insert(std::ranges::upper_bound(used_, wanted), wanted);
  return wanted;
}

std::string trim_white_space(std::string_view text) {
  return std::string(text::trim_unicode(text));
}

bool Plan::covers(std::string_view path) const {
  if (covered_count_ != changed.size() + retyped.size()) {
    covered_.clear();
    covered_.insert(changed.begin(), changed.end());
    covered_.insert(retyped.begin(), retyped.end());
    covered_count_ = changed.size() + retyped.size();
  }
  // The path itself, or an entry or member it lies under ("VLANs[3]" of "VLANs[3].Name").
  for (size_t end = 0; end <= path.size(); ++end) {
    if (end < path.size() && path[end] != '.' && path[end] != '[') continue;
    if (covered_.contains(std::string(path.substr(0, end)))) return true;
  }
  return false;
}

namespace {

std::string at(std::string_view list, size_t index) {
  return std::string(list) + "[" + std::to_string(index) + "]";
}

template <class R>
R deletion_of(R row) {
  row.marked_delete = 1;
  return row;
}

// The newest row of `mark` (staged, else applied) for a change of the entry; a staged
// deletion comes back to life, since a member of it changed.
template <class R>
std::expected<std::optional<R>, StageError> entry_to_change(storage::ConfigDb& db, int32_t mark) {
  auto current = current_entry<R>(db, mark);
  if (current && *current) (*current)->marked_delete = 0;
  return current;
}

// Stages the deletion of `mark` unless its newest row is one already.
template <class R>
StageResult stage_deletion(storage::ConfigDb& db, int32_t mark) {
  auto current = current_entry<R>(db, mark);
  if (!current) return std::unexpected(current.error());
  if (!*current || (*current)->marked_delete != 0) return {};
  return insert_staged(db, deletion_of(std::move(**current)));
}

// The changed members of entry `i` (paired with `base`): their paths go into the plan,
// and a write that puts them over the newest row of `mark`.
template <class R, class E>
void plan_entry_change(Plan& plan, std::span<const Member<E, R>> members, std::string_view list,
                       size_t i, const E& entry, const E& base, const R& scratch,
                       std::function<std::optional<int32_t>(storage::ConfigDb&)> mark_of) {
  auto changed = changed_members(members, entry, base, scratch);
  const std::string prefix = at(list, i) + ".";
  note_retyped(plan, members, changed, entry, base, prefix);
  if (changed.empty()) return;
  for (const auto* member : changed) plan.changed.push_back(prefix + std::string(member->name));
  plan.writes.push_back(
      [&entry, members, prefix, changed = std::move(changed), mark_of = std::move(mark_of)](
          storage::ConfigDb& db, stage_gate::ReferenceBatch& later) -> StageResult {
        const auto mark = mark_of(db);
        if (!mark) return {};
        auto current = entry_to_change<R>(db, *mark);
        if (!current) return std::unexpected(current.error());
        if (!*current) return {};
        R row = **current;
        for (const auto* member : changed) member->stage(entry, row);
        if (row == **current) return {};
        return insert_staged(db, std::move(row), member_path_of(members, prefix), &later);
      });
}

// A posted entry with no base entry: a whole new row at `mark`.
template <class R, class E>
StageResult insert_new_entry(storage::ConfigDb& db, stage_gate::ReferenceBatch& later,
                             std::span<const Member<E, R>> members, const E& entry, R row,
                             const std::string& path) {
  bidir_data::stage_members(members, entry, row);
  row.marked_delete = 0;
  return insert_staged(db, std::move(row), member_path_of(members, path + "."), &later);
}

// How a posted list lines up with its base list: pairs of a posted and a base entry
// (equal, or changed), posted entries that are new, base entries left out.
struct ListAlignment {
  std::vector<std::pair<size_t, size_t>> pairs;  // (posted, base), in list order
  std::vector<size_t> added;
  std::vector<size_t> removed;
};

// The cells of the common-subsequence table of the entries between the common head and
// tail; a larger middle pairs in order as one stretch.
constexpr size_t kAlignCells = size_t{1} << 20;

// Aligns two lists as sequences: entries that `equal` says are alike pair with each
// other along a longest common subsequence; between two such pairs the other posted and
// base entries pair in order, and the rest of the longer side is added or removed.
ListAlignment align_lists(size_t posted, size_t based,
                          const std::function<bool(size_t, size_t)>& equal) {
  size_t head = 0;
  while (head < posted && head < based && equal(head, head)) ++head;
  size_t tail = 0;
  while (tail < posted - head && tail < based - head &&
         equal(posted - 1 - tail, based - 1 - tail)) {
    ++tail;
  }
  // The entries alike, in order; their list ends with the two ends as a guard.
  std::vector<std::pair<size_t, size_t>> alike;
  for (size_t i = 0; i < head; ++i) alike.emplace_back(i, i);
  const size_t rows = posted - head - tail;
  const size_t columns = based - head - tail;
  if (rows > 0 && columns > 0 && (rows + 1) * (columns + 1) <= kAlignCells) {
    // length[i][j]: the longest common subsequence of the middles from i and j on.
    std::vector<uint32_t> length((rows + 1) * (columns + 1), 0);
    const auto at = [columns](size_t i, size_t j) { return i * (columns + 1) + j; };
    for (size_t i = rows; i-- > 0;) {
      for (size_t j = columns; j-- > 0;) {
        length[at(i, j)] = equal(head + i, head + j)
                               ? length[at(i + 1, j + 1)] + 1
                               : std::max(length[at(i + 1, j)], length[at(i, j + 1)]);
      }
    }
    for (size_t i = 0, j = 0; i < rows && j < columns;) {
      if (equal(head + i, head + j)) {
        alike.emplace_back(head + i, head + j);
        ++i;
        ++j;
      } else if (length[at(i + 1, j)] >= length[at(i, j + 1)]) {
        ++i;
      } else {
        ++j;
      }
    }
  }
  for (size_t k = tail; k > 0; --k) alike.emplace_back(posted - k, based - k);
  alike.emplace_back(posted, based);

  ListAlignment aligned;
  size_t next_posted = 0;
  size_t next_based = 0;
  for (const auto& [i, j] : alike) {
    // The stretch before this pair: in order, then what is left over.
    while (next_posted < i && next_based < j)
      aligned.pairs.emplace_back(next_posted++, next_based++);
    while (next_posted < i) aligned.added.push_back(next_posted++);
    while (next_based < j) aligned.removed.push_back(next_based++);
    if (i < posted) aligned.pairs.emplace_back(i, j);
    next_posted = i + 1;
    next_based = j + 1;
  }
  return aligned;
}

// A list whose entries have no key of their own: the posted list is aligned with the
// base list, entries alike after their members' conversions pair, and each pair is
// staged member by member over the newest row of the base entry's key (the base row at
// its place). Base entries left out are deleted; new entries become rows at keys that no
// row uses, from their place in the list plus one on.
template <class R, class E>
void plan_by_alignment(Plan& plan, std::span<const Member<E, R>> members, std::string_view list,
                       const std::vector<E>& posted, const std::vector<E>& based, bool newest) {
  const auto staged_rows = [members](const std::vector<E>& entries) {
    std::vector<R> rows(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
      bidir_data::stage_members(members, entries[i], rows[i]);
    return rows;
  };
  const std::vector<R> posted_rows = staged_rows(posted);
  const std::vector<R> based_rows = staged_rows(based);
  ListAlignment aligned = align_lists(posted.size(), based.size(), [&](size_t i, size_t j) {
    return posted_rows[i] == based_rows[j];
  });

  const auto mark_at = [newest](size_t j) {
    return [newest, j](storage::ConfigDb& db) -> std::optional<int32_t> {
      auto rows = base_rows<R>(db, newest);
      if (!rows || j >= rows->size()) return std::nullopt;
      return (*rows)[j].conf_mark_no;
    };
  };
  for (const auto& [i, j] : aligned.pairs) {
    plan_entry_change(plan, members, list, i, posted[i], based[j], R{}, mark_at(j));
  }
  if (aligned.added.empty() && aligned.removed.empty()) return;
  for (const size_t i : aligned.added) plan.changed.push_back(at(list, i));
  plan.writes.push_back([&posted, members, list, newest, added = std::move(aligned.added),
                         removed = std::move(aligned.removed)](
                            storage::ConfigDb& db,
                            stage_gate::ReferenceBatch& later) -> StageResult {
    auto rows = base_rows<R>(db, newest);
    if (!rows) return std::unexpected(rows.error());
    for (const size_t j : removed) {
      if (j >= rows->size()) continue;
      if (auto r = stage_deletion<R>(db, (*rows)[j].conf_mark_no); !r) return r;
    }
    auto used = used_marks<R>(db);
    if (!used) return std::unexpected(used.error());
    MarkAllocator marks(std::move(*used));
    for (const size_t i : added) {
      R row;
      // Numbered from 1 like the command line's entries, which cannot name an entry 0.
      row.conf_mark_no = marks.take(static_cast<int32_t>(i) + 1);
      if (auto r = insert_new_entry(db, later, members, posted[i], std::move(row), at(list, i)); !r)
        return r;
    }
    return {};
  });
}

// The VLAN list with the first entry's addresses as the management VLAN's marker.
std::vector<VlanJson> with_management_marker(std::vector<VlanJson> entries) {
  if (!entries.empty()) {
    entries.front().ipv4_address = vlan::kSystem;
    entries.front().ipv4_netmask = vlan::kSystem;
    entries.front().ipv6_address = vlan::kSystem;
  }
  return entries;
}

template <class R>
StageResult restage_newest(storage::ConfigDb& db) {
  auto current = current_row<R>(db);
  if (!current) return std::unexpected(current.error());
  if (!*current) return {};
  return insert_staged(db, std::move(**current));
}

// An MSTI per-port list with item `index` replaced; a shorter list is filled up with
// `filler`.
std::string with_item(std::string_view list, size_t index, const std::string& value,
                      std::string_view filler) {
  std::vector<std::string> items;
  if (!list.empty()) {
    for (std::string_view piece : area_support::split(list, ',')) items.emplace_back(piece);
  }
  while (items.size() <= index) items.emplace_back(filler);
  items[index] = value;
  return join_commas(items);
}

}  // namespace

void plan_ports(Plan& plan, const ConfigDataJson& post, const ConfigDataJson& base) {
  for (size_t i = 0; i < post.ports.size(); ++i) {
    const PortJson& entry = post.ports[i];
    auto paired = std::ranges::find(base.ports, entry.number, &PortJson::number);
    // A port the switch does not have is refused by the check.
    if (paired == base.ports.end()) continue;
    const auto mark = static_cast<int32_t>(entry.number);
    plan_entry_change<PortConfig, PortJson>(
        plan, bidir_data::entry_members<PortJson, PortConfig>(), "Ports", i, entry, *paired,
        PortConfig{.conf_mark_no = mark},
        [mark](storage::ConfigDb&) -> std::optional<int32_t> { return mark; });
  }
}

void plan_access_controls(Plan& plan, const ConfigDataJson& post, const ConfigDataJson& base) {
  const bool newest = plan.newest;
  std::vector<std::string> keys;
  for (const auto& entry : post.access_controls) keys.push_back(trim_white_space(entry.ip));
  std::vector<size_t> added;
  for (size_t i = 0; i < post.access_controls.size(); ++i) {
    auto paired = std::ranges::find(base.access_controls, keys[i], &AccessControlJson::ip);
    if (paired == base.access_controls.end()) {
      plan.changed.push_back(at("AccessControls", i));
      added.push_back(i);
      continue;
    }
    plan_entry_change<AccessControlConfig, AccessControlJson>(
        plan, bidir_data::entry_members<AccessControlJson, AccessControlConfig>(), "AccessControls",
        i, post.access_controls[i], *paired, AccessControlConfig{},
        [newest, ip = keys[i]](storage::ConfigDb& db) -> std::optional<int32_t> {
          // The live entry with that address among the base's rows.
          auto rows = base_rows<AccessControlConfig>(db, newest);
          if (!rows) return std::nullopt;
          auto found = std::ranges::find(*rows, ip, &AccessControlConfig::ip);
          if (found == rows->end()) return std::nullopt;
          return found->conf_mark_no;
        });
  }
  std::vector<std::string> gone;
  for (const auto& entry : base.access_controls) {
    if (std::ranges::find(keys, entry.ip) == keys.end()) gone.push_back(entry.ip);
  }
  if (added.empty() && gone.empty()) return;
  plan.writes.push_back(
      [&post, newest, added = std::move(added), gone = std::move(gone), keys = std::move(keys)](
          storage::ConfigDb& db, stage_gate::ReferenceBatch& later) -> StageResult {
        auto rows = base_rows<AccessControlConfig>(db, newest);
        if (!rows) return std::unexpected(rows.error());
        for (const auto& row : *rows) {
          if (std::ranges::find(gone, row.ip) == gone.end()) continue;
          if (auto r = stage_deletion<AccessControlConfig>(db, row.conf_mark_no); !r) return r;
        }
        auto used = used_marks<AccessControlConfig>(db);
        if (!used) return std::unexpected(used.error());
        const int32_t next = used->empty() ? 1 : std::max(0, used->back()) + 1;
        MarkAllocator marks(std::move(*used));
        for (const size_t i : added) {
          AccessControlConfig row{.conf_mark_no = marks.take(next), .ip = keys[i]};
          if (auto r = insert_new_entry<AccessControlConfig, AccessControlJson>(
                  db, later, bidir_data::entry_members<AccessControlJson, AccessControlConfig>(),
                  post.access_controls[i], std::move(row), at("AccessControls", i));
              !r)
            return r;
        }
        return {};
      });
}

void plan_ping_watchdogs(Plan& plan, const ConfigDataJson& post, const ConfigDataJson& base) {
  plan_by_alignment<PingWatchdogConfig, PingWatchdogJson>(
      plan, bidir_data::entry_members<PingWatchdogJson, PingWatchdogConfig>(), "PingWatchdogs",
      post.ping_watchdogs, base.ping_watchdogs, plan.newest);
}

void plan_port_bounces(Plan& plan, const ConfigDataJson& post, const ConfigDataJson& base) {
  plan_by_alignment<PortBounceConfig, PortBounceJson>(
      plan, bidir_data::entry_members<PortBounceJson, PortBounceConfig>(), "PortBounces",
      post.port_bounces, base.port_bounces, plan.newest);
}

void plan_qos_rules(Plan& plan, const ConfigDataJson& post, const ConfigDataJson& base) {
  plan_by_alignment<QosRuleConfig, QosRuleJson>(
      plan, bidir_data::entry_members<QosRuleJson, QosRuleConfig>(), "QoSRules", post.qos_rules,
      base.qos_rules, plan.newest);
}

// The key list is one member: when it changed, the base's keys go and the posted ones
// come in, numbered by their place in the list.
void plan_ssh_keys(Plan& plan, const ConfigDataJson& post, const ConfigDataJson& base) {
  const auto trimmed = [](const std::vector<std::string>& keys) {
    std::vector<std::string> out;
    for (const auto& key : keys) out.push_back(trim_white_space(key));
    return out;
  };
  if (trimmed(post.ssh_keys) == trimmed(base.ssh_keys)) return;
  plan.changed.emplace_back("SSH_Keys");
  plan.writes.push_back(
      [&post, trimmed, newest = plan.newest](storage::ConfigDb& db,
                                             stage_gate::ReferenceBatch& /*later*/) -> StageResult {
        auto rows = base_rows<SSHKeys>(db, newest);
        if (!rows) return std::unexpected(rows.error());
        for (const auto& row : *rows) {
          if (auto r = stage_deletion<SSHKeys>(db, row.conf_mark_no); !r) return r;
        }
        // Keys staged at the command line and not yet applied keep their numbers.
        auto used = used_marks<SSHKeys>(db);
        if (!used) return std::unexpected(used.error());
        std::erase_if(*used, [&](int32_t mark) {
          return std::ranges::find(*rows, mark, &SSHKeys::conf_mark_no) != rows->end();
        });
        MarkAllocator marks(std::move(*used));
        const std::vector<std::string> keys = trimmed(post.ssh_keys);
        for (size_t i = 0; i < keys.size(); ++i) {
          if (keys[i].empty()) continue;
          SSHKeys row{.key = keys[i], .conf_mark_no = marks.take(static_cast<int32_t>(i + 1))};
          if (auto r = insert_staged(db, std::move(row),
                                     [&](std::string_view) { return at("SSH_Keys", i); });
              !r)
            return r;
        }
        return {};
      });
}

void plan_vlans(Plan& plan, const ConfigDataJson& post, const ConfigDataJson& base) {
  // The management VLAN before any row of this post is written.
  auto management_before = std::make_shared<int32_t>(1);
  plan.writes.push_back(
      [management_before, newest = plan.newest](
          storage::ConfigDb& db, stage_gate::ReferenceBatch& /*later*/) -> StageResult {
        *management_before = static_cast<int32_t>(vlan::management_vlan_id(db, newest));
        return {};
      });
  auto entries = std::make_shared<const std::vector<VlanJson>>(with_management_marker(post.vlans));
  // The changed members of paired entries are read from this marked copy.
  plan.kept.push_back(entries);
  const std::vector<VlanJson> based = with_management_marker(base.vlans);
  // A full table pairs thousands of entries: by ID, the first base entry of each.
  std::unordered_map<std::string_view, const VlanJson*> based_by_id;
  for (const VlanJson& entry : based) based_by_id.try_emplace(entry.id, &entry);
  std::unordered_set<std::string_view> posted_ids;
  std::vector<size_t> added;
  for (size_t i = 0; i < entries->size(); ++i) {
    const VlanJson& entry = (*entries)[i];
    posted_ids.insert(entry.id);
    const auto paired = based_by_id.find(entry.id);
    if (paired == based_by_id.end()) {
      plan.changed.push_back(at("VLANs", i));
      added.push_back(i);
      continue;
    }
    const auto mark = parse_i32(entry.id).value_or(0);
    plan_entry_change<VlanConfig, VlanJson>(
        plan, bidir_data::entry_members<VlanJson, VlanConfig>(), "VLANs", i, entry, *paired->second,
        VlanConfig{.conf_mark_no = mark},
        [mark](storage::ConfigDb&) -> std::optional<int32_t> { return mark; });
  }
  // Deletions, new VLANs and the moves of the management VLAN.
  std::vector<int32_t> gone;
  for (const VlanJson& entry : based) {
    if (!posted_ids.contains(entry.id)) gone.push_back(parse_i32(entry.id).value_or(0));
  }
  const std::string old_first = based.empty() ? std::string() : based.front().id;
  const bool moved = !entries->empty() && entries->front().id != old_first;
  if (gone.empty() && added.empty() && !moved) return;
  plan.writes.push_back(
      [entries, management_before, gone = std::move(gone), added = std::move(added)](
          storage::ConfigDb& db, stage_gate::ReferenceBatch& later) -> StageResult {
        const int32_t old_vlan = *management_before;
        const int32_t new_vlan =
            entries->empty() ? old_vlan : parse_i32(entries->front().id).value_or(old_vlan);
        const bool leaving_vlan_1 = old_vlan == 1 && new_vlan != 1;
        for (const int32_t mark : gone) {
          if (mark != 1) {
            if (auto r = stage_deletion<VlanConfig>(db, mark); !r) return r;
            continue;
          }
          // VLAN 1 is never deleted; it gives up the management role instead.
          if (!leaving_vlan_1) continue;
          auto current = entry_to_change<VlanConfig>(db, 1);
          if (!current) return std::unexpected(current.error());
          if (!*current) continue;
          VlanConfig next = std::move(**current);
          next.description.clear();
          next.ipv4_address.clear();
          next.ipv4_netmask.clear();
          next.ipv6_address.clear();
          next.enable_querier = false;
          next.ipv4_enable = false;
          next.ipv6_enable = false;
          next.port_tags.assign(next.port_tags.size(), 'E');
          if (auto r = insert_staged(db, std::move(next), {}, &later); !r) return r;
        }
        for (const size_t i : added) {
          // Checked before staging; an ID that is no number has no row to become.
          const auto mark = parse_i32((*entries)[i].id);
          if (!mark) continue;
          if (auto r = insert_new_entry<VlanConfig, VlanJson>(
                  db, later, bidir_data::entry_members<VlanJson, VlanConfig>(), (*entries)[i],
                  VlanConfig{.conf_mark_no = *mark}, at("VLANs", i));
              !r)
            return r;
        }
        // The switch's own addresses move with the management VLAN: staged again as the
        // next apply would leave them, so that they are sent on the new VLAN.
        if (old_vlan != new_vlan) {
          if (auto r = restage_newest<IPv4Config>(db); !r) return r;
          if (auto r = restage_newest<IPv6Config>(db); !r) return r;
        }
        return {};
      });
}

// Instances pair by position; the page neither adds nor removes one.
void plan_msti(Plan& plan, const ConfigDataJson& post, const ConfigDataJson& base) {
  using ItemChange = std::pair<const bidir_data::MstiPortMember*, size_t>;
  const auto members = bidir_data::entry_members<MstiJson, STPMstiConfig>();
  const size_t pairs = std::min(post.msti.size(), base.msti.size());
  for (size_t i = 0; i < pairs; ++i) {
    const MstiJson& entry = post.msti[i];
    const MstiJson& paired = base.msti[i];
    const std::string prefix = at("MSTI", i) + ".";
    auto changed = changed_members(members, entry, paired, STPMstiConfig{});
    note_retyped(plan, members, changed, entry, paired, prefix);
    for (const auto* member : changed) plan.changed.push_back(prefix + std::string(member->name));
    // Each port's item of each per-port list is a member of its own.
    std::vector<ItemChange> items;
    for (size_t j = 0; j < entry.ports.size(); ++j) {
      const MstiPortJson* was = j < paired.ports.size() ? &paired.ports[j] : nullptr;
      for (const auto& member : bidir_data::msti_port_members()) {
        if (was != nullptr && member.stage(entry.ports[j]) == member.stage(*was)) continue;
        items.emplace_back(&member, j);
        plan.changed.push_back(prefix + at("Ports", j) + "." + std::string(member.name));
      }
    }
    if (changed.empty() && items.empty()) continue;
    plan.writes.push_back(
        [&entry, i, prefix, members, newest = plan.newest, changed = std::move(changed),
         items = std::move(items)](storage::ConfigDb& db,
                                   stage_gate::ReferenceBatch& later) -> StageResult {
          auto rows = base_rows<STPMstiConfig>(db, newest);
          if (!rows) return std::unexpected(rows.error());
          if (i >= rows->size()) return {};
          auto current = entry_to_change<STPMstiConfig>(db, (*rows)[i].conf_mark_no);
          if (!current) return std::unexpected(current.error());
          if (!*current) return {};
          STPMstiConfig row = std::move(**current);
          for (const auto* member : changed) member->stage(entry, row);
          for (const auto& [member, j] : items) {
            std::string& list = row.*(member->list);
            list = with_item(list, j, member->stage(entry.ports[j]), member->filler);
          }
          // Called again when the post's references are judged, after this write returned.
          return insert_staged(
              db, std::move(row),
              [&, entry_path =
                      member_path_of(members, prefix)](std::string_view column) -> std::string {
                if (std::string path = entry_path(column); !path.empty()) return path;
                for (const auto& [member, j] : items) {
                  if (member->column == column) {
                    return prefix + at("Ports", j) + "." + std::string(member->name);
                  }
                }
                return {};
              },
              &later);
        });
  }
}

}  // namespace quarvel::webconfig
