/*
 * Lists, for every configuration table handled here, the functions that apply, log, commit,
 * compare and discard its rows. The templates bind a record type to either MultiRowConfig or
 * SingleRowConfig and yield plain function pointers, so callers can walk the tables without
 * knowing their types. The four lists at the end name the same tables in the same order, tables
 * with many rows before those with one. A new table therefore needs an entry in apply_handlers, in
 * one of the two pending lists and in discard_handlers.
 */
#include "configs/access_control.hpp"
#include "configs/config_traits.hpp"
#include "configs/credentials.hpp"
#include "configs/discovery.hpp"
#include "configs/ipv4.hpp"
#include "configs/ipv6.hpp"
#include "configs/lag.hpp"
#include "configs/mirror.hpp"
#include "configs/ntp.hpp"
#include "configs/port.hpp"
#include "configs/power.hpp"
#include "configs/qos.hpp"
#include "configs/radius.hpp"
#include "configs/records.hpp"
#include "configs/snmp.hpp"
#include "configs/ssh.hpp"
#include "configs/ssh_keys.hpp"
#include "configs/storm_control.hpp"
#include "configs/stp.hpp"
#include "configs/switch.hpp"
#include "configs/syslog.hpp"
#include "configs/vlan.hpp"
#include "configs/webserver.hpp"
#include "sql/executor.hpp"
#include "storage/apply.hpp"
#include "storage/config_db.hpp"

