/*
 * Prepares the configuration database when a program starts and returns an open connection to it.
 * A database that already holds an applied switch row is only migrated and handed back. Otherwise
 * the port count and the board model are read first, then one default record per table, port and
 * spanning tree instance is inserted as staged, and last the staged rows are committed. The
 * inserts run as a chain that stops at its first failure, and that failure's text becomes the
 * error returned to the caller.
 */
#include <sys/stat.h>

#include <cstdio>

#include "configs/autobackup.hpp"
#include "configs/config_traits.hpp"
#include "configs/credentials.hpp"
#include "configs/ipv4.hpp"
#include "configs/ipv6.hpp"
#include "configs/location.hpp"
#include "configs/mirror.hpp"
#include "configs/ntp.hpp"
#include "configs/port.hpp"
#include "configs/radius.hpp"
#include "configs/records.hpp"
#include "configs/serial.hpp"
#include "configs/service_flags.hpp"
#include "configs/snmp.hpp"
#include "configs/ssh.hpp"
#include "configs/storm_control.hpp"
#include "configs/stp.hpp"
#include "configs/switch.hpp"
#include "configs/vlan.hpp"
#include "sql/executor.hpp"
#include "storage/boot.hpp"
#include "utils/board_info.hpp"

namespace quarvel::storage {

namespace {

using SetupResult = std::expected<void, std::string>;

// Inserts a default record as a staged row; the failure text names the row.
template <class R>
SetupResult insert_staged(ConfigDb& db, R record, const std::string& failure_text) {
  // The record is a copy, so clearing the id and the status here leaves the caller's object alone.
  // Without an id the row is inserted as a new one, whatever id the default carried.
  record.id.reset();
  record.applied_status = 0;
  if (auto id = sql::insert(db, record); !id) {
    return std::unexpected(failure_text + ": " + id.error().to_string());
  }
  return {};
}

// Runs steps in order until one fails.
class Sequence {
 public:
  // The step runs before this call returns, which is why the steps below may capture locals and
  // parameters by reference. After a failure later steps are skipped, but the chain itself goes
  // on, so arguments written outside a lambda are still evaluated.
  template <class F>
  Sequence& then(F&& step) {
    if (result_) result_ = step();
    return *this;
  }
  template <class R>
  Sequence& insert(ConfigDb& db, R record, std::string failure_text) {
    return then([&] { return insert_staged(db, std::move(record), failure_text); });
  }
  template <class R>
  Sequence& insert_default(ConfigDb& db, R record, std::string_view type_name) {
    // A failure for "NtpConfig" reads "Failed to insert NtpConfig: " followed by the database's
    // error text.
    return insert(db, std::move(record), "Failed to insert " + std::string(type_name));
  }
  SetupResult result() const { return result_; }

