#include "staging/staging.hpp"

#include <cstdio>

#include "areas/credentials.hpp"
#include "areas/ntp_zones.hpp"
#include "areas/port.hpp"
#include "areas/storm_control.hpp"
#include "areas/switch.hpp"
#include "document/conversions.hpp"
#include "logging/switch_log.hpp"
#include "sql/transaction.hpp"
#include "staging/stage_support.hpp"
#include "staging/validate.hpp"
#include "tables/table_defaults.hpp"
#include "text/unicode_case.hpp"

namespace quarvel::bidir_data {

std::string StageError::to_string() const {
  return where.empty() ? message : where + ": " + message;
}

}  // namespace quarvel::bidir_data

namespace quarvel::webconfig {
namespace {

using bidir_data::parse_i32;
using text::to_upper_unicode;

// The rule of the one-record tables: with no row at all a whole row is made from
// `fresh` and the document; otherwise a staged row only when a mapped column differs.
// `map` sets the mapped columns from the document.
template <class R, class Map>
StageResult stage_single(storage::ConfigDb& db, R fresh, Map map) {
  auto current = current_row<R>(db);
  if (!current) return std::unexpected(current.error());
  if (!*current) {
    map(fresh);
    return insert_staged(db, std::move(fresh));
  }
  R next = **current;
  map(next);
  if (next == **current) return {};
  return insert_staged(db, std::move(next));
}

int32_t int_or(std::string_view text, int32_t fallback) {
  return parse_i32(text).value_or(fallback);
}

StageResult stage_switch(storage::ConfigDb& db, const ConfigDataJson& d) {
  SwitchConfig fresh = switch_cfg::default_config();
  fresh.config_version = static_cast<int32_t>(d.config_version);
  return stage_single(db, fresh, [&](SwitchConfig& r) {
    r.name = d.switch_name;
    r.host_name = d.switch_hostname;
    r.revert_timer = int_or(d.switch_revert_timer, 300);
    r.mac_aging_time = int_or(d.options_mac_aging, 300);
    r.pause_frame = d.storm_control_pause_frame;
  });
}

StageResult stage_credentials(storage::ConfigDb& db, const ConfigDataJson& d) {
  auto current = current_row<CredentialsConfig>(db);
  if (!current) return std::unexpected(current.error());
  const bool had_row = current->has_value();
  const CredentialsConfig base = had_row ? **current : credentials::default_config();
  CredentialsConfig next = base;
  next.name = d.credentials_name;
  next.password = d.credentials_password;
  next.console_login = d.credentials_console_login;
  if (d.credentials_password.empty() && !d.credentials_hashed_password.empty() &&
      d.credentials_hashed_password != base.hashed_password) {
    next.hashed_password = d.credentials_hashed_password;
  }
  if (had_row && next == base) return {};
  return insert_staged(db, std::move(next));
}

StageResult stage_discovery(storage::ConfigDb& db, const ConfigDataJson& d) {
  return stage_single(db, discovery_default(), [&](DiscoveryConfig& r) {
    r.ubiquiti = d.discovery_ubiquiti;
    r.cisco = d.discovery_cisco;
    r.lldp = d.discovery_lldp;
    r.tab = d.discovery_discovery_tab;
    r.broadcast = d.discovery_broadcast_on_protocols;
  });
}

StageResult stage_ipv4(storage::ConfigDb& db, const ConfigDataJson& d) {
  return stage_single(db, IPv4Config{}, [&](IPv4Config& r) {
    r.mode = to_upper_unicode(d.ipv4_mode);
    r.address = d.ipv4_address;
    r.netmask = d.ipv4_netmask;
    r.gateway = d.ipv4_gateway;
    r.primary_dns = d.ipv4_primary_dns;
    r.secondary_dns = d.ipv4_secondary_dns;
  });
}

StageResult stage_ipv6(storage::ConfigDb& db, const ConfigDataJson& d) {
  return stage_single(db, IPv6Config{}, [&](IPv6Config& r) {
    r.mode = to_upper_unicode(d.ipv6_mode);
    r.address = d.ipv6_address;
    r.gateway = d.ipv6_gateway;
    r.primary_dns = d.ipv6_primary_dns;
    r.secondary_dns = d.ipv6_secondary_dns;
    r.enable = d.ipv6_enable;
  });
}

StageResult stage_mirror(storage::ConfigDb& db, const ConfigDataJson& d) {
  return stage_single(db, MirrorConfig{}, [&](MirrorConfig& r) {
    r.port = int_or(d.mirror.port, 0);
    r.remote_host = d.mirror.remote_host;
    r.filter_mac = d.mirror.filter_mac;
    r.filter_ip = d.mirror.filter_ip;
    r.ports = bidir_data::join_commas(d.mirror.ports);
  });
}

StageResult stage_ntp(storage::ConfigDb& db, const ConfigDataJson& d) {
  return stage_single(db, NtpConfig{}, [&](NtpConfig& r) {
    r.host = d.ntp_host;
    r.zone = ntp::zone_name_from_label(d.ntp_zone);
    r.enable = d.ntp_enable;
  });
}

StageResult stage_radius(storage::ConfigDb& db, const ConfigDataJson& d) {
  return stage_single(db, RadiusConfig{}, [&](RadiusConfig& r) {
    r.host = d.radius_host;
    r.secret = d.radius_secret;
    r.port = int_or(d.radius_port, 1812);
    r.enable = d.radius_enable;
  });
}

StageResult stage_smtp(storage::ConfigDb& db, const ConfigDataJson& d) {
  return stage_single(db, SMTPConfig{}, [&](SMTPConfig& r) {
    r.host = d.smtp_host;
    r.address = d.smtp_address;
    r.password = d.smtp_password;
    r.username = d.smtp_username;
    r.from_address = d.smtp_from_address;
    r.port = int_or(d.smtp_port, 25);
    r.enable = d.smtp_enable;
    r.secure = d.smtp_secure != "NO";
  });
}

StageResult stage_snmp(storage::ConfigDb& db, const ConfigDataJson& d) {
  return stage_single(db, SNMPConfig{}, [&](SNMPConfig& r) {
    r.community = d.snmp_server_community;
    r.contact = d.snmp_server_contact;
    r.location = d.snmp_server_location;
    r.enable = d.snmp_server_enable;
    r.version_1 = d.snmp_server_version_1;
    r.version_2c = d.snmp_server_version_2c;
  });
}

StageResult stage_ssh(storage::ConfigDb& db, const ConfigDataJson& d) {
  return stage_single(db, SSHConfig{}, [&](SSHConfig& r) {
    r.port = int_or(d.ssh_port, 22);
    r.enable = d.ssh_enable;
    r.allow_passwords = d.ssh_allow_passwords;
    r.allow_telnet = d.ssh_allow_telnet;
  });
}

// Loop protection lives here, in the column the switch is sent; pause frames stay on the
// switch record.
StageResult stage_storm_control(storage::ConfigDb& db, const ConfigDataJson& d) {
  return stage_single(db, storm_control::default_config(), [&](StormControlConfig& r) {
    r.broadcast = to_upper_unicode(d.storm_control_broadcast);
    r.multicast = to_upper_unicode(d.storm_control_multicast);
    r.unicast = to_upper_unicode(d.storm_control_unicast);
    r.loop_protection = d.storm_control_loop_protection;
  });
}

StageResult stage_syslog(storage::ConfigDb& db, const ConfigDataJson& d) {
  return stage_single(db, SyslogConfig{}, [&](SyslogConfig& r) {
    r.host = d.syslog_host;
    r.port = d.syslog_port;
    r.exclude = d.syslog_exclude;
    r.buffer_size = int_or(d.syslog_buffer_size, 128);
    r.enable = d.syslog_enable;
    r.log_logins = d.syslog_log_logins;
    r.log_name = d.syslog_log_name;
  });
}

StageResult stage_stp(storage::ConfigDb& db, const ConfigDataJson& d) {
  return stage_single(db, STPConfig{}, [&](STPConfig& r) {
    r.version = d.stp_version;
    r.cist_regionname = d.mstp_name;
    r.cist_revision = static_cast<int32_t>(d.mstp_revision);
    r.max_age = int_or(d.stp_max_age, 20);
    r.hello_time = int_or(d.stp_hello_time, 2);
    r.forward_delay = int_or(d.stp_forward_delay, 15);
    r.priority = int_or(d.stp_priority, 32768);
    r.enable = d.stp_enable;
    r.lag_enable = d.stp_lag_enable;
  });
}

StageResult stage_webserver(storage::ConfigDb& db, const ConfigDataJson& d) {
  return stage_single(db, WebServerConfig{}, [&](WebServerConfig& r) {
    r.https_enable = d.https_enable;
    r.https_port = int_or(d.https_port, 443);
    r.allow_http = d.https_allow_http;
    r.http_port = int_or(d.https_http_port, 80);
  });
}

StageResult stage_autobackup(storage::ConfigDb& db, const ConfigDataJson& d) {
  return stage_single(db, AutoBackupConfig{}, [&](AutoBackupConfig& r) {
    r.tftp_url = d.auto_backup_tftp_url;
    r.enable = d.auto_backup_enable;
  });
}

StageResult stage_igmp(storage::ConfigDb& db, const ConfigDataJson& d) {
  return stage_single(db, IgmpSnoopingConfig{},
                      [&](IgmpSnoopingConfig& r) { r.snooping = d.options_igmp_snooping; });
}

StageResult stage_location(storage::ConfigDb& db, const ConfigDataJson& d) {
  return stage_single(db, LocationConfig{}, [&](LocationConfig& r) {
    r.name = d.switch_location;
    r.latitude = d.gps_latitude;
    r.longitude = d.gps_longitude;
  });
}

StageResult stage_power(storage::ConfigDb& db, const ConfigDataJson& d) {
  return stage_single(db, PowerConfig{}, [&](PowerConfig& r) {
    r.hibernate_voltage = int_or(d.power_hibernate_voltage, 9);
    r.wakeup_voltage = int_or(d.power_wakeup_voltage, 9);
    r.warning_voltage = int_or(d.power_warning_voltage, 9);
  });
}

StageResult stage_serial(storage::ConfigDb& db, const ConfigDataJson& d) {
  return stage_single(db, SerialConfig{}, [&](SerialConfig& r) {
    r.mode = to_upper_unicode(d.serial_mode);
    r.parity = to_upper_unicode(d.serial_parity);
    r.baud = int_or(d.serial_baud_rate, 115200);
    r.databits = int_or(d.serial_data_bits, 8);
    r.stopbits = int_or(d.serial_stop_bits, 1);
    r.tcpport = int_or(d.serial_tcp_port, 502);
  });
}

StageResult stage_lag(storage::ConfigDb& db, const ConfigDataJson& d) {
  return stage_single(db, LagConfig{}, [&](LagConfig& r) {
    r.destination_mac = d.aggregation_mode_destination_mac;
    r.source_mac = d.aggregation_mode_source_mac;
    r.source_destination_ip = d.aggregation_mode_source_destination_ip;
    r.source_destination_port = d.aggregation_mode_source_destination_port;
  });
}

using Slot = StageResult (*)(storage::ConfigDb&, const ConfigDataJson&);

// The order of the apply handlers: list tables first.
constexpr Slot kSlots[] = {
    stage_access_controls,
    stage_ports,
    stage_ping_watchdogs,
    stage_port_bounces,
    stage_ssh_keys,
    stage_vlans,
    stage_qos_rules,
    stage_msti,
    stage_switch,
    stage_credentials,
    stage_discovery,
    stage_ipv4,
    stage_ipv6,
    stage_mirror,
    stage_ntp,
    stage_radius,
    stage_smtp,
    stage_snmp,
    stage_ssh,
    stage_storm_control,
    stage_syslog,
    stage_stp,
    stage_webserver,
    stage_autobackup,
    stage_igmp,
    stage_location,
    stage_power,
    stage_serial,
    stage_lag,
};
static_assert(std::size(kSlots) == 29);

// A new staged switch row one version above the current one.
StageResult raise_version(storage::ConfigDb& db) {
  auto current = current_row<SwitchConfig>(db);
  if (!current) return std::unexpected(current.error());
  SwitchConfig row = current->value_or(switch_cfg::default_config());
  // The column keeps an unsigned 32-bit number: it wraps, it never overflows.
  row.config_version =
      static_cast<int32_t>(static_cast<uint32_t>(row.config_version) + uint32_t{1});
  row.id.reset();
  row.applied_status = 0;
  if (auto id = sql::insert(db, row); !id) {
    if (!logging::log_event(logging::log_file_path(), "ERROR STAGING CONFIG",
                            id.error().to_string())) {
      std::printf("Failed to log error\n");
    }
    return std::unexpected(StageError(StageError::Kind::Database, std::string(SwitchConfig::kTable),
                                      id.error().to_string()));
  }
  return {};
}

}  // namespace
}  // namespace quarvel::webconfig

namespace quarvel::bidir_data {

StageResult stage_credentials_json(storage::ConfigDb& db, const ConfigDataJson& doc) {
  return sql::in_transaction(
      db, [&]() -> StageResult { return webconfig::stage_credentials(db, doc); });
}

StageResult stage_config_json(storage::ConfigDb& db, const ConfigDataJson& doc) {
  return sql::in_transaction(db, [&]() -> StageResult {
    auto port_rows = webconfig::applied_list<PortConfig>(db);
    if (!port_rows) return std::unexpected(port_rows.error());
    std::vector<int32_t> ports;
    ports.reserve(port_rows->size());
    for (const PortConfig& row : *port_rows) ports.push_back(row.conf_mark_no);
    ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
    if (auto valid = validate_config_json(doc, ports); !valid) return valid;
    for (const auto slot : webconfig::kSlots) {
      if (auto r = slot(db, doc); !r) return r;
    }
    return webconfig::raise_version(db);
  });
}

}  // namespace quarvel::bidir_data
