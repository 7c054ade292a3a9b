#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>
#include <type_traits>
#include <vector>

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
#include "areas/service_flags.hpp"
#include "areas/snmp.hpp"
#include "areas/ssh.hpp"
#include "areas/storm_control.hpp"
#include "areas/stp.hpp"
#include "areas/switch.hpp"
#include "areas/table_list.hpp"
#include "areas/vlan.hpp"
#include "sql/executor.hpp"
#include "sql/transaction.hpp"
#include "store/boot.hpp"
#include "switch_access/board_info.hpp"
#include "tables/config_traits.hpp"
#include "tables/records.hpp"
#include "tables/table_defaults.hpp"

namespace quarvel::storage {

namespace {

using SetupResult = std::expected<void, std::string>;

// A table holds a configuration once it has an applied row.
template <class R>
std::expected<bool, sql::DbError> has_applied_row(ConfigDb& db) {
  auto rows = sql::fetch<R>(
      db, sql::select<R>().filter(sql::eq(sql::column<R>("applied_status"), int32_t{1})).limit(1));
  if (!rows) return std::unexpected(std::move(rows.error()));
  return !rows->empty();
}

// Which tables already hold a configuration; an applied row in any of them makes the
// database an existing configuration, whose tables keep what they have.
struct Holdings {
  std::vector<std::string_view> configured;  // table names

  bool any() const { return !configured.empty(); }
  template <class R>
  bool has() const {
    return std::ranges::find(configured, R::kTable) != configured.end();
  }
  // The tables that get a default: every table without a configuration, except the MSTI
  // instances of an existing configuration, which the administrator may have deleted.
  template <class R>
  bool wants_default() const {
    if (has<R>()) return false;
    if constexpr (std::is_same_v<R, STPMstiConfig>) return !any();
    return !ListRecord<R> || std::is_same_v<R, PortConfig> || std::is_same_v<R, VlanConfig>;
  }
};

std::expected<Holdings, sql::DbError> read_holdings(ConfigDb& db) {
  Holdings holdings;
  std::optional<sql::DbError> failure;
  for_each_record_type([&]<class R>() {
    if (failure) return;
    auto has = has_applied_row<R>(db);
    if (!has) {
      failure = std::move(has.error());
    } else if (*has) {
      holdings.configured.push_back(R::kTable);
    }
  });
  if (failure) return std::unexpected(std::move(*failure));
  return holdings;
}

bool wants_any_default(const Holdings& holdings) {
  bool wanted = false;
  for_each_record_type([&]<class R>() { wanted = wanted || holdings.wants_default<R>(); });
  return wanted;
}

// Inserts a default record as a staged row; the failure text names the row.
template <class R>
std::expected<int64_t, std::string> insert_staged(ConfigDb& db, R record,
                                                  const std::string& failure_text) {
  record.id.reset();
  record.applied_status = 0;
  auto id = sql::insert(db, record);
  if (!id) return std::unexpected(failure_text + ": " + id.error().to_string());
  return *id;
}

// Runs steps in order until one fails; each default goes only into a table that wants it
// and is committed right after its insertion.
class Sequence {
 public:
  Sequence(ConfigDb& db, const Holdings& holdings) : db_(db), holdings_(holdings) {}

  template <class F>
  Sequence& then(F&& step) {
    if (result_) result_ = step();
    return *this;
  }
  template <class R>
  Sequence& insert(R record, const std::string& failure_text) {
    if (!holdings_.wants_default<R>()) return *this;
    return then([&]() -> SetupResult {
      auto id = insert_staged(db_, std::move(record), failure_text);
      if (!id) return std::unexpected(id.error());
      commit<R>();
      return {};
    });
  }
  template <class R>
  Sequence& insert_default(R record, std::string_view type_name) {
    return insert(std::move(record), "Failed to insert " + std::string(type_name));
  }
  SetupResult result() const { return result_; }

 private:
  // The commits report nothing but the credentials' own failures.
  template <class R>
  void commit() {
    if constexpr (std::is_same_v<R, CredentialsConfig>) {
      if (auto r = credentials::commit_staged(db_); !r) {
        std::printf("Failed to commit the default credentials: %s\n",
                    r.error().to_string().c_str());
      }
    } else {
      (void)SingleRowConfig<R>::commit_staged(db_);
    }
  }

