// The show commands of the top mode, from fixture status, MAC-table and spike files and
// database rows.

#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <fstream>
#include <sstream>

#include "build_paths.h"
#include "commands/commands.hpp"
#include "commands/show_text.hpp"
#include "commands_fixture.hpp"
#include "status_file.hpp"
#include "status_readers/db_status_inputs.hpp"

namespace quarvel::cli {
namespace {

// Reads the expected text of a report from the test data directory. A file that cannot be opened
// gives an empty string and no error of its own, so the comparison with the report is what fails.
std::string golden(std::string_view name) {
  std::ifstream file(std::string(QUARVEL_TEST_DATA) + "/" + std::string(name));
  std::stringstream content;
  content << file.rdbuf();
  return content.str();
}

// Starts from the defaults of port 1 and replaces four fields, so the counters of the entry stay
// at their defaults whatever number it is given.
PortDataJson port_entry(std::string number, std::string link, std::string poe, std::string power) {
  PortDataJson port = PortDataJson::with_defaults(1);
  port.number = std::move(number);
  port.link = std::move(link);
  port.poe = std::move(poe);
  port.power = std::move(power);
  return port;
}

// Sets the process time zone to UTC before a command formats a time, because expected texts hold
// fixed clock times: timestamp 1700000000 must print as 11/14/2023 22:13:20 whatever the zone of
// the machine. The tzset call makes the C library pick up the changed variable.
class ShowTest : public CommandTest {
 protected:
  explicit ShowTest(std::string_view model = "ZP8-14-600-AC") : CommandTest(model) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }

  // The default document of this board with the readings of a healthy AC switch.
  StatusDataJson status() {
    status::DbStatusInputs inputs(db);
    StatusDataJson s = StatusDataJson::with_defaults(inputs);
    s.current_time = "1700000000";
    s.uptime = "3600";
    s.cpu_usage = "12.5";
    s.memory_usage = "125829120";  // bytes, as the daemon records it
    s.mac_address = "00:11:22:33:44:55";
    s.ip_address = "192.168.1.10";
    s.firmware_version = "2.4.1";
    s.model = "ZP8-14-600-AC";
    s.board_rev = "C";
    s.board_48v = "53.9";
    s.board_24v = "24.1";
    s.board_temp = "41.0";
    s.board_temp_2 = "-1";
    s.cpu_temp = "55.3";
    s.phy1_temp = "40.1";
    s.phy2_temp = "-1";
    s.phy3_temp = "-3.5";
    s.dcdc_temp = "-1";
    s.ac_gnd_current = "0.02";
    s.fan_speeds = {"4100", "4200", "0"};
    return s;
  }

  void write_status(const StatusDataJson& s) { write_status_file(root, s); }

  // Runs SQL text directly on the test database. The assertion leaves this helper, not the calling
  // test: a failed statement marks the test as failed, but the lines after the call still run.
  void sql(const std::string& statement) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db.handle(), statement.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "");
  }
};

// The whole report is compared with a stored text, so a change in wording, order or spacing shows
// up here. An argument of the wrong kind gives an empty result.
TEST_F(ShowTest, StatusReportOfAnAcBoard) {
  write_status(status());
  EXPECT_EQ(run(top_show_status, arg::NoArg{}), golden("show_status_14.golden"));
  EXPECT_EQ(run(top_show_status, arg::Word{"x"}), "");
}

// The daemon records bytes; the report says MB.
TEST_F(ShowTest, StatusReportShowsTheMemoryInMegabytes) {
  const std::pair<const char*, const char*> cases[] = {
      {"14216552448", "Memory Usage: 13558 MB\n"},  // 13557.96 MiB
      {"125829120", "Memory Usage: 120 MB\n"},
      {"524287", "Memory Usage: 0 MB\n"},
      {"0", "Memory Usage: 0 MB\n"},  // the daemon's substitute for a failed reading
      {"", "Memory Usage:  MB\n"},    // not a number: as it stands
  };
  // The division is by 1048576 and rounds to the nearest whole number: 125829120 is exactly 120,
  // and 524287, one byte short of half, becomes 0. Each case starts from a new document, so the
  // stored memory value is what differs between the reports.
  for (const auto& [stored, line] : cases) {
    StatusDataJson s = status();
    s.memory_usage = stored;
    write_status(s);
    const std::string report = run(top_show_status, arg::NoArg{});
    EXPECT_NE(report.find(line), std::string::npos) << stored << ":\n" << report;
  }
}

