/*
 * Covers the small areas whose rows turn into a handful of switch commands or none, along with
 * their default rows. The icli_lines functions are tested on rows built in place. The apply_icli
 * functions are tested on the database, where the boot flag selects the applied row and its
 * absence the staged one. The power area also depends on the board model, which it takes from a
 * cached file under the temp root.
 */
#include <gtest/gtest.h>

#include "area_db_test.hpp"
#include "areas/discovery.hpp"
#include "areas/location.hpp"
#include "areas/power.hpp"
#include "areas/serial.hpp"
#include "areas/switch.hpp"

namespace quarvel {
namespace {

using switch_access::SwitchModel;

// Expected rows start from plain structs and are compared whole, so fields not assigned here must
// match the structs' own defaults.
TEST(AreaSwitchTest, Defaults) {
  SwitchConfig sw;
  sw.name = "Quarvel Switch";
  sw.host_name = "Quarvel_Switch";
  sw.pause_frame = true;
  sw.revert_timer = 300;
  sw.mac_aging_time = 300;
  sw.port_count = 14;
  EXPECT_EQ(switch_cfg::default_config(), sw);

  SerialConfig serial;
  serial.baud = 115200;
  serial.databits = 8;
  serial.mode = "CONSOLE";
  serial.parity = "N";
  serial.stopbits = 1;
  serial.tcpport = 502;
  EXPECT_EQ(serial::default_config(), serial);

  EXPECT_EQ(location::default_config(), LocationConfig{});
}

TEST(AreaSwitchTest, SwitchSendsOnlyTheAgingTime) {
  auto config = switch_cfg::default_config();
  config.mac_aging_time = 600;
  // A changed host name leaves no trace in the commands; the aging time is the one value of this
  // row that is sent.
  config.host_name = "other";
  EXPECT_EQ(switch_cfg::icli_lines(config),
            (IcliLines{"conf t", "mac address-table aging-time 600", "end"}));
}

// With tab off, all four protocols are disabled whatever their own flags say. Disabled protocols
// still get a line, so the list has four entries in both cases and a protocol that was on before
// is turned off.
TEST(AreaSwitchTest, DiscoveryTabIsTheMasterSwitch) {
  DiscoveryConfig all_on{
      .ubiquiti = true, .cisco = true, .lldp = true, .tab = false, .broadcast = true};
  EXPECT_EQ(discovery::icli_lines(all_on),
            (IcliLines{"discovery ubiquiti disable", "discovery cisco disable",
                       "discovery lldp disable", "discovery broadcast disable"}));

  DiscoveryConfig lldp_only{.lldp = true, .tab = true};
  EXPECT_EQ(discovery::icli_lines(lldp_only),
            (IcliLines{"discovery ubiquiti disable", "discovery cisco disable",
                       "discovery lldp enable", "discovery broadcast disable"}));
}

TEST(AreaSwitchTest, PowerThresholdsOnlyOnTheDcModel) {
  // The warning voltage of 11 does not appear in the command, which carries the hibernate and
  // wakeup values in that order.
  const PowerConfig config{.hibernate_voltage = 9, .wakeup_voltage = 10, .warning_voltage = 11};
  EXPECT_EQ(power::icli_lines(config, SwitchModel::Port14Dc),
            (IcliLines{"dcdc set thresholds 9 10"}));
  for (auto other : {SwitchModel::Legacy14Ac, SwitchModel::Port14Ac, SwitchModel::Port14Idc,
                     SwitchModel::Port8Dc, SwitchModel::Port6Mini}) {
    EXPECT_TRUE(power::icli_lines(config, other).empty());
  }
  EXPECT_TRUE(power::icli_lines(config, std::nullopt).empty());
}

class AreaSwitchDbTest : public testing::AreaDbTest {};

TEST_F(AreaSwitchDbTest, BuildersReadTheStagedOrTheAppliedRow) {
  for (bool boot : {false, true}) {
    EXPECT_TRUE(switch_cfg::apply_icli(db, boot).empty());
    EXPECT_TRUE(discovery::apply_icli(db, boot).empty());
  }
  add(switch_cfg::default_config(), true);
  add(DiscoveryConfig{.broadcast = true}, true);
  // Nothing staged: nothing to send outside boot.
  EXPECT_TRUE(switch_cfg::apply_icli(db, false).empty());
  EXPECT_TRUE(discovery::apply_icli(db, false).empty());

  auto sw = switch_cfg::default_config();
  sw.mac_aging_time = 600;
  add(sw, false);
  add(DiscoveryConfig{.lldp = true, .tab = true}, false);
  // Both kinds of row now exist, and they differ: 300 is applied and 600 staged, so the value in
  // the line tells which row was read.
  EXPECT_EQ(switch_cfg::apply_icli(db, true)[1], "mac address-table aging-time 300");
  EXPECT_EQ(switch_cfg::apply_icli(db, false)[1], "mac address-table aging-time 600");
  // The applied row asks for broadcast but leaves tab off, so the line says disable.
  EXPECT_EQ(discovery::apply_icli(db, true)[3], "discovery broadcast disable");
  EXPECT_EQ(discovery::apply_icli(db, false)[2], "discovery lldp enable");
}

class AreaPowerDcTest : public testing::AreaDbTest {
 protected:
  AreaPowerDcTest() : AreaDbTest("ZP8-14-600-DC") {}
};

TEST_F(AreaPowerDcTest, ThresholdsFollowTheModel) {
  EXPECT_TRUE(power::apply_icli(db, true).empty());
  add(PowerConfig{.hibernate_voltage = 9, .wakeup_voltage = 10, .warning_voltage = 11}, true);
  EXPECT_EQ(power::apply_icli(db, true), (IcliLines{"dcdc set thresholds 9 10"}));
  EXPECT_TRUE(power::apply_icli(db, false).empty());

  // Overwriting the cached model changes the next answer, so the model is looked up on each call
  // and not kept from the first one.
  root.write_file("/tmp/switch_model", "ZP8-14-600-AC");
  EXPECT_TRUE(power::apply_icli(db, true).empty());

  // No cache and an unreadable board partition: the model is unknown.
  root.remove("/tmp/switch_model");
  root.add_stub("strings", "", 1);
  EXPECT_TRUE(power::apply_icli(db, true).empty());
}

}  // namespace
}  // namespace quarvel
