// The "no" forms of the configuration mode: an area back to its defaults, one setting
// back to its default, or a list entry staged for deletion. Each only stages.

#include <fmt/format.h>

#include "areas/autobackup.hpp"
#include "areas/credentials.hpp"
#include "areas/ipv4.hpp"
#include "areas/ipv6.hpp"
#include "areas/location.hpp"
#include "areas/mirror.hpp"
#include "areas/ntp.hpp"
#include "areas/port.hpp"
#include "areas/radius.hpp"
#include "areas/serial.hpp"
#include "areas/snmp.hpp"
#include "areas/ssh.hpp"
#include "areas/storm_control.hpp"
#include "areas/stp.hpp"
#include "areas/switch.hpp"
#include "areas/vlan.hpp"
#include "commands/commands.hpp"
#include "commands/staging.hpp"
#include "tables/table_defaults.hpp"

namespace quarvel::cli {

namespace {

// Serves a transaction that cannot begin or commit as well as a refused insert;
// report_insert_failure prints the store's reason on the line after it.
constexpr std::string_view kInsertFailed = "\nError updating config\n";
constexpr std::string_view kNoSwitchRecord = "\n No switch settings to reset\n";

// Stages the area's current record as `reset` leaves it; `reset` may refuse (its text
// is printed and nothing is staged). An area without any row has nothing to reset.
template <class R, class Reset>
void reset_area(CmdArg& arg, std::string_view nothing, Reset&& reset) {
  // Any other kind of argument ends the command silently, before the store is opened.
  if (arg.get<arg::NoArg>() == nullptr) return;
  in_staging_transaction<R>(arg.out, kInsertFailed, [&](StagingDb& db) {
    // The newest staged row wins over the applied one, so a one-setting reset keeps what was
    // staged earlier: with a new host name staged, resetting mac_aging_time stages a row that
    // still holds that name.
    auto current = current_row<R>(db);
    if (!current) {
      arg.out.write(nothing);
      return false;
    }
    // The refusal is printed as it is, so it must bring its own line feeds. `reset` may be
    // forwarded, and may move from its captures, because it runs at most once for each command.
    if (Refusal refused = std::forward<Reset>(reset)(*current)) {
      arg.out.write(*refused);
      return false;
    }
    return insert_staged(arg.out, db, std::move(*current), kInsertFailed);
  });
}

// The whole area back to `defaults`.
template <class R>
void reset_to(CmdArg& arg, std::string_view nothing, R defaults) {
  // The current row only proves that the area has one; none of its values are carried into the row
  // built here.
  reset_area<R>(arg, nothing, [&](R& row) -> Refusal {
    row = std::move(defaults);
    return std::nullopt;
  });
}

// One setting of the switch record back to its default.
template <class T>
void reset_switch_setting(CmdArg& arg, std::string_view nothing, T SwitchConfig::*field) {
  // Just this one field is copied out of a fresh default record; the other fields keep their
  // current values.
  reset_area<SwitchConfig>(arg, nothing, [&](SwitchConfig& row) -> Refusal {
    row.*field = switch_cfg::default_config().*field;
    return std::nullopt;
  });
}

// Stages the deletion of entry n: `deletion` makes the row from the applied entry. An
// entry that was never applied has nothing to delete.
template <ListRecord R, class Deletion>
void delete_entry(CmdArg& arg, int32_t n, std::string_view what, Deletion&& deletion) {
  in_staging_transaction<R>(arg.out, kInsertFailed, [&](StagingDb& db) {
    // False asks for the applied row, so an entry that exists only as a staged row gets the "No
    // ... defined" answer. For an applied entry with staged edits, the deletion row starts from
    // the applied values and the edits are not carried over.
    auto applied = MultiRowConfig<R>::load_staged_or_applied(db, false, n);
    if (!applied) {
      arg.out.write(fmt::format("\n No {} {} defined\n", what, n));
      return false;
    }
    R row = std::forward<Deletion>(deletion)(std::move(*applied));
    // Set after `deletion` has run, so a builder that returns a fresh record need not mark it.
    // stage_change reads this mark to bring the entry back when it is edited again before "apply".
    row.marked_delete = 1;
    return insert_staged(arg.out, db, std::move(row), kInsertFailed);
  });
}

// For lists whose deletion row keeps the applied values unchanged apart from the mark.
template <ListRecord R>
void delete_copy(CmdArg& arg, std::string_view what) {
  const auto* input = arg.get<arg::Number>();
  if (input == nullptr) return;
  delete_entry<R>(arg, input->number, what, [](R applied) { return applied; });
}

}  // namespace

void config_no_accesscontrol(CmdArg arg) {
  delete_copy<AccessControlConfig>(arg, "access control");
}

void config_no_interface(CmdArg arg) {
  const auto* input = arg.get<arg::Number>();
  if (input == nullptr) return;
  const int32_t n = input->number;
  // The applied port must exist, but its values are dropped: for port 3 the staged row is
  // port::new_config(3) with marked_delete set to 1.
  delete_entry<PortConfig>(arg, n, "port", [n](PortConfig) { return port::new_config(n); });
}

void config_no_qos(CmdArg arg) { delete_copy<QosRuleConfig>(arg, "qos rule"); }

// VLAN 1 carries the management address: it is reset, never deleted.
void config_no_vlan(CmdArg arg) {
  const auto* input = arg.get<arg::Number>();
  if (input == nullptr) return;
  const int32_t n = input->number;
  // Zero and negative numbers are refused here, before a transaction is opened.
  if (n < 1) {
    arg.out.write("\n Invalid VLAN\n");
    return;
  }
  if (n == 1) {
    // Bypasses delete_entry, so marked_delete is not set here and no existing row is needed: the
    // new configuration is staged even when VLAN 1 has no row yet.
    in_staging_transaction<VlanConfig>(arg.out, kInsertFailed, [&](StagingDb& db) {
      return insert_staged(arg.out, db, vlan::new_config(1), kInsertFailed);
    });
    return;
  }
  // The deletion row is switched off as well as marked; its other columns keep their applied
  // values.
  delete_entry<VlanConfig>(arg, n, "vlan", [](VlanConfig applied) {
    applied.enable = false;
    return applied;
  });
}

void config_no_watchdog(CmdArg arg) { delete_copy<PingWatchdogConfig>(arg, "watchdog"); }

void config_no_stp_msti_instance(CmdArg arg) {
  const auto* input = arg.get<arg::Number>();
  if (input == nullptr) return;
  const int32_t n = input->number;
  // As with ports, the deletion row is a new configuration for instance n, not a copy of the
  // applied one.
  delete_entry<STPMstiConfig>(arg, n, "msti rule",
                              [n](STPMstiConfig) { return stp::new_msti_config(n); });
}

void config_no_hostname(CmdArg arg) {
  reset_switch_setting(arg, kNoSwitchRecord, &SwitchConfig::host_name);
}

void config_no_loop_protection(CmdArg arg) {
  // The "already default" text appears only when the switch has no row at all. Values are not
  // compared, so a setting that already equals its default still goes on to be staged.
  reset_switch_setting(arg, "\n loop_protection already default\n", &SwitchConfig::loop_protection);
}

void config_no_mac_aging_time(CmdArg arg) {
  reset_switch_setting(arg, "\n mac-aging already default\n", &SwitchConfig::mac_aging_time);
}

// Pause frames are on by default; this "no" form turns them off.
void config_no_pause_frame(CmdArg arg) {
  // reset_switch_setting would copy the default, which is on, so the value is written directly.
  reset_area<SwitchConfig>(arg, kNoSwitchRecord, [](SwitchConfig& row) -> Refusal {
    row.pause_frame = false;
    return std::nullopt;
  });
}

void config_no_revert(CmdArg arg) {
  reset_switch_setting(arg, "\n revert timer already default\n", &SwitchConfig::revert_timer);
}

void config_no_auto_backup(CmdArg arg) {
  // The type of the defaults selects the record, and with it the table, that reset_to reads and
  // stages.
  reset_to(arg, "\n autoback already default\n", autobackup::default_config());
}

void config_no_location(CmdArg arg) {
  reset_to(arg, "\n location already default\n", location::default_config());
}

void config_no_power(CmdArg arg) {
  reset_to(arg, "\n power already default\n", webconfig::power_default());
}

void config_no_serial(CmdArg arg) {
  reset_to(arg, "\n serial already default\n", serial::default_config());
}

// The factory account as provisioned on this device.
void config_no_credentials(CmdArg arg) {
  reset_to(arg, "\n credentials already default\n", credentials::default_config());
}

void config_no_https_server(CmdArg arg) {
  reset_to(arg, "\n httpserver already default\n", webconfig::webserver_default());
}

void config_no_radius(CmdArg arg) {
  reset_to(arg, "\n radius already default\n", radius::default_config());
}

void config_no_snmp_server(CmdArg arg) {
  reset_to(arg, "\n snmp already default\n", snmp::default_config());
}

void config_no_ssh_server(CmdArg arg) {
  reset_to(arg, "\n ssh already default\n", ssh::default_config());
}

void config_no_discovery(CmdArg arg) {
  reset_to(arg, "\n discovery already default\n", webconfig::discovery_default());
}

void config_no_discovery_tab(CmdArg arg) {
  reset_area<DiscoveryConfig>(arg, "\nDiscovery already disabled\n",
                              [](DiscoveryConfig& row) -> Refusal {
                                // Unlike the other resets this one looks at the value first. The
                                // newest row decides: if a staged row already has the tab off, the
                                // command stages nothing, even while the applied row still has it
                                // on.
                                if (!row.tab) return "\nDiscovery already disabled\n";
                                row.tab = false;
                                return std::nullopt;
                              });
}

void config_no_igmp(CmdArg arg) {
  // Only snooping is named; the remaining members take the initial values of the record type.
  reset_to(arg, "\n igmp already default\n", IgmpSnoopingConfig{.snooping = false});
}

void config_no_ipv4(CmdArg arg) {
  reset_to(arg, "\n ipv4 already default\n", ipv4::default_config());
}

void config_no_ipv6(CmdArg arg) {
  reset_to(arg, "\n ipv6 already default\n", ipv6::default_config());
}

void config_no_mirror(CmdArg arg) {
  reset_to(arg, "\n mirror already default\n", mirror::default_config());
}

void config_no_ntp(CmdArg arg) { reset_to(arg, "\n ntp already default\n", ntp::default_config()); }

void config_no_storm_control(CmdArg arg) {
  reset_to(arg, "\n stormcontrol already default\n", storm_control::default_config());
}

void config_no_stp(CmdArg arg) {
  STPConfig defaults = stp::default_config();
  // Forced off whatever default_config gives, so this form disables the bridge while its other
  // settings return to their defaults. Only the bridge record is staged; the MSTI entries are a
  // separate list with their own "no" form.
  defaults.enable = false;
  reset_to(arg, "\n stp already default\n", std::move(defaults));
}

}  // namespace quarvel::cli