// Repeats the fixture for an 8-port DC board. The model has to go through the constructor, because
// the base fixture sets up its board there.
class ShowTest8 : public ShowTest {
 protected:
  ShowTest8() : ShowTest("ZP8-8-200-DC") {}
};

TEST_F(ShowTest8, StatusReportOfADcBoardWithPowerSupplyReadings) {
  StatusDataJson s = status();
  s.model = "ZP8-8-200-DC";
  s.current_time = "not a time";
  s.board_temp = "-1";  // printed whatever it holds
  s.phy3_temp = "-1";
  s.dcdc_temp = "38.5";
  s.dcdc_input_voltage = "48.2";
  s.dcdc_input_current = "1.25";
  s.dcdc_output_voltage = "53.1";
  s.dcdc_board_temp = "36";
  s.dcdc_heatsink1_temp = "37";
  s.dcdc_heatsink2_temp = "38";
  s.dcdc_controller_temp = "39";
  s.fan_speeds.clear();
  s.firmware_version = "2.4.1\x1b[2J";  // a terminal control sequence is not passed on
  write_status(s);
  EXPECT_EQ(run(top_show_status, arg::NoArg{}), golden("show_status_8.golden"));
}

TEST_F(ShowTest, StatusCommandsSayWhenTheStatusIsNotAvailable) {
  // Missing or unreadable: the reader's default document would show invented ports.
  for (const char* content : {"", "{\"Uptime\":"}) {
    // The empty entry stands for a missing file; the other is JSON cut off after a key, which
    // cannot be parsed.
    if (*content == '\0') {
      root.remove("/tmp/30sec.json");
    } else {
      root.write_file("/tmp/30sec.json", content);
    }
    for (auto handler : {top_show_status, top_show_interface_status, top_show_interface_statistics,
                         top_show_stp, top_show_lag}) {
      EXPECT_EQ(run(handler, arg::NoArg{}), kStatusNotAvailable);
    }
  }
}

// Names come from the applied port rows and readings from the status document, joined by port
// number. The document's order is kept, so port 2 comes first and still gets the name camera,
// which a join by position would give to port 1.
TEST_F(ShowTest, InterfaceStatusPairsNamesByPortNumber) {
  sql("UPDATE portconfigs SET name = 'uplink-to-the-core-router' WHERE conf_mark_no = 1");
  sql("UPDATE portconfigs SET name = 'camera' WHERE conf_mark_no = 2");
  // Leaves no row for port 10, so its status entry below prints no line.
  sql("DELETE FROM portconfigs WHERE conf_mark_no > 8");
  StatusDataJson s = status();
  s.ports = {port_entry("2", "1Gfdx", "48V", "4.2"), port_entry("1", "Down", "OFF", "0"),
             port_entry("10", "Down", "OFF", "0")};
  write_status(s);
  const std::string header =
      "\n\nPort     Link         PoE      Watts      Port Name         \n"
      "-----    ------       ----     -----      --------          \n";
  // The name of port 1 has 25 characters and its column 18; it is printed whole.
  EXPECT_EQ(run(top_show_interface_status, arg::NoArg{}),
            header +
                "2        1Gfdx        48V      4.2        camera            \n"
                "1        Down         OFF      0          uplink-to-the-core-router\n");

  // Ten entries, eight applied ports: eight status lines, ten statistics lines.
  s.ports.clear();
  for (int port = 1; port <= 10; ++port) {
    s.ports.push_back(PortDataJson::with_defaults(port));
  }
  s.ports[0].tx_octets = "153600";
  s.ports[0].rx_errors = "7";
  write_status(s);
  const std::string lines = run(top_show_interface_status, arg::NoArg{});
  // Two leading newlines, two heading lines, then the rows. The statistics command does not leave
  // out ports without an applied row, so it prints ten rows where this one prints eight.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2 + 2 + 8);
  const std::string stats = run(top_show_interface_statistics, arg::NoArg{});
  EXPECT_EQ(std::count(stats.begin(), stats.end(), '\n'), 2 + 2 + 10);
  EXPECT_TRUE(stats.starts_with(
      "\n\nPort    TX Data       TX Packets    TX Errors   RX Data     RX Packets    RX Errors\n"
      "----    ----------    ----------    ----------  ----------  ----------    ----------\n"
      "1       153600        "))
      << stats;
  EXPECT_NE(stats.find("  7\n"), std::string::npos) << stats;

  s.ports.clear();
  write_status(s);
  // A readable document with no ports gives the headings alone, not the message for a missing
  // status.
  EXPECT_EQ(run(top_show_interface_status, arg::NoArg{}), header);
}

