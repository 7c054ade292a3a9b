#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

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
  return StageError(StageError::Kind::Database, std::string(table), error.to_string());
}

int32_t MarkAllocator::take(int32_t wanted) {
  while (std::ranges::binary_search(used_, wanted)) ++wanted;
  used_.insert(std::ranges::upper_bound(used_, wanted), wanted);
  return wanted;
}

std::string trim_white_space(std::string_view text) {
  return std::string(text::trim_unicode(text));
}

namespace {

template <class R>
R deletion_of(R row) {
  row.marked_delete = 1;
  return row;
}

// Position matching: the i-th entry goes with the i-th applied row; rows left over are
// deleted, entries left over become new rows at the first free key from n on.
template <class R, class Entry, class Changed, class Fresh>
StageResult stage_by_position(storage::ConfigDb& db, const std::vector<Entry>& entries,
                              Changed changed, Fresh fresh) {
  auto applied = applied_list<R>(db);
  if (!applied) return std::unexpected(applied.error());
  auto used = used_marks<R>(db);
  if (!used) return std::unexpected(used.error());
  MarkAllocator marks(std::move(*used));
  const size_t n = applied->size();
  for (size_t i = 0; i < std::max(n, entries.size()); ++i) {
    StageResult r;
    if (i < n && i < entries.size()) {
      R row = (*applied)[i];
      if (changed(row, entries[i])) r = insert_staged(db, std::move(row));
    } else if (i < n) {
      r = insert_staged(db, deletion_of((*applied)[i]));
    } else {
      R row = fresh(entries[i]);
      row.conf_mark_no = marks.take(static_cast<int32_t>(i));
      row.marked_delete = 0;
      r = insert_staged(db, std::move(row));
    }
    if (!r) return r;
  }
  return {};
}

template <class T>
bool take(T& column, const T& value) {
  if (column == value) return false;
  column = value;
  return true;
}

PingWatchdogConfig& watchdog_from_json(PingWatchdogConfig& row, const PingWatchdogJson& e) {
  row.port = e.port;
  row.description = e.description;
  row.enable = e.enable;
  row.notify_on_bounce = e.notify_on_bounce;
  row.hostname = e.hostname;
  row.startup_delay = e.startup_delay;
  row.ping_interval = e.ping_interval;
  row.failure_threshold = e.failure_threshold;
  row.cut_power_for = e.cut_power_for;
  row.link = e.link;
  row.action = e.action;
  return row;
}

bool bounce_update(PortBounceConfig& row, const PortBounceJson& e) {
  bool changed = take(row.port, e.port);
  changed |= take(row.enable, e.enable);
  changed |= take(row.description, e.description);
  changed |= take(row.cut_power_for, e.cut_power_for);
  changed |= take(row.schedule_type, e.schedule_type);
  changed |= take(row.hour, e.hour);
  changed |= take(row.weekday, e.weekday);
  changed |= take(row.day_of_the_month, e.day_of_the_month);
  return changed;
}

// The queue was checked before staging; a text that is no number keeps queue 0.
bool qos_update(QosRuleConfig& row, const QosRuleJson& e) {
  bool changed = take(row.port, e.port);
  changed |= take(row.qos_type, text::to_upper_unicode(e.type));
  changed |= take(row.value, e.value);
  changed |= take(row.queue, parse_i32(e.queue).value_or(0));
  changed |= take(row.enable, e.enable);
  return changed;
}

bool vlan_update(VlanConfig& row, const VlanJson& e) {
  bool changed = take(row.enable, e.enable);
  changed |= take(row.description, e.name);
  changed |= take(row.port_tags, e.port_settings);
  changed |= take(row.enable_querier, e.igmp_querier);
  changed |= take(row.ipv4_enable, e.ipv4_enable);
  changed |= take(row.ipv4_address, e.ipv4_address);
  changed |= take(row.ipv4_netmask, e.ipv4_netmask);
  changed |= take(row.ipv6_enable, e.ipv6_enable);
  changed |= take(row.ipv6_address, e.ipv6_address);
  return changed;
}

template <class R>
StageResult restage_applied(storage::ConfigDb& db) {
  auto rows = sql::fetch<R>(db, SingleRowConfig<R>::newest_query(false));
  if (!rows) return std::unexpected(table_failure(R::kTable, rows.error()));
  if (rows->empty()) return {};
  return insert_staged(db, std::move(rows->front()));
}

}  // namespace

