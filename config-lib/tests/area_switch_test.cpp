#include <gtest/gtest.h>

#include "configs/discovery.hpp"
#include "configs/location.hpp"
#include "configs/power.hpp"
#include "configs/serial.hpp"
#include "configs/switch.hpp"

namespace quarvel {
namespace {

using switch_access::SwitchModel;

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
  config.host_name = "other";
  EXPECT_EQ(switch_cfg::icli_lines(config),
            (IcliLines{"conf t", "mac address-table aging-time 600", "end"}));
}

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
  const PowerConfig config{.hibernate_voltage = 9, .wakeup_voltage = 10, .warning_voltage = 11};
  EXPECT_EQ(power::icli_lines(config, SwitchModel::Port14Dc),
            (IcliLines{"dcdc set thresholds 9 10"}));
  for (auto other : {SwitchModel::Legacy14Ac, SwitchModel::Port14Ac, SwitchModel::Port14Idc,
                     SwitchModel::Port8Dc, SwitchModel::Port6Mini}) {
    EXPECT_TRUE(power::icli_lines(config, other).empty());
  }
  EXPECT_TRUE(power::icli_lines(config, std::nullopt).empty());
}

}  // namespace
}  // namespace quarvel