TEST_F(ShowTest, SpanningTreeAndLacpFromTheStatusRecord) {
  StatusDataJson s = status();
  s.mstp.bridge_id = "32768.00-11-22-33-44-55";
  s.mstp.msti.clear();
  write_status(s);
  EXPECT_EQ(run(top_show_stp, arg::NoArg{}), "\n\nBridge ID            :32768.00-11-22-33-44-55\n");

  MstiDataJson cist;
  cist.stp_root_bridge_id = "4096.00-aa-bb-cc-dd-ee";
  cist.root_cost = 20000;
  cist.stp_port_status = {StpPortStatusJson::with_defaults(1), StpPortStatusJson::with_defaults(2)};
  cist.stp_port_status[0].status = "Forwarding";
  cist.stp_port_status[0].role = "Root";
  cist.stp_port_status[1].status = "Discarding";
  cist.stp_port_status[1].role = "Alternate";
  // The second instance is left at its defaults, and the expected report holds nothing for it:
  // there is one CIST block with its port table.
  s.mstp.msti = {cist, MstiDataJson{}};
  // The record is for port 3. Fields not set here keep their defaults, and the expected row takes
  // them from this same record, so the test does not repeat those values.
  s.lacp_port_status = {LacpPortStatusJson::with_defaults(3)};
  s.lacp_port_status[0].aid = 1;
  s.lacp_port_status[0].priority = 32768;
  s.lacp_port_status[0].received = 42;
  s.lacp_port_status[0].port_state = "Active";
  write_status(s);
  EXPECT_EQ(run(top_show_stp, arg::NoArg{}),
            "\n\nBridge ID            :32768.00-11-22-33-44-55\n"
            "Instance             :CIST\n"
            "Root Bridge ID       :4096.00-aa-bb-cc-dd-ee\n"
            "Root Bridge Cost     :20000\n"
            "\n\n"
            "Port   Status          Role\n"
            "----   ------------    ------------\n"
            "1      Forwarding      Root\n"
            "2      Discarding      Alternate\n");
  const auto& l = s.lacp_port_status[0];
  EXPECT_EQ(run(top_show_lag, arg::NoArg{}),
            "\n\n\n"
            "Port    AID     SID     Priority      Received      Transmitted   Unknowns      "
            "Illegals      Port State   \n"
            "------  -----   -----   ----------    ----------    ------------- ----------    "
            "----------    ------------ \n"
            "3       1       " +
                cell(std::to_string(l.sid), 7) + " 32768         42            " +
                cell(std::to_string(l.transmitted), 13) + " " +
                cell(std::to_string(l.unknowns), 13) + " " + cell(std::to_string(l.illegals), 13) +
                " Active       \n");
}

