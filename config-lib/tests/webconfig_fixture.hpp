#pragma once

// A migrated database holding the applied default row of every table, as a new switch
// has it, for the tests of the configuration document.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "area_test_db.hpp"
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
#include "areas/table_list.hpp"
#include "areas/vlan.hpp"
#include "tables/config_traits.hpp"
#include "tables/table_defaults.hpp"

namespace quarvel::testing {

class WebconfigDb : public AreaDb {
 public:
  explicit WebconfigDb(std::string_view model = kModel14) : AreaDb(model) {}

  // Every table's default row, applied; `ports` ports with VLAN 1 and instances 1 .. 7.
  void add_defaults(int32_t ports) {
    add(switch_cfg::default_config(), true);
    CredentialsConfig cred = credentials::default_config();
    cred.hashed_password = credentials::password_digest(cred.password);
    cred.password.clear();
    add(cred, true);
    add(webconfig::discovery_default(), true);
    add(ipv4::default_config(), true);
    add(ipv6::default_config(), true);
    add(mirror::default_config(), true);
    add(ntp::default_config(), true);
    add(radius::default_config(), true);
    add(webconfig::smtp_default(), true);
    add(ssh::default_config(), true);
    add(snmp::default_config(), true);
    add(storm_control::default_config(), true);
    add(webconfig::syslog_default(), true);
    add(stp::default_config(), true);
    add(webconfig::webserver_default(), true);
    add(autobackup::default_config(), true);
    add(IgmpSnoopingConfig{}, true);
    add(location::default_config(), true);
    add(webconfig::power_default(), true);
    add(serial::default_config(), true);
    add(webconfig::lag_default(), true);
    add_ports(ports);
    for (int32_t i = 1; i <= 7; ++i) add(stp::msti_config_for_ports(i, ports), true);
    add(vlan::new_config(1, ports), true);
  }

  // The newest staged row of a one-record table.
  template <class R>
  std::optional<R> staged() {
    return SingleRowConfig<R>::load_staged_or_applied(db, true);
  }

  // Every staged row of a table, oldest first.
  template <class R>
  std::vector<R> staged_rows() {
    return sql::fetch<R>(db, sql::select<R>()
                                 .filter(sql::eq(sql::column<R>("applied_status"), int32_t{0}))
                                 .order_by(sql::asc(sql::column<R>("id"))))
        .value();
  }

  // The tables that hold staged rows with their counts ("switchconfigs 1"), by name.
  std::vector<std::string> staged_tables() {
    std::vector<std::string> out;
    for_each_record_type([&]<class R>() {
      if (auto n = staged_rows<R>().size(); n != 0) {
        out.push_back(std::string(R::kTable) + " " + std::to_string(n));
      }
    });
    std::ranges::sort(out);
    return out;
  }
};

}  // namespace quarvel::testing
