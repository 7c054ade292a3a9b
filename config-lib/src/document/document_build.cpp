#include "document/document_build.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "areas/port.hpp"
#include "areas/vlan.hpp"
#include "document/conversions.hpp"
#include "document/document_tables.hpp"
#include "document/members.hpp"
#include "tables/config_traits.hpp"

namespace quarvel::bidir_data {
namespace {

// Which rows the document shows: the applied ones (what the page serves), or the
// newest of each table and key, staged else applied (what a restore is compared with).
struct Rows {
  storage::ConfigDb& db;
  bool newest;

  template <class R>
  R single(R fallback) const {
    if (newest) {
      if (auto staged = SingleRowConfig<R>::load_staged_or_applied(db, true)) return *staged;
    }
    return SingleRowConfig<R>::load_staged_or_applied(db, false).value_or(std::move(fallback));
  }

  // The rows of every key in key order (document_rows); empty when the read fails.
  template <class R>
  std::vector<R> list() const {
    return document_rows<R>(db, newest).value_or(std::vector<R>{});
  }
};

// The entry of list `E` that `row` shows.
template <class E, class R>
E entry_of(const R& row) {
  E entry{};
  show_members(entry_members<E, R>(), row, entry);
  return entry;
}

// Ports and LACP, one entry per applied port; the port numbers in order.
std::vector<int32_t> fill_ports(const Rows& rows, ConfigDataJson& doc) {
  std::vector<int32_t> numbers;
  for (const PortConfig& row : rows.list<PortConfig>()) {
    doc.ports.push_back(entry_of<PortJson>(row));
    doc.lacp.push_back(entry_of<LacpJson>(row));
    numbers.push_back(row.conf_mark_no);
  }
  return numbers;
}

// The management VLAN first, then every other applied VLAN; VLAN 1 only while it
// carries the switch's own address.
void fill_vlans(const Rows& source, int32_t port_count, uint32_t management, ConfigDataJson& doc) {
  const std::vector<VlanConfig> rows = source.list<VlanConfig>();
  const auto row_of = [&](int32_t vlan) -> VlanConfig {
    auto found = std::ranges::find(rows, vlan, &VlanConfig::conf_mark_no);
    return found != rows.end() ? *found : vlan::new_config(vlan, port_count);
  };
  const auto add = [&](const VlanConfig& row) {
    if (row.conf_mark_no == 1 && row.ipv4_address != vlan::kSystem) return;
    doc.vlans.push_back(entry_of<VlanJson>(row));
  };
  const auto m = static_cast<int32_t>(management);
  add(row_of(m));
  for (const VlanConfig& row : rows) {
    if (row.conf_mark_no != m) add(row);
  }
}

void fill_msti(const Rows& rows, const std::vector<int32_t>& ports, int32_t port_count,
               ConfigDataJson& doc) {
  for (const STPMstiConfig& row : rows.list<STPMstiConfig>()) {
    MstiJson entry = entry_of<MstiJson>(row);
    entry.ports.reserve(ports.size());
    for (const int32_t n : ports) {
      MstiPortJson& port = entry.ports.emplace_back();
      for (const MstiPortMember& member : msti_port_members()) {
        member.show(msti_port_item(row.*(member.list), n, port_count), port);
      }
    }
    doc.msti.push_back(std::move(entry));
  }
}

// The entries of list `R`, one per row.
template <class E, class R>
void show_list(const Rows& rows, std::vector<E>& entries) {
  for (const R& row : rows.list<R>()) entries.push_back(entry_of<E>(row));
}

void fill_small_lists(const Rows& rows, ConfigDataJson& doc) {
  show_list<PingWatchdogJson, PingWatchdogConfig>(rows, doc.ping_watchdogs);
  show_list<AccessControlJson, AccessControlConfig>(rows, doc.access_controls);
  show_list<PortBounceJson, PortBounceConfig>(rows, doc.port_bounces);
  show_list<QosRuleJson, QosRuleConfig>(rows, doc.qos_rules);
}

}  // namespace

namespace {

// The members a one-record table's row holds.
template <class R>
void show(const R& row, ConfigDataJson& doc) {
  show_members(document_members<R>(), row, doc);
}

ConfigDataJson build_document(const Rows& rows) {
  storage::ConfigDb& db = rows.db;
  ConfigDataJson doc;

  for_each_document_table(
      [&]<class R>(R (*default_row)()) { show(rows.single(default_row()), doc); });
  for (auto& key : rows.list<SSHKeys>()) doc.ssh_keys.push_back(std::move(key.key));

  const std::vector<int32_t> ports = fill_ports(rows, doc);
  const int32_t port_count = port::count_ports(db).value_or(static_cast<int32_t>(ports.size()));
  const uint32_t management = vlan::management_vlan_id(db, rows.newest);
  fill_vlans(rows, port_count, management, doc);
  fill_msti(rows, ports, port_count, doc);
  fill_small_lists(rows, doc);
  for (const FixedMember& member : fixed_members()) member.show(doc);
  doc.ifname = "vtss.vlan." + std::to_string(management);
  return doc;
}

}  // namespace

ConfigDataJson build_config_json(storage::ConfigDb& db) { return build_document(Rows{db, false}); }

ConfigDataJson build_newest_config_json(storage::ConfigDb& db) {
  return build_document(Rows{db, true});
}

}  // namespace quarvel::bidir_data