TEST_F(ShowTest, ConfigurationTablesShowAppliedRowsOnly) {
  // Clears the table first, so that the outcome depends on the two inserted rows alone. The first
  // has applied_status 1 and the second 0, and the second must not appear.
  sql("DELETE FROM accesscontrolconfigs");
  sql("INSERT INTO accesscontrolconfigs (conf_mark_no, ip, enable, description, applied_status, "
      "marked_delete) VALUES (1, '10.0.0.0/8', 1, 'office', 1, 0), "
      "(2, '192.168.7.7', 0, 'staged only', 0, 0)");
  EXPECT_EQ(run(top_show_accesscontrols, arg::NoArg{}),
            "\n\n\n"
            "Number  IP               Enable  Description\n"
            "------  ---------------  ------  -----------\n"
            "1       10.0.0.0/8       yes     office\n");

  // Port 0 stands for every port and prints as "all". Both rules are applied, so the disabled one
  // is listed too, with "no" under Enabled.
  sql("DELETE FROM qosruleconfigs");
  sql("INSERT INTO qosruleconfigs (conf_mark_no, port, qos_type, value, queue, enable, "
      "applied_status, marked_delete) VALUES (1, 0, 'dscp', '46', 7, 1, 1, 0), "
      "(2, 5, 'vlan', '20', 3, 0, 1, 0)");
  sql("DELETE FROM portconfigs WHERE conf_mark_no > 3");
  // The scheduler is printed with a capital and then small letters, WRR as Wrr and STRICT as
  // Strict; an empty value comes out as S.
  sql("UPDATE portconfigs SET qos_sched = 'WRR' WHERE conf_mark_no = 1");
  sql("UPDATE portconfigs SET qos_sched = '' WHERE conf_mark_no = 2");
  sql("UPDATE portconfigs SET qos_sched = 'STRICT' WHERE conf_mark_no = 3");
  EXPECT_EQ(run(top_show_qos, arg::NoArg{}),
            "\n\n\n"
            "Number   Enabled  Port     Type                       Value                Queue \n"
            "------   ------   ------   -------------------------- -------------------- ------\n"
            "1        yes      all      dscp                       46                   7     \n"
            "2        no       5        vlan                       20                   3     \n"
            "\n\n"
            "Port    Scheduler\n"
            "----    ---------\n"
            "1       Wrr      \n"
            "2       S        \n"
            "3       Strict   \n");

  sql("DELETE FROM pingwatchdogconfigs");
  // The description is cut to 30 characters, counted as characters and not as bytes: four words
  // with their spaces make 28, then "ca". The é takes two bytes in UTF-8, so a cut at 30 bytes
  // would end earlier.
  sql("INSERT INTO pingwatchdogconfigs (conf_mark_no, port, description, enable, "
      "notify_on_bounce, hostname, startup_delay, ping_interval, failure_threshold, "
      "cut_power_for, link, action, applied_status, marked_delete) VALUES "
      "(4, 4, 'caméra caméra caméra caméra caméra caméra', 1, 0, '10.0.0.9', 60, 10, 3, 5, 0, "
      "'bounce', 1, 0)");
  EXPECT_EQ(run(top_show_watchdogs, arg::NoArg{}),
            "\n\n"
            "Port     Enable     Description                     Host             Startup   "
            "Interval  Failures  Notify  Action \n"
            "-----    -------    ---------------------           ---------------  --------  "
            "--------- --------  ------- ------ \n"
            "4        yes        caméra caméra caméra caméra ca  10.0.0.9         60        "
            "10        3         no      bounce \n");

  sql("DELETE FROM portbounceconfigs");
  EXPECT_EQ(run(top_show_bounces, arg::NoArg{}),
            "\n\n\n"
            "Number   Port  Enable  Description        Cut Power For  Schedule Type    "
            "Day Of The Month     Hour     Weekday   \n"
            "------   ----  ------  -----------        -------------  -------------    "
            "----------------     ----     -------   \n");
}