  ConfigDb& db_;
  const Holdings& holdings_;
  SetupResult result_;
};

// A list entry's default, committed by its key.
template <class R>
SetupResult insert_entry(ConfigDb& db, R record, const std::string& failure_text) {
  const int32_t key = record.conf_mark_no;
  auto id = insert_staged(db, std::move(record), failure_text);
  if (!id) return std::unexpected(id.error());
  (void)MultiRowConfig<R>::commit_staged_mark(db, key);
  return {};
}

SetupResult write_defaults(ConfigDb& db, const Holdings& holdings, int32_t port_total,
                           bool sfp_rows) {
  Sequence seq(db, holdings);
  seq.insert(switch_cfg::default_config(), "Failed to insert SwitchConfig defaults")
      .insert(credentials::default_config(), "Failed to insert default CredentialsConfig default")
      .insert(webconfig::discovery_default(), "Failed to insert DiscoveryConfig default")
      .insert(ipv4::default_config(), "Failed to insert IPv4Config default")
      .insert(ipv6::default_config(), "Failed to insert IPv6Config default")
      .insert_default(mirror::default_config(), "MirrorConfig")
      .insert_default(ntp::default_config(), "NtpConfig");
  if (holdings.wants_default<PortConfig>()) {
    for (int32_t port = 1; port <= port_total; ++port) {
      PortConfig row = port::new_config(port);
      if (sfp_rows && port == port_total - 1) row.sfp_no = 1;
      if (sfp_rows && port == port_total) row.sfp_no = 2;
      seq.then([&] {
        return insert_entry(db, row,
                            "Failed to insert default port conf for port: " + std::to_string(port));
      });
    }
  }
  // The instances and VLAN 1 build their port lists from the port rows, counted inside
  // this set-up's transaction.
  int32_t ports = 0;
  seq.then([&]() -> SetupResult {
    auto count = port::count_ports(db);
    if (!count) return std::unexpected("Failed to count the ports: " + count.error().to_string());
    ports = *count;
    return {};
  });
  if (holdings.wants_default<STPMstiConfig>()) {
    for (int32_t instance = 1; instance <= 7; ++instance) {
      seq.then([&] {
        return insert_entry(
            db, stp::msti_config_for_ports(instance, ports),
            "Failed to insert default msti for instance " + std::to_string(instance));
      });
    }
  }
  seq.insert_default(radius::default_config(), "RadiusConfig")
      .insert_default(webconfig::smtp_default(), "SMTPConfig")
      .insert_default(ssh::default_config(), "SSHConfig")
      .insert_default(snmp::default_config(), "SNMPConfig")
      .insert_default(storm_control::default_config(), "StormControlConfig")
      .insert_default(webconfig::syslog_default(), "SyslogConfig")
      .insert_default(stp::default_config(), "STPConfig")
      .insert_default(webconfig::webserver_default(), "WebServerConfig")
      .insert_default(autobackup::default_config(), "AutoBackupConfig")
      .insert_default(IgmpSnoopingConfig{}, "IgmpSnoopingConfig")
      .insert_default(location::default_config(), "LocationConfig")
      .insert_default(webconfig::power_default(), "PowerConfig")
      .insert_default(serial::default_config(), "SerialConfig")
      .insert_default(webconfig::lag_default(), "LagConfig")
      .insert_default(service_flags::default_config(), "QuarvelProcsConfig");
  if (holdings.wants_default<VlanConfig>()) {
    seq.then([&] {
      return insert_entry(db, vlan::new_config(1, ports), "Failed to insert VlanConfig defaults");
    });
  }
  return seq.result();
}

}  // namespace

std::expected<ConfigDb, std::string> setup_config_db() {
  ConfigDb db = open_config_db(true);
  // A failed read is not "no configuration": never write defaults over one.
  auto holdings = read_holdings(db);
  if (!holdings) {
    return std::unexpected("Failed to read the configuration when setting up config.db " +
                           holdings.error().to_string());
  }
  if (!wants_any_default(*holdings)) return db;

  // Only the port rows depend on the board.
  int32_t port_total = 0;
  bool sfp_rows = false;
  if (holdings->wants_default<PortConfig>()) {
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
    port_total = static_cast<int32_t>(ports->second);
    sfp_rows = switch_access::parse_model(*model) != switch_access::SwitchModel::Port6Mini;
  }
  // One transaction: a set-up cut short leaves no table with a half-written default,
  // and the next start writes them all again.
  auto tx = sql::Transaction::begin(db);
  if (!tx) {
    return std::unexpected("Failed to set up config.db: " + tx.error().to_string());
  }
  if (auto written = write_defaults(db, *holdings, port_total, sfp_rows); !written) {
    return std::unexpected(written.error());
  }
  if (auto done = tx->commit(); !done) {
    return std::unexpected("Failed to set up config.db: " + done.error().to_string());
  }
  return db;
}

}  // namespace quarvel::storage
