#pragma once

// The one-record tables whose columns the document shows, each with the row the page
// shows while the table has none: a page's first change to such a table starts from it.

#include "areas/autobackup.hpp"
#include "areas/credentials.hpp"
#include "areas/ipv4.hpp"
#include "areas/ipv6.hpp"
#include "areas/location.hpp"
#include "areas/mirror.hpp"
#include "areas/ntp.hpp"
#include "areas/radius.hpp"
#include "areas/serial.hpp"
#include "areas/snmp.hpp"
#include "areas/ssh.hpp"
#include "areas/storm_control.hpp"
#include "areas/stp.hpp"
#include "areas/switch.hpp"
#include "tables/records.hpp"
#include "tables/table_defaults.hpp"

namespace quarvel::bidir_data {

// In the order of the apply handlers; `f` is called as
// `f.template operator()<R>(default_row)`, `default_row` an `R (*)()`.
template <class F>
void for_each_document_table(F&& f) {
  f.template operator()<SwitchConfig>(&switch_cfg::default_config);
  f.template operator()<CredentialsConfig>(&credentials::default_config);
  f.template operator()<DiscoveryConfig>(&webconfig::discovery_default);
  f.template operator()<IPv4Config>(&ipv4::default_config);
  f.template operator()<IPv6Config>(&ipv6::default_config);
  f.template operator()<MirrorConfig>(&mirror::default_config);
  f.template operator()<NtpConfig>(&ntp::default_config);
  f.template operator()<RadiusConfig>(&radius::default_config);
  f.template operator()<SMTPConfig>(&webconfig::smtp_default);
  f.template operator()<SNMPConfig>(&snmp::default_config);
  f.template operator()<SSHConfig>(&ssh::default_config);
  f.template operator()<StormControlConfig>(&storm_control::default_config);
  f.template operator()<SyslogConfig>(&webconfig::syslog_default);
  f.template operator()<STPConfig>(&stp::default_config);
  f.template operator()<WebServerConfig>(&webconfig::webserver_default);
  f.template operator()<AutoBackupConfig>(&autobackup::default_config);
  f.template operator()<IgmpSnoopingConfig>(+[] { return IgmpSnoopingConfig{}; });
  f.template operator()<LocationConfig>(&location::default_config);
  f.template operator()<PowerConfig>(&webconfig::power_default);
  f.template operator()<SerialConfig>(&serial::default_config);
  f.template operator()<LagConfig>(&webconfig::lag_default);
}

}  // namespace quarvel::bidir_data