TEST_F(ShowTest, BounceRowsAndOverlongCells) {
  // The first description has 21 characters and its column 18. It is not cut as in the watchdog
  // table; it pushes the rest of its row to the right, with one space left between. Row 8 is
  // staged and must not appear.
  sql("DELETE FROM portbounceconfigs");
  sql("INSERT INTO portbounceconfigs (conf_mark_no, port, enable, description, cut_power_for, "
      "schedule_type, hour, weekday, day_of_the_month, applied_status, marked_delete) VALUES "
      "(3, 12, 1, 'nightly camera reboot', 5, 'Weekly', 3, 'Sunday', 0, 1, 0), "
      "(7, 2, 0, 'ap', 59, 'Monthly', 23, '', 31, 1, 0), "
      "(8, 2, 1, 'staged only', 5, 'Daily', 1, '', 0, 0, 0)");
  // Fields that do not matter to a schedule type are printed as stored: day 0 for the weekly row,
  // an empty weekday for the monthly one.
  EXPECT_EQ(run(top_show_bounces, arg::NoArg{}),
            "\n\n\n"
            "Number   Port  Enable  Description        Cut Power For  Schedule Type    "
            "Day Of The Month     Hour     Weekday   \n"
            "------   ----  ------  -----------        -------------  -------------    "
            "----------------     ----     -------   \n"
            "3        12    yes     nightly camera reboot 5              Weekly           "
            "0                    3        Sunday    \n"
            "7        2     no      ap                 59             Monthly          "
            "31                   23                 \n");
}

TEST_F(ShowTest, InterfaceStatisticsTable) {
  StatusDataJson s = status();
  // Pointers to members in the order of the table's columns, so that values[i] of a row fills the
  // field printed in column i. A row must not hold more than seven values, or the loop below would
  // index past the end of this array.
  std::string PortDataJson::*const members[] = {
      &PortDataJson::number,    &PortDataJson::tx_octets, &PortDataJson::tx_packets,
      &PortDataJson::tx_errors, &PortDataJson::rx_octets, &PortDataJson::rx_packets,
      &PortDataJson::rx_errors};
  const std::vector<std::string> rows[] = {
      {"1", "153600", "1200", "0", "98765432101", "800", "7"},
      {"2\x1b", "1234567890123", "5", "12345678901", "0", "0", ""}};
  s.ports.clear();
  for (const auto& values : rows) {
    PortDataJson port = PortDataJson::with_defaults(1);
    for (std::size_t i = 0; i < values.size(); ++i) port.*members[i] = values[i];
    s.ports.push_back(std::move(port));
  }
  write_status(s);
  // Values wider than their column, such as 13 digits where 12 fit, are kept whole and two spaces
  // still follow them. The escape byte becomes the four characters \x1b before padding, so the
  // port cell counts as five characters and gets three spaces.
  EXPECT_EQ(run(top_show_interface_statistics, arg::NoArg{}),
            "\n\n"
            "Port    TX Data       TX Packets    TX Errors   RX Data     RX Packets    RX Errors\n"
            "----    ----------    ----------    ----------  ----------  ----------    ----------\n"
            "1       153600        1200          0           98765432101  800           7\n"
            "2\\x1b   1234567890123  5             12345678901  0           0             \n");
}

TEST_F(ShowTest, DiscoveryPadsByDisplayWidth) {
  // A wide character takes two columns on the terminal, so the table pads it as two.
  root.write_file(
      "/tmp/discovery.json",
      R"({"Discovery":[)"
      R"({"MAC":"00:11:22:33:44:55","Product":"交換機","Protocol":"LLDP","IP":"10.0.0.2",)"
      R"("Name":"caméra","Port":"3","PortID":"","VLAN":"1","Timestamp":1,"lldpRemPortIdSubtype":0}]})");
  // The product name takes 6 of 20 columns, so 14 spaces of padding come before the gap. The é is
  // two bytes but one column, so caméra is padded as 6. Port and VLAN are aligned right.
  EXPECT_EQ(run(top_show_discovery, arg::NoArg{}),
            "\nMAC                IP               Port  VLAN  Product               Name        "
            "          Protocol\n"
            "-----------------  ---------------  ----  ----  --------------------  "
            "--------------------  --------\n"
            "00:11:22:33:44:55  10.0.0.2            3     1  交換機                "
            "caméra                LLDP\n");
}