StageResult stage_access_controls(storage::ConfigDb& db, const ConfigDataJson& doc) {
  auto applied = applied_list<AccessControlConfig>(db);
  if (!applied) return std::unexpected(applied.error());
  auto used = used_marks<AccessControlConfig>(db);
  if (!used) return std::unexpected(used.error());
  const int32_t next = used->empty() ? 1 : std::max(0, used->back()) + 1;
  MarkAllocator marks(std::move(*used));
  std::vector<std::string> keys;
  keys.reserve(doc.access_controls.size());
  for (const auto& entry : doc.access_controls) {
    keys.push_back(trim_white_space(entry.ip));
    auto found = std::ranges::find(*applied, keys.back(), &AccessControlConfig::ip);
    StageResult r;
    if (found != applied->end()) {
      AccessControlConfig row = *found;
      if (take(row.enable, entry.enable) | take(row.description, entry.description)) {
        r = insert_staged(db, std::move(row));
      }
    } else {
      r = insert_staged(db, AccessControlConfig{.conf_mark_no = marks.take(next),
                                                .ip = keys.back(),
                                                .enable = entry.enable,
                                                .description = entry.description});
    }
    if (!r) return r;
  }
  for (const auto& row : *applied) {
    if (std::ranges::find(keys, row.ip) != keys.end()) continue;
    if (auto r = insert_staged(db, deletion_of(row)); !r) return r;
  }
  return {};
}

StageResult stage_ping_watchdogs(storage::ConfigDb& db, const ConfigDataJson& doc) {
  return stage_by_position<PingWatchdogConfig>(
      db, doc.ping_watchdogs,
      [](PingWatchdogConfig& row, const PingWatchdogJson& e) {
        watchdog_from_json(row, e);
        return true;
      },
      [](const PingWatchdogJson& e) {
        PingWatchdogConfig row;
        return watchdog_from_json(row, e);
      });
}

StageResult stage_port_bounces(storage::ConfigDb& db, const ConfigDataJson& doc) {
  return stage_by_position<PortBounceConfig>(db, doc.port_bounces, bounce_update,
                                             [](const PortBounceJson& e) {
                                               PortBounceConfig row;
                                               bounce_update(row, e);
                                               return row;
                                             });
}

StageResult stage_qos_rules(storage::ConfigDb& db, const ConfigDataJson& doc) {
  return stage_by_position<QosRuleConfig>(db, doc.qos_rules, qos_update, [](const QosRuleJson& e) {
    QosRuleConfig row;
    qos_update(row, e);
    return row;
  });
}

StageResult stage_ssh_keys(storage::ConfigDb& db, const ConfigDataJson& doc) {
  auto applied = applied_list<SSHKeys>(db);
  if (!applied) return std::unexpected(applied.error());
  for (const auto& row : *applied) {
    if (auto r = insert_staged(db, deletion_of(row)); !r) return r;
  }
  int32_t number = 0;
  for (const auto& key : doc.ssh_keys) {
    ++number;
    std::string trimmed = trim_white_space(key);
    if (trimmed.empty()) continue;
    if (auto r = insert_staged(db, SSHKeys{.key = std::move(trimmed), .conf_mark_no = number}); !r)
      return r;
  }
  return {};
}

PortConfig port_from_json(PortConfig row, const PortJson& e) {
  const PortConfig defaults = port::new_config(row.conf_mark_no);
  row.name = e.name;
  row.enable = e.enable;
  row.link = text::to_upper_unicode(e.link);
  row.poe = bidir_data::normalize_poe_mode(text::to_upper_unicode(e.poe));
  row.flow_control = e.flow_control ? "BOTH" : "NONE";
  row.mtu = parse_i32(e.mtu).value_or(defaults.mtu);
  // The document shows 0 as an empty text, and AUTO as an empty path cost.
  row.tx_limit = e.tx_limit.empty() ? 0 : parse_i64(e.tx_limit).value_or(defaults.tx_limit);
  row.rx_limit = e.rx_limit.empty() ? 0 : parse_i64(e.rx_limit).value_or(defaults.rx_limit);
  row.stp = e.stp;
  row.stp_priority = parse_i32(e.stp_priority).value_or(defaults.stp_priority);
  row.stp_path_cost = e.stp_path_cost.empty() ? "AUTO" : text::to_upper_unicode(e.stp_path_cost);
  row.stats = e.stats;
  row.isolation = e.isolation;
  row.allowed_vlans = e.allowed_vlans;
  row.dhcp_snooping = e.dhcp_snooping;
  row.shutdown_voltage = parse_i32(e.shutdown_voltage).value_or(defaults.shutdown_voltage);
  row.restart_voltage = parse_i32(e.restart_voltage).value_or(defaults.restart_voltage);
  row.shutdown_time = e.shutdown_time;
  row.startup_time = e.startup_time;
  row.boot_start_delay = e.boot_start_delay;
  row.updated_sfp2 = e.updated_sfp2;
  row.qos_sched = text::to_upper_unicode(e.qos_sched);
  row.poe_smart = e.poe_smart;
  return row;
}

