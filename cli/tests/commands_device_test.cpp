// Location, power thresholds, IGMP snooping, auto-backup and serial-port commands.

#include "commands_areas.hpp"

namespace quarvel::cli {
namespace {

using DeviceTest = AreaTest;

// The limits themselves are excluded: 90 is refused and 89.99 taken. The text is kept as typed, so
// "+1.5e2" is checked as 150 but stored unchanged.
TEST_F(DeviceTest, CoordinatesAreNumbersBelowTheirLimitStoredAsTyped) {
  const std::string latitude = "\nLatitude must be a decimal number between -90 and 90\n";
  const std::string longitude = "\nLongitude must be a decimal number between -180 and 180\n";
  // Several of these get past a careless parser: "nan" fails every comparison with a limit,
  // "12.5x" starts with a valid number, and "1e40" is a number but far too large.
  for (const char* bad : {"90", "-90", "91", "north", "nan", "inf", "1e40", "12.5x", "", "+-1"}) {
    EXPECT_EQ(run(config_location_latitude, arg::Text{bad}), latitude) << bad;
  }
  // Read as hexadecimal, "0x10" would be 16 and within the limits. It is refused because only
  // decimal notation counts.
  for (const char* bad : {"-180", "200", "0x10"}) {
    EXPECT_EQ(run(config_location_longitude, arg::Text{bad}), longitude) << bad;
  }
  // With no staged row the optional is empty; it does not fall back to the applied row.
  EXPECT_FALSE(newest_staged<LocationConfig>());
  EXPECT_EQ(run(config_location_latitude, arg::Text{"89.99"}), "");
  EXPECT_EQ(run(config_location_longitude, arg::Text{"-179.5"}), "");
  EXPECT_EQ(run(config_location_longitude, arg::Text{"+1.5e2"}), "");
  const auto row = *newest_staged<LocationConfig>();
  EXPECT_EQ(row.latitude, "89.99");
  // The second longitude replaces -179.5 in the newest row, while the latitude staged before it is
  // carried along.
  EXPECT_EQ(row.longitude, "+1.5e2");
}

TEST_F(DeviceTest, LocationNameIsCheckedThenShown) {
  EXPECT_EQ(run(config_location_name, arg::Text{"ab"}),
            "\n Please enter a name with more than 3 characters\n");
  // Four characters pass the length check, so only the check for control characters can refuse
  // this name.
  EXPECT_EQ(run(config_location_name, arg::Text{"Lab\x07"}),
            "\n Control characters are not allowed\n");
  EXPECT_EQ(run(config_location_show, arg::NoArg{}), "\nNo pending changes\n");
  EXPECT_EQ(run(config_location_name, arg::Text{"Lab"}), "");
  EXPECT_EQ(run(config_location_show, arg::NoArg{}),
            "\nLOCATIONCONFIGS\n\n--------------\n\nname:  => Lab\n");
}

// Both ends belong to the range: 30 is taken, while 31 and 8 are refused.
TEST_F(DeviceTest, VoltagesAreEachWithinNineToThirty) {
  const std::string refused = "\nVoltage must be betwen 9-30\n";
  EXPECT_EQ(run(config_power_warning_voltage, arg::Number{31}), refused);
  EXPECT_EQ(run(config_power_warning_voltage, arg::Number{8}), refused);
  EXPECT_EQ(run(config_power_warning_voltage, arg::Number{30}), "");
  // No test relates the thresholds to each other.
  EXPECT_EQ(run(config_power_hibernate_voltage, arg::Number{20}), "");
  EXPECT_EQ(run(config_power_wakeup_voltage, arg::Number{12}), "");
  const auto row = *newest_staged<PowerConfig>();
  EXPECT_EQ(row.hibernate_voltage, 20);
  EXPECT_EQ(row.wakeup_voltage, 12);
  EXPECT_EQ(row.warning_voltage, 30);
  // Lines follow the order of the fields, not of the commands: the warning voltage was set first
  // and is listed last.
  EXPECT_EQ(run(config_power_show, arg::NoArg{}),
            "\nPOWERCONFIGS\n\n--------------\n\nhibernate_voltage: 9 => 20\n"
            "\nwakeup_voltage: 10 => 12\n\nwarning_voltage: 11 => 30\n");
}

// "Already enabled" is decided by the applied row. The first command only stages the change, so
// the setting has to be applied before the same command can give that answer.
TEST_F(DeviceTest, IgmpAndAutoBackupSwitchesCompareWithTheAppliedRow) {
  EXPECT_EQ(run(config_igmp_snooping, arg::NoArg{}), "");
  EXPECT_TRUE(newest_staged<IgmpSnoopingConfig>()->snooping);
  apply_with(&IgmpSnoopingConfig::snooping, true);
  EXPECT_EQ(run(config_igmp_snooping, arg::NoArg{}), "\nIgmp Snooping already enabled\n");
  EXPECT_EQ(run(config_igmp_show, arg::NoArg{}), "\nNo pending changes\n");

  EXPECT_EQ(run(config_auto_backup_enable, arg::NoArg{}), "");
  apply_with(&AutoBackupConfig::enable, true);
  // Now the applied row says on and the newest staged row says off. The command answers from the
  // applied row and leaves the staged one as it is.
  stage_applied_with(&AutoBackupConfig::enable, false);
  EXPECT_EQ(run(config_auto_backup_enable, arg::NoArg{}), "\nTFTP Autoback already enabled\n");
  EXPECT_FALSE(newest_staged<AutoBackupConfig>()->enable);
}

TEST_F(DeviceTest, TftpEndpointIsOneWord) {
  const std::string refused =
      "\nPlease provide a valid endpoint for the tftp server (you can ommit tftp://, just provide "
      "the url/ip)\n";
  // "ab" is too short; the others contain a space, a line break or a tab.
  for (const char* bad : {"ab", "10.0.0.1 x", "host\r\nx", "tftp://a\tb"}) {
    EXPECT_EQ(run(config_auto_backup_tftp, arg::Text{bad}), refused) << bad;
  }
  EXPECT_FALSE(newest_staged<AutoBackupConfig>());
  EXPECT_EQ(run(config_auto_backup_tftp, arg::Text{"tftp://backup.lan/switch"}), "");
  EXPECT_EQ(newest_staged<AutoBackupConfig>()->tftp_url, "tftp://backup.lan/switch");
  EXPECT_EQ(run(config_auto_backup_show, arg::NoArg{}),
            "\nAUTOBACKUPCONFIGS\n\n--------------\n\ntftp_url:  => tftp://backup.lan/switch\n");
}

// Accepted and refused values are mixed in one run. Because each accepted one builds on the newest
// staged row, the last row must hold all six settings.
TEST_F(DeviceTest, SerialSettingsTakeTheirListedValues) {
  struct NumberCase {
    CommandFunction function;
    int32_t value;
    const char* message;
  };
  const char* bauds =
      "\nValid values <300,1200,2400,4800,9600,14400,19200,28800,38400,57600,115200>\n";
  // Baud rates are looked up in a list, not in a range: 11400 lies between 9600 and 14400 and is
  // still refused. The TCP port is a range whose upper end, 65535, is included.
  const NumberCase numbers[] = {
      {config_serial_baud, 11400, bauds},
      {config_serial_baud, 100, bauds},
      {config_serial_baud, 14400, ""},
      {config_serial_databits, 6, "\nValid values <7,8>\n"},
      {config_serial_databits, 7, ""},
      {config_serial_stopbits, 3, "\nValid values <1,2>\n"},
      {config_serial_stopbits, 2, ""},
      // A TCP port the bridge can listen on.
      {config_serial_tcpport, 0, "\nValid values <1-65535>\n"},
      {config_serial_tcpport, -1, "\nValid values <1-65535>\n"},
      {config_serial_tcpport, 70000, "\nValid values <1-65535>\n"},
      {config_serial_tcpport, 65535, ""},
  };
  for (const auto& c : numbers) {
    EXPECT_EQ(run(c.function, arg::Number{c.value}), c.message) << c.value;
  }
  EXPECT_EQ(run(config_serial_parity, arg::Text{"X"}), "\n valid values <N, E, O>\n");
  // Parity and mode are accepted in any case and stored in capitals, so "e" becomes "E".
  EXPECT_EQ(run(config_serial_parity, arg::Text{"e"}), "");
  EXPECT_EQ(run(config_serial_mode, arg::Text{"modbus"}),
            "\n valid values <console, raw, modbustcp, modbusrtu>\n");
  EXPECT_EQ(run(config_serial_mode, arg::Text{"ModbusTCP"}), "");
  const auto row = *newest_staged<SerialConfig>();
  EXPECT_EQ(row.baud, 14400);
  EXPECT_EQ(row.databits, 7);
  EXPECT_EQ(row.stopbits, 2);
  EXPECT_EQ(row.tcpport, 65535);
  EXPECT_EQ(row.parity, "E");
  EXPECT_EQ(row.mode, "MODBUSTCP");
  // Six accepted commands give six rows: baud, data bits, stop bits, TCP port, parity and mode. A
  // refused value that was staged anyway would raise the count.
  EXPECT_EQ(staged_rows<SerialConfig>().size(), 6u);
}

}  // namespace
}  // namespace quarvel::cli