TEST_F(ShowTest8, VlansLabelTheBoardsPortsAndListAddressesByVlanNumber) {
  sql("DELETE FROM vlanconfigs");
  sql("INSERT INTO vlanconfigs (applied_status, marked_delete, conf_mark_no, enable, description, "
      "port_tags, enable_querier, ipv4_enable, ipv4_address, ipv4_netmask, ipv6_enable, "
      "ipv6_address) VALUES "
      "(1, 0, 1, 1, 'default', 'UUUUUUUUUU', 0, 1, '192.168.1.10', '255.255.255.0', 0, ''), "
      "(1, 0, 20, 0, 'cameras', 'TT-', 0, 1, '10.20.0.1', '255.255.0.0', 1, 'fd00::20')");
  // The headings follow the board's eight ports, while a row prints one tag for each character
  // stored, ten for VLAN 1 and three for VLAN 20. An address is listed when its own enable flag is
  // set, so VLAN 20 appears although the VLAN is disabled, and VLAN 1 has no IPv6 line.
  const std::string expected =
      "\n\n"
      "ID     Enable   Description   1   2   3   4   5   6   7   8  \n"
      "----   ------   -----------   --  --  --  --  --  --  --  -- \n"
      "1      yes      default       U   U   U   U   U   U   U   U   U   U  \n"
      "20     no       cameras       T   T   -  \n"
      "\n\n"
      "VLAN 1 IPv4 Address:  192.168.1.10/255.255.255.0\n"
      "VLAN 20 IPv4 Address:  10.20.0.1/255.255.0.0\n"
      "\n\n"
      "VLAN 20 IPv6 Address:  fd00::20\n";
  EXPECT_EQ(run(top_show_vlans, arg::NoArg{}), expected);
}