namespace quarvel::storage {

namespace {

// Folds a failed query and a table without a row into the same empty result, so a caller cannot
// tell the two apart from the return value.
template <class R>
std::optional<int64_t> newest_row_id(ConfigDb& db) {
  return config_traits::newest_row_id<R>(db).value_or(std::nullopt);
}

using CommitStep = std::expected<config_traits::CommitOutcome, std::string>;

// Turns the typed error into text, which gives the commit functions of all tables one common
// return type. The outcome itself passes through unchanged.
CommitStep as_text(config_traits::CommitResult result) {
  if (!result) return std::unexpected(result.error().to_string());
  return *result;
}

// Has the plain signature that the handler set stores. The check against sent_newest is left to
// commit_if_unchanged, which receives the id as it came, empty or not.
template <class R>
CommitStep commit_list(ConfigDb& db, std::optional<int64_t> sent_newest) {
  return as_text(MultiRowConfig<R>::commit_if_unchanged(db, sent_newest));
}

template <class R>
CommitStep commit_single(ConfigDb& db, std::optional<int64_t> sent_newest) {
  return as_text(SingleRowConfig<R>::commit_if_unchanged(db, sent_newest));
}

// Credentials report a postponed commit as an error of the kind Deferred. It is mapped to a normal
// outcome here, as otherwise callers would take the postponement for a failure; the remaining
// errors become text as in as_text.
CommitStep commit_credentials(ConfigDb& db, std::optional<int64_t> sent_newest) {
  auto result = credentials::commit_if_unchanged(db, sent_newest);
  if (result) return config_traits::CommitOutcome::Committed;
  if (result.error().kind == credentials::CommitError::Kind::Deferred) {
    return config_traits::CommitOutcome::Deferred;
  }
  return std::unexpected(result.error().to_string());
}

// The initialiser is positional: table name, ICLI builder, system builder, change log, commit,
// newest row id. The order must match the fields of ApplyHandlerSet. data() passes the name on
// without its length, so kTable has to view null-terminated text. A table that gives no system
// builder gets apply_no_steps.
template <class R>
ApplyHandlerSet list_table(IcliBuilder icli, SystemBuilder system = apply_no_steps) {
  return {R::kTable.data(), icli, system, &MultiRowConfig<R>::log_applied_changes, &commit_list<R>,
          &newest_row_id<R>};
}

// Same layout as list_table, but bound to SingleRowConfig. Using the wrong one of the two
// templates would run the row logic of the other kind of table.
template <class R>
ApplyHandlerSet single_table(IcliBuilder icli, SystemBuilder system = apply_no_steps) {
  return {
      R::kTable.data(), icli, system, &SingleRowConfig<R>::log_applied_changes, &commit_single<R>,
      &newest_row_id<R>};
}

// A wrapper with exactly the parameters and return type of the other ICLI builders, so that its
// address can be put in the table.
IcliLines ntp_lines(ConfigDb& db, bool boot) { return ntp::apply_icli(db, boot); }

// Pairs the question whether anything is staged with the function that produces the row
// differences; both must come from the same record type.
template <class R>
PendingHandlerPair list_pending() {
  return {&MultiRowConfig<R>::has_staged_changes, &MultiRowConfig<R>::diff_rows};
}

template <class R>
PendingHandlerPair single_pending() {
  return {&SingleRowConfig<R>::has_staged_changes, &SingleRowConfig<R>::diff_rows};
}

}  // namespace

// The order is part of the behaviour: the boot code walks this list front to back, so it fixes the
// order of the ICLI lines in the batch and, in a second walk, of the shell steps. Port lines thus
// precede VLAN lines, and LAG lines come last.
std::vector<ApplyHandlerSet> apply_handlers() {
  ApplyHandlerSet credentials_entry =
      single_table<CredentialsConfig>(&credentials::apply_icli, &credentials::apply_system);
  // Credentials use the common single-row entry except for the commit. The replacement has to
  // happen before the return below, because the braces copy the entry into the vector.
  credentials_entry.commit_staged = &commit_credentials;
  // Tables with apply_nothing and no system builder send nothing to the switch, yet they stay in
  // the list: their staged rows still need the log, commit and newest-id functions.
  return {
      list_table<AccessControlConfig>(&access_control::apply_icli),
      list_table<PortConfig>(&port::apply_icli),
      list_table<PingWatchdogConfig>(&apply_nothing),
      list_table<PortBounceConfig>(&apply_nothing),
      list_table<SSHKeys>(&apply_nothing, &ssh_keys::apply_system),
      list_table<VlanConfig>(&vlan::apply_icli),
      list_table<QosRuleConfig>(&qos::apply_icli),
      list_table<STPMstiConfig>(&stp::apply_msti_icli),
      single_table<SwitchConfig>(&switch_cfg::apply_icli),
      credentials_entry,
      single_table<DiscoveryConfig>(&discovery::apply_icli),
      single_table<IPv4Config>(&ipv4::apply_icli),
      single_table<IPv6Config>(&ipv6::apply_icli),
      single_table<MirrorConfig>(&mirror::apply_icli),
      single_table<NtpConfig>(&ntp_lines),
      single_table<RadiusConfig>(&radius::apply_icli),
      single_table<SMTPConfig>(&apply_nothing),
      single_table<SNMPConfig>(&apply_nothing, &snmp::apply_system),
      single_table<SSHConfig>(&apply_nothing, &ssh::apply_system),
      single_table<StormControlConfig>(&storm_control::apply_icli),
      single_table<SyslogConfig>(&syslog::apply_icli),
      single_table<STPConfig>(&stp::apply_icli),
      single_table<WebServerConfig>(&apply_nothing, &webserver::apply_system),
      single_table<AutoBackupConfig>(&apply_nothing),
      single_table<IgmpSnoopingConfig>(&apply_nothing),
      single_table<LocationConfig>(&apply_nothing),
      single_table<PowerConfig>(&power::apply_icli),
      single_table<SerialConfig>(&apply_nothing),
      single_table<LagConfig>(&lag::apply_icli),
  };
}

// Holds the tables that apply_handlers builds with list_table. A table left out here would have
// its staged rows missed by whoever walks the pending lists.
std::vector<PendingHandlerPair> multi_row_pending_handlers() {
  return {list_pending<AccessControlConfig>(),
          list_pending<PortConfig>(),
          list_pending<PingWatchdogConfig>(),
          list_pending<PortBounceConfig>(),
          list_pending<SSHKeys>(),
          list_pending<VlanConfig>(),
          list_pending<QosRuleConfig>(),
          list_pending<STPMstiConfig>()};
}

// The counterpart for the tables built with single_table. Credentials need no special case here,
// since their difference lies in the commit alone.
std::vector<PendingHandlerPair> single_row_pending_handlers() {
  return {single_pending<SwitchConfig>(),       single_pending<CredentialsConfig>(),
          single_pending<DiscoveryConfig>(),    single_pending<IPv4Config>(),
          single_pending<IPv6Config>(),         single_pending<MirrorConfig>(),
          single_pending<NtpConfig>(),          single_pending<RadiusConfig>(),
          single_pending<SMTPConfig>(),         single_pending<SNMPConfig>(),
          single_pending<SSHConfig>(),          single_pending<StormControlConfig>(),
          single_pending<SyslogConfig>(),       single_pending<STPConfig>(),
          single_pending<WebServerConfig>(),    single_pending<AutoBackupConfig>(),
          single_pending<IgmpSnoopingConfig>(), single_pending<LocationConfig>(),
          single_pending<PowerConfig>(),        single_pending<SerialConfig>(),
          single_pending<LagConfig>()};
}

// Both kinds of table share one list, as discard_staged has the same function type in both
// templates and needs no wrapper. A table missing here would keep its staged rows after a discard.
std::vector<DiscardHandler> discard_handlers() {
  return {
      &MultiRowConfig<AccessControlConfig>::discard_staged,
      &MultiRowConfig<PortConfig>::discard_staged,
      &MultiRowConfig<PingWatchdogConfig>::discard_staged,
      &MultiRowConfig<PortBounceConfig>::discard_staged,
      &MultiRowConfig<SSHKeys>::discard_staged,
      &MultiRowConfig<VlanConfig>::discard_staged,
      &MultiRowConfig<QosRuleConfig>::discard_staged,
      &MultiRowConfig<STPMstiConfig>::discard_staged,
      &SingleRowConfig<SwitchConfig>::discard_staged,
      &SingleRowConfig<CredentialsConfig>::discard_staged,
      &SingleRowConfig<DiscoveryConfig>::discard_staged,
      &SingleRowConfig<IPv4Config>::discard_staged,
      &SingleRowConfig<IPv6Config>::discard_staged,
      &SingleRowConfig<MirrorConfig>::discard_staged,
      &SingleRowConfig<NtpConfig>::discard_staged,
      &SingleRowConfig<RadiusConfig>::discard_staged,
      &SingleRowConfig<SMTPConfig>::discard_staged,
      &SingleRowConfig<SNMPConfig>::discard_staged,
      &SingleRowConfig<SSHConfig>::discard_staged,
      &SingleRowConfig<StormControlConfig>::discard_staged,
      &SingleRowConfig<SyslogConfig>::discard_staged,
      &SingleRowConfig<STPConfig>::discard_staged,
      &SingleRowConfig<WebServerConfig>::discard_staged,
      &SingleRowConfig<AutoBackupConfig>::discard_staged,
      &SingleRowConfig<IgmpSnoopingConfig>::discard_staged,
      &SingleRowConfig<LocationConfig>::discard_staged,
      &SingleRowConfig<PowerConfig>::discard_staged,
      &SingleRowConfig<SerialConfig>::discard_staged,
      &SingleRowConfig<LagConfig>::discard_staged,
  };
}

}  // namespace quarvel::storage