 private:
  // A default-constructed result holds success, so the first step runs and an empty sequence
  // succeeds.
  SetupResult result_;
};

// Port and instance rows are marked applied one by one as they are inserted; the other rows stay
// staged until commit_defaults. A port_total of 0 or less inserts no port rows.
SetupResult write_defaults(ConfigDb& db, int32_t port_total, bool sfp_rows) {
  Sequence seq;
  seq.insert(db, switch_cfg::default_config(), "Failed to insert SwitchConfig defaults")
      .insert(db, credentials::default_config(),
              "Failed to insert default CredentialsConfig default")
      .insert(db, DiscoveryConfig{.broadcast = true}, "Failed to insert DiscoveryConfig default")
      .insert(db, ipv4::default_config(), "Failed to insert IPv4Config default")
      .insert(db, ipv6::default_config(), "Failed to insert IPv6Config default")
      .insert_default(db, mirror::default_config(), "MirrorConfig")
      .insert_default(db, ntp::default_config(), "NtpConfig");
  for (int32_t port = 1; port <= port_total; ++port) {
    PortConfig row = port::new_config(port);
    // The last two ports get the SFP numbers: with port_total 10, port 9 gets 1 and port 10 gets
    // 2.
    if (sfp_rows && port == port_total - 1) row.sfp_no = 1;
    if (sfp_rows && port == port_total) row.sfp_no = 2;
    seq.insert(db, row, "Failed to insert default port conf for port: " + std::to_string(port))
        .then([&]() -> SetupResult {
          (void)MultiRowConfig<PortConfig>::commit_staged_mark(db, port);
          // Success is returned whatever the mark gave, so only a failed insert ends the sequence.
          return {};
        });
  }
  // The instances and VLAN 1 build their port lists from the port rows above.
  for (int32_t instance = 1; instance <= 7; ++instance) {
    // The record is built inside the step, so nothing is built from the port rows once an earlier
    // insert has failed.
    seq.then([&] {
         return insert_staged(
             db, stp::new_msti_config(instance),
             "Failed to insert default msti for instance " + std::to_string(instance));
       })
        .then([&]() -> SetupResult {
          (void)MultiRowConfig<STPMstiConfig>::commit_staged_mark(db, instance);
          return {};
        });
  }
  seq.insert_default(db, radius::default_config(), "RadiusConfig")
      .insert_default(db, SMTPConfig{.port = 25}, "SMTPConfig")
      .insert_default(db, ssh::default_config(), "SSHConfig")
      .insert_default(db, snmp::default_config(), "SNMPConfig")
      .insert_default(db, storm_control::default_config(), "StormControlConfig")
      .insert_default(db, SyslogConfig{.port = "514", .buffer_size = 128}, "SyslogConfig")
      .insert_default(db, stp::default_config(), "STPConfig")
      .insert_default(db, WebServerConfig{.https_enable = true, .https_port = 443, .http_port = 80},
                      "WebServerConfig")
      .insert_default(db, autobackup::default_config(), "AutoBackupConfig")
      .insert_default(db, IgmpSnoopingConfig{}, "IgmpSnoopingConfig")
      .insert_default(db, location::default_config(), "LocationConfig")
      .insert_default(
          db, PowerConfig{.hibernate_voltage = 9, .wakeup_voltage = 10, .warning_voltage = 11},
          "PowerConfig")
      .insert_default(db, serial::default_config(), "SerialConfig")
      .insert_default(db, LagConfig{.source_destination_ip = true}, "LagConfig")
      .insert_default(db, service_flags::default_config(), "QuarvelProcsConfig")
      .then([&] {
        // VLAN 1 is built inside the step for the same reason as the instances.
        return insert_staged(db, vlan::new_config(1), "Failed to insert VlanConfig defaults");
      });
  return seq.result();
}

// The commits leave every default as its table's only, applied row.
void commit_defaults(ConfigDb& db) {
  // Ports and spanning tree instances are missing from this list because write_defaults has marked
  // them already. A failure here is printed and the remaining tables are still committed.
  if (auto r = credentials::commit_staged(db); !r) {
    std::printf("Failed to commit the default credentials: %s\n", r.error().to_string().c_str());
  }
  (void)SingleRowConfig<DiscoveryConfig>::commit_staged(db);
  (void)SingleRowConfig<IPv4Config>::commit_staged(db);
  (void)SingleRowConfig<IPv6Config>::commit_staged(db);
  (void)SingleRowConfig<MirrorConfig>::commit_staged(db);
  (void)SingleRowConfig<NtpConfig>::commit_staged(db);
  (void)SingleRowConfig<RadiusConfig>::commit_staged(db);
  (void)SingleRowConfig<SMTPConfig>::commit_staged(db);
  (void)SingleRowConfig<SNMPConfig>::commit_staged(db);
  (void)SingleRowConfig<SSHConfig>::commit_staged(db);
  (void)SingleRowConfig<StormControlConfig>::commit_staged(db);
  (void)SingleRowConfig<STPConfig>::commit_staged(db);
  (void)SingleRowConfig<SwitchConfig>::commit_staged(db);
  (void)SingleRowConfig<SyslogConfig>::commit_staged(db);
  (void)SingleRowConfig<WebServerConfig>::commit_staged(db);
  (void)SingleRowConfig<AutoBackupConfig>::commit_staged(db);
  (void)SingleRowConfig<IgmpSnoopingConfig>::commit_staged(db);
  (void)SingleRowConfig<LocationConfig>::commit_staged(db);
  (void)SingleRowConfig<PowerConfig>::commit_staged(db);
  (void)SingleRowConfig<SerialConfig>::commit_staged(db);
  (void)MultiRowConfig<VlanConfig>::commit_staged_mark(db, 1);
  (void)SingleRowConfig<LagConfig>::commit_staged(db);
  (void)SingleRowConfig<QuarvelProcsConfig>::commit_staged(db);
}

}  // namespace

// Errors come back as display text, except that a database that cannot be opened or migrated
// leaves through TaskAbort.
std::expected<ConfigDb, std::string> setup_config_db() {
  struct stat st {};
  if (::stat(config_db_path().c_str(), &st) == 0) {
    ConfigDb db = open_config_db(true);
    // A failed read is not "no switch row": never write defaults over a configuration.
    auto rows = sql::fetch<SwitchConfig>(db, SingleRowConfig<SwitchConfig>::newest_query(false));
    if (!rows) {
      return std::unexpected("Failed to read the switch settings when setting up config.db " +
                             rows.error().to_string());
    }
    // An applied switch row is the sign that setup has been completed before.
    if (!rows->empty()) return db;
  }
  // Reached when the file is absent or holds no applied switch row. The connection opened above
  // was closed at the end of its block.
  ConfigDb db = open_config_db(true);
  // The port count and the model are read before the first insert, so a failure of either leaves
  // no default rows behind.
  auto ports = switch_access::port_count(true);
  if (!ports) {
    return std::unexpected("Failed to get portcount when setting up config.db " +
                           ports.error().to_string());
  }
  auto model = switch_access::read_model();
  if (!model) {
    return std::unexpected("Failed to get switchmodel when setting up config.db " +
                           model.error().to_string());
  }
  // Port6Mini is the one model whose last two ports get no SFP numbers.
  const bool sfp_rows = switch_access::parse_model(*model) != switch_access::SwitchModel::Port6Mini;
  if (auto written = write_defaults(db, static_cast<int32_t>(ports->second), sfp_rows); !written) {
    return std::unexpected(written.error());
  }
  // Runs only once every insert has succeeded. It commits the switch row that the check above
  // looks for, so a run that failed earlier is not taken for a finished setup.
  commit_defaults(db);
  return db;
}

}  // namespace quarvel::storage