TEST_F(ShowTest, MacTable) {
  // A missing file is reported as an error with its reason, whereas an empty table further down
  // gives the headings alone.
  root.remove("/tmp/mactable.json");
  const std::string failed = run(top_show_mac, arg::NoArg{});
  EXPECT_TRUE(failed.starts_with("\nfailed to retrieve mac table with error: ")) << failed;
  EXPECT_TRUE(failed.ends_with("\n")) << failed;

  const std::string header =
      "\n\nMAC                Port  VLAN  Manufacturer  Last IP\n"
      "-----------------  ----  ----  ------------  ---------------\n";
  root.write_file("/tmp/mactable.json", R"({"MACTable":[]})");
  EXPECT_EQ(run(top_show_mac, arg::NoArg{}), header);
  root.write_file("/tmp/mactable.json",
                  R"({"MACTable":[{"MAC":"00:11:22:33:44:55","Port":"3","VLAN_ID":20,)"
                  R"("Manufacturer":"Acme\u001b[31m","Last_IP":"10.0.0.5"}]})");
  EXPECT_EQ(run(top_show_mac, arg::NoArg{}),
            header + "00:11:22:33:44:55   3    20      Acme\\x1b[31m         10.0.0.5 \n");
}

TEST_F(ShowTest, LogIsFilteredCaseSensitively) {
  const std::string heading = "\n\n Logs:\n-----------------------\n";
  // A missing log and an empty one give the same reply.
  root.remove("/var/log/messages");
  EXPECT_EQ(run(top_show_log, arg::Text{""}), heading + " No logs\n");
  root.write_file("/var/log/messages", "");
  EXPECT_EQ(run(top_show_log, arg::Text{""}), heading + " No logs\n");

  // The first line ends in a carriage return, which must not reach the output. The third holds
  // control bytes that a terminal would act on, so they are expected in escaped form.
  root.write_file("/var/log/messages",
                  "Dec 17 10:00:00 PORT-UTILS link up\r\n"
                  "Dec 17 10:00:01 APPLY done\n"
                  "Dec 17 10:00:02 PORT-UTILS peer said \x1b]0;owned\x07\n");
  EXPECT_EQ(run(top_show_log, arg::Text{""}),
            heading +
                "Dec 17 10:00:00 PORT-UTILS link up\n"
                "Dec 17 10:00:01 APPLY done\n"
                "Dec 17 10:00:02 PORT-UTILS peer said \\x1b]0;owned\\x07\n");
  // Spaces around the filter are removed before matching.
  EXPECT_EQ(run(top_show_log, arg::Text{"  PORT-UTILS "}),
            heading +
                "Dec 17 10:00:00 PORT-UTILS link up\n"
                "Dec 17 10:00:02 PORT-UTILS peer said \\x1b]0;owned\\x07\n");
  // A filter that matches nothing leaves the heading alone; "No logs" is kept for a log without
  // lines.
  EXPECT_EQ(run(top_show_log, arg::Text{"port-utils"}), heading);
  EXPECT_EQ(run(top_show_log, arg::NoArg{}), "");
}

TEST_F(ShowTest, LogVerbosityWritesOrRemovesTheFile) {
  const std::string on =
      "\nLog verbosity: DEBUG \u2014 self-healing diagnostics now shown (/switch/log_verbosity)\n";
  const std::string off =
      "\nLog verbosity: NORMAL (default) \u2014 benign recovery chatter hidden\n";
  for (const char* word : {"DEBUG", "  debug ", "Debug"}) {
    // Removed before each word, so that the file found afterwards was written for that word and
    // not for the one before.
    root.remove("/switch/log_verbosity");
    EXPECT_EQ(run(top_log_verbosity, arg::Text{word}), on) << word;
    EXPECT_EQ(root.read_file("/switch/log_verbosity"), "DEBUG\n");
  }
  // An unknown or empty word changes nothing: the file from the loop's last round is still there
  // afterwards.
  EXPECT_EQ(run(top_log_verbosity, arg::Text{"loud"}),
            "\nUnknown verbosity 'loud' \u2014 use: log verbosity debug | normal\n");
  EXPECT_EQ(run(top_log_verbosity, arg::Text{""}),
            "\nUnknown verbosity '' \u2014 use: log verbosity debug | normal\n");
  EXPECT_TRUE(root.exists("/switch/log_verbosity"));
  // The word "off" means the same as "normal", and the normal level is stored as the absence of
  // the file.
  EXPECT_EQ(run(top_log_verbosity, arg::Text{"off"}), off);
  EXPECT_FALSE(root.exists("/switch/log_verbosity"));
  EXPECT_EQ(run(top_log_verbosity, arg::Text{"NORMAL"}), off);  // already off: no error

  // A directory in the file's place: the write fails and says why.
  root.write_file("/switch/log_verbosity/x", "");
  EXPECT_TRUE(
      run(top_log_verbosity, arg::Text{"debug"}).starts_with("\nFailed to set log verbosity: "));
}

TEST_F(ShowTest, GroundSpikesHighestFirst) {
  const std::string heading =
      "\nAC Ground Current - Peak History\n--------------------------------\n";
  const std::string footer = "\nRead from /switch/ground_current_spikes (kept across reboots).\n\n";
  // No file counts as no spikes, not as an error.
  root.remove("/switch/ground_current_spikes");
  EXPECT_EQ(run(top_show_ground_spikes, arg::NoArg{}),
            heading + "No spikes recorded (floor 0.01 A).\n" + footer);
  // Unlike show status, this command answers an unwanted argument with a message.
  EXPECT_EQ(run(top_show_ground_spikes, arg::Word{"x"}), "\nParameters not accepted\n\n");

  // Stored by time, shown by size. The 0.005 entry lies under the 0.01 floor and is dropped;
  // 12.345 moves from last to first and prints as 12.35. The numbers in the first column are given
  // after sorting. Timestamp 1700000200 is 200 seconds after 22:13:20, hence 22:16:40.
  std::string spikes = R"({"spikes":[{"amps":0.005,"timestamp":1},)"
                       R"({"amps":1.5,"timestamp":1700000000},)"
                       R"({"amps":0.25,"timestamp":1700000100},)"
                       R"({"amps":12.345,"timestamp":1700000200}]})";
  root.write_file("/switch/ground_current_spikes", spikes);
  EXPECT_EQ(run(top_show_ground_spikes, arg::NoArg{}), heading +
                                                           "#        Amps   Time\n"
                                                           "1       12.35   11/14/2023 22:16:40\n"
                                                           "2        1.50   11/14/2023 22:13:20\n"
                                                           "3        0.25   11/14/2023 22:15:00\n" +
                                                           footer);
}

}  // namespace
}  // namespace quarvel::cli