StageResult stage_ports(storage::ConfigDb& db, const ConfigDataJson& doc) {
  for (size_t i = 0; i < doc.ports.size(); ++i) {
    const PortJson& entry = doc.ports[i];
    const auto mark = static_cast<int32_t>(entry.number);
    std::expected<std::optional<PortConfig>, StageError> current;
    if (mark >= 1) current = current_entry<PortConfig>(db, mark);
    if (!current) return std::unexpected(current.error());
    if (!*current) {
      (void)logging::log_event(logging::log_file_path(), "STAGING CHANGES",
                               "Attmpted to modify Invalid Port");
      return std::unexpected(StageError::invalid("Ports[" + std::to_string(i) + "].Number",
                                                 "the switch has no such port"));
    }
    PortConfig next = port_from_json(**current, entry);
    if (next == **current) continue;
    if (auto r = insert_staged(db, std::move(next)); !r) return r;
  }
  return {};
}

StageResult stage_vlans(storage::ConfigDb& db, const ConfigDataJson& doc) {
  std::vector<VlanJson> entries = doc.vlans;
  if (!entries.empty()) {
    entries.front().ipv4_address = vlan::kSystem;
    entries.front().ipv4_netmask = vlan::kSystem;
    entries.front().ipv6_address = vlan::kSystem;
  }
  const auto old_vlan = static_cast<int32_t>(vlan::management_vlan_id(db, false));
  const int32_t new_vlan =
      entries.empty() ? old_vlan : parse_i32(entries.front().id).value_or(old_vlan);
  const bool leaving_vlan_1 = old_vlan == 1 && new_vlan != 1;

  auto applied = applied_list<VlanConfig>(db);
  if (!applied) return std::unexpected(applied.error());
  // Entries by their "ID" text, the first one of each; rows match it written in decimal.
  std::unordered_map<std::string_view, size_t> by_id;
  for (size_t i = 0; i < entries.size(); ++i) by_id.emplace(entries[i].id, i);
  std::unordered_set<std::string> applied_ids;
  for (const VlanConfig& row : *applied) {
    const std::string id = std::to_string(row.conf_mark_no);
    applied_ids.insert(id);
    auto found = by_id.find(id);
    StageResult r;
    if (found != by_id.end()) {
      VlanConfig next = row;
      if (vlan_update(next, entries[found->second])) r = insert_staged(db, std::move(next));
    } else if (row.conf_mark_no != 1) {
      r = insert_staged(db, deletion_of(row));
    } else if (leaving_vlan_1) {
      VlanConfig next = row;
      next.description.clear();
      next.ipv4_address.clear();
      next.ipv4_netmask.clear();
      next.ipv6_address.clear();
      next.enable_querier = false;
      next.ipv4_enable = false;
      next.ipv6_enable = false;
      next.port_tags.assign(row.port_tags.size(), 'E');
      next.marked_delete = 0;
      r = insert_staged(db, std::move(next));
    }
    if (!r) return r;
  }
  for (const VlanJson& entry : entries) {
    if (applied_ids.contains(entry.id)) continue;
    // Checked before staging; an ID that is no number has no row to become.
    const auto mark = parse_i32(entry.id);
    if (!mark) continue;
    VlanConfig row{.conf_mark_no = *mark};
    vlan_update(row, entry);
    if (auto r = insert_staged(db, std::move(row)); !r) return r;
  }
  if (old_vlan != new_vlan) {
    if (auto r = restage_applied<IPv4Config>(db); !r) return r;
    if (auto r = restage_applied<IPv6Config>(db); !r) return r;
  }
  return {};
}

StageResult stage_msti(storage::ConfigDb& db, const ConfigDataJson& doc) {
  auto applied = applied_list<STPMstiConfig>(db);
  if (!applied) return std::unexpected(applied.error());
  const size_t pairs = std::min(applied->size(), doc.msti.size());
  for (size_t i = 0; i < pairs; ++i) {
    const MstiJson& entry = doc.msti[i];
    std::vector<std::string> priorities;
    std::vector<std::string> costs;
    for (const MstiPortJson& port : entry.ports) {
      priorities.push_back(port.priority);
      costs.push_back(port.path_cost);
    }
    STPMstiConfig row = (*applied)[i];
    bool changed = take(row.vlan_list, entry.vlan_list);
    changed |= take(row.priorities, join_commas(priorities));
    changed |= take(row.path_costs, join_commas(costs));
    if (!changed) continue;
    if (auto r = insert_staged(db, std::move(row)); !r) return r;
  }
  return {};
}

}  // namespace quarvel::webconfig
