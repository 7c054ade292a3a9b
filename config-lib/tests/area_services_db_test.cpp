// The builders of the SNMP, SSH, web-server and NTP areas on the database: the staged
// row outside boot, the applied row at boot, nothing without a row.

#include <gtest/gtest.h>

#include <chrono>

#include "area_test_db.hpp"
#include "areas/ntp.hpp"
#include "areas/snmp.hpp"
#include "areas/ssh.hpp"
#include "areas/webserver.hpp"
#include "fixed_clock.hpp"

namespace quarvel {
namespace {

using namespace std::chrono;

template <class R, class Build, class Pure>
void expect_reads_the_right_row(R applied, R staged, Build build, Pure pure) {
  testing::AreaDb area(testing::kModel14);
  EXPECT_TRUE(build(area.db, false).empty()) << R::kTable;
  EXPECT_TRUE(build(area.db, true).empty()) << R::kTable;
  area.add(applied, true);
  // Only an applied row: outside boot there is nothing staged to apply.
  EXPECT_TRUE(build(area.db, false).empty()) << R::kTable;
  area.add(staged, false);
  EXPECT_EQ(build(area.db, false), pure(staged)) << R::kTable;
  EXPECT_EQ(build(area.db, true), pure(applied)) << R::kTable;
  EXPECT_NE(pure(staged), pure(applied)) << R::kTable;
}

TEST(AreaServicesDb, BuildersReadTheStagedRowOrAtBootTheAppliedOne) {
  SNMPConfig snmp_on = snmp::default_config();
  snmp_on.enable = true;
  expect_reads_the_right_row(snmp::default_config(), snmp_on, snmp::apply_system,
                             snmp::system_steps);

  SSHConfig ssh_moved = ssh::default_config();
  ssh_moved.port = 2222;
  expect_reads_the_right_row(ssh::default_config(), ssh_moved, ssh::apply_system,
                             ssh::system_steps);

  WebServerConfig web{std::nullopt, true, 443, false, 80, 0};
  WebServerConfig web_http = web;
  web_http.allow_http = true;
  expect_reads_the_right_row(web, web_http, webserver::apply_system, webserver::system_steps);

  const testing::FixedClock january(sys_days(year{2025} / January / 15));
  NtpConfig ntp_on = ntp::default_config();
  ntp_on.enable = true;
  ntp_on.host = "10.0.0.5";
  expect_reads_the_right_row(
      ntp::default_config(), ntp_on,
      [&](storage::ConfigDb& db, bool boot) { return ntp::apply_icli(db, boot, january); },
      [&](const NtpConfig& row) { return ntp::icli_lines(row, january); });
}

}  // namespace
}  // namespace quarvel
