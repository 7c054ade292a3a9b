#pragma once

// The one list of configuration tables. Everything that goes over every table walks it:
// the store registers the tables, the apply takes their builders and commits, pending
// changes and discards go table by table, and the user interfaces find a table by name.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

#include "areas/access_control.hpp"
#include "areas/credentials.hpp"
#include "areas/discovery.hpp"
#include "areas/ipv4.hpp"
#include "areas/ipv6.hpp"
#include "areas/lag.hpp"
#include "areas/mirror.hpp"
#include "areas/ntp.hpp"
#include "areas/port.hpp"
#include "areas/power.hpp"
#include "areas/qos.hpp"
#include "areas/radius.hpp"
#include "areas/snmp.hpp"
#include "areas/ssh.hpp"
#include "areas/ssh_keys.hpp"
#include "areas/storm_control.hpp"
#include "areas/stp.hpp"
#include "areas/switch.hpp"
#include "areas/syslog.hpp"
#include "areas/vlan.hpp"
#include "areas/webserver.hpp"
#include "batch/apply_types.hpp"
#include "tables/config_traits.hpp"
#include "tables/records.hpp"

namespace quarvel {

// A commit as the apply runs it: only while the table's newest row is still the one
// the apply read before building its lines. The error is the text to show.
using CommitStep = std::expected<config_traits::CommitOutcome, std::string>;
using TableCommit = CommitStep (*)(storage::ConfigDb& db, std::optional<int64_t> sent_newest);

namespace storage {
// The credentials commit, which asks the switch application for the new password's form.
CommitStep commit_credentials(ConfigDb& db, std::optional<int64_t> sent_newest);
}  // namespace storage

// One table: its record (list or one-record by the record's own fields) and its part in
// an apply.
template <class R>
struct TableSpec {
  using Record = R;
  static constexpr std::string_view kName = R::kTable;
  static constexpr bool kList = ListRecord<R>;

  // The table's place in an apply, from 1; 0 for a table whose writer commits at once.
  // List tables go first: a QoS rule may name a VLAN that the same apply creates.
  int apply_order = 0;
  IcliBuilder apply_icli = nullptr;      // nullptr: no ICLI lines
  SystemBuilder apply_system = nullptr;  // nullptr: no shell steps
  TableCommit commit = nullptr;          // nullptr: the table's own commit of staged rows
};

// Every table, in the order the store registers them.
inline constexpr std::tuple kTables{
    TableSpec<SwitchConfig>{.apply_order = 9, .apply_icli = &switch_cfg::apply_icli},
    TableSpec<AccessControlConfig>{.apply_order = 1, .apply_icli = &access_control::apply_icli},
    TableSpec<CredentialsConfig>{.apply_order = 10,
                                 .apply_icli = &credentials::apply_icli,
                                 .apply_system = &credentials::apply_system,
                                 .commit = &storage::commit_credentials},
    TableSpec<DiscoveryConfig>{.apply_order = 11, .apply_icli = &discovery::apply_icli},
    TableSpec<IPv4Config>{.apply_order = 12, .apply_icli = &ipv4::apply_icli},
    TableSpec<IPv6Config>{.apply_order = 13, .apply_icli = &ipv6::apply_icli},
    TableSpec<MirrorConfig>{.apply_order = 14, .apply_icli = &mirror::apply_icli},
    TableSpec<NtpConfig>{.apply_order = 15,
                         .apply_icli = static_cast<IcliBuilder>(&ntp::apply_icli)},
    TableSpec<PingWatchdogConfig>{.apply_order = 3},
    TableSpec<PortConfig>{.apply_order = 2, .apply_icli = &port::apply_icli},
    TableSpec<PortBounceConfig>{.apply_order = 4},
    TableSpec<QosRuleConfig>{.apply_order = 7, .apply_icli = &qos::apply_icli},
    TableSpec<RadiusConfig>{.apply_order = 16, .apply_icli = &radius::apply_icli},
    TableSpec<SMTPConfig>{.apply_order = 17},
    TableSpec<SNMPConfig>{.apply_order = 18, .apply_system = &snmp::apply_system},
    TableSpec<SSHConfig>{.apply_order = 19, .apply_system = &ssh::apply_system},
    TableSpec<SSHKeys>{.apply_order = 5, .apply_system = &ssh_keys::apply_system},
    TableSpec<StormControlConfig>{.apply_order = 20, .apply_icli = &storm_control::apply_icli},
    TableSpec<SyslogConfig>{.apply_order = 21, .apply_icli = &syslog::apply_icli},
    TableSpec<STPConfig>{.apply_order = 22, .apply_icli = &stp::apply_icli},
    TableSpec<WebServerConfig>{.apply_order = 23, .apply_system = &webserver::apply_system},
    TableSpec<AutoBackupConfig>{.apply_order = 24},
    TableSpec<IgmpSnoopingConfig>{.apply_order = 25},
    TableSpec<LocationConfig>{.apply_order = 26},
    TableSpec<PowerConfig>{.apply_order = 27, .apply_icli = &power::apply_icli},
    TableSpec<SerialConfig>{.apply_order = 28},
    TableSpec<VlanConfig>{.apply_order = 6, .apply_icli = &vlan::apply_icli},
    TableSpec<STPMstiConfig>{.apply_order = 8, .apply_icli = &stp::apply_msti_icli},
    TableSpec<LagConfig>{.apply_order = 29, .apply_icli = &lag::apply_icli},
    TableSpec<QuarvelProcsConfig>{},  // its writer commits at once
};

namespace table_list {

// The list positions of the applied tables, in apply order. It fails to compile unless
// the places run from 1 without gap or repeat, and every list table comes first.
inline constexpr auto kApplySequence = [] {
  constexpr auto places = std::apply(
      [](const auto&... spec) {
        return std::array<std::pair<int, bool>, sizeof...(spec)>{
            std::pair{spec.apply_order, std::decay_t<decltype(spec)>::kList}...};
      },
      kTables);
  constexpr size_t count =
      std::count_if(places.begin(), places.end(), [](const auto& p) { return p.first > 0; });
  std::array<size_t, count> sequence{};
  std::array<bool, count> taken{};
  size_t lists = 0;
  for (size_t i = 0; i < places.size(); ++i) {
    const auto [order, list] = places[i];
    if (order == 0) continue;
    if (order < 0 || static_cast<size_t>(order) > count || taken[order - 1]) {
      throw "apply places must run from 1 without gap or repeat";
    }
    taken[order - 1] = true;
    sequence[order - 1] = i;
    if (list) ++lists;
  }
  for (size_t k = 0; k < count; ++k) {
    if (places[sequence[k]].second != (k < lists)) throw "list tables go first";
  }
  return sequence;
}();

}  // namespace table_list

// Calls f.template operator()<R>(spec) for every table, in list order.
template <class F>
constexpr void for_each_table(F&& f) {
  std::apply(
      [&](const auto&... spec) {
        (f.template operator()<typename std::decay_t<decltype(spec)>::Record>(spec), ...);
      },
      kTables);
}

// Calls f.template operator()<R>(spec) for every table an apply goes over, in apply order.
template <class F>
constexpr void for_each_applied_table(F&& f) {
  [&]<size_t... I>(std::index_sequence<I...>) {
    (
        [&](const auto& spec) {
          f.template operator()<typename std::decay_t<decltype(spec)>::Record>(spec);
        }(std::get<table_list::kApplySequence[I]>(kTables)),
        ...);
  }
  (std::make_index_sequence<table_list::kApplySequence.size()>{});
}

// Calls f.template operator()<R>(spec) for the table named `name`; false when no table
// has that name.
template <class F>
bool with_table(std::string_view name, F&& f) {
  bool found = false;
  for_each_table([&]<class R>(const TableSpec<R>& spec) {
    if (!found && R::kTable == name) {
      found = true;
      f.template operator()<R>(spec);
    }
  });
  return found;
}

// Calls f.template operator()<R>() for every record type, in list order.
template <class F>
void for_each_record_type(F&& f) {
  for_each_table([&]<class R>(const TableSpec<R>&) { f.template operator()<R>(); });
}

}  // namespace quarvel
