/*
 * Checks the SNMP module at two levels: HealthState parsing a status document in memory, and a
 * real snmpd that has loaded the module and is queried over UDP. Both levels share
 * status_document(), so the numbers expected from the parser and those in the walk come from the
 * same input. The snmpd tests put files under a temporary root, start the daemon, wait until it
 * answers and compare the text output of the command line tools. A test that needs values from its
 * first query has to write the status file before start().
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "build_paths.h"
#include "health_state.hpp"
#include "json/codec.hpp"
#include "platform/platform.hpp"
#include "snmpd_process.hpp"
#include "status/status_records.hpp"
#include "temp_root.hpp"

namespace {

using namespace std::chrono_literals;
using quarvel::snmp::HealthState;
using quarvel::snmp::next_present;

// A status document as the daemon writes it, with every value the module reads set.
quarvel::StatusDataJson status_document() {
  quarvel::StatusDataJson s{};
  s.firmware_version = "2.4.1";
  s.base_power_usage = 12.5f;
  s.dcdc_input_current = "3.27";
  s.dcdc_efficiency = "93";
  s.ac_gnd_current = "0.0375";
  // The second fan reports 0 but is still a fan: it must keep its row, unlike a sensor that reads
  // -1.
  s.fan_speeds = {"3100", "0", "2950"};
  s.board_temp = "41";
  s.board_temp_2 = "-1";  // no second board sensor
  s.cpu_temp = "55";
  s.phy1_temp = "47";
  s.phy2_temp = "48";
  s.phy3_temp = "-1";
  s.dcdc_temp = "39";
  s.board_48v = "53.25";
  s.board_24v = "24.1";
  s.board_3v = "3.31";
  for (int i = 1; i <= 3; ++i) {
    quarvel::PortDataJson p{};
    p.number = i;
    // Only port 2 delivers power, so the expected total shows whether port power is added to the
    // base usage.
    p.poe = i == 2 ? "Delivering" : "Off";
    p.power = i == 2 ? "6.5" : "0";
    s.ports.push_back(p);
  }
  return s;
}

TEST(HealthStateTest, ReadsTheStatusDocument) {
  HealthState h;
  ASSERT_TRUE(h.load(quarvel::json::encode_text(status_document())));
  EXPECT_EQ(h.firmware_version, "2.4.1");
  EXPECT_EQ(h.total_power_tenths(), 190);  // 12.5 + 6.5 of port 2
  // 3.27 gives 32.7 tenths, and the fraction is cut off, not rounded.
  EXPECT_EQ(h.dcdc_input_current_tenths(), 32);
  EXPECT_EQ(h.dcdc_efficiency, 93);
  EXPECT_EQ(h.ac_ground_current_milli(), 37);  // 37.5 truncated
  EXPECT_EQ(h.fans[2], 2950);
  EXPECT_FALSE(h.fans[3].has_value());
  // A missing sensor leaves a gap: CPU Temp keeps row 3.
  EXPECT_FALSE(h.temperatures[1].has_value());
  EXPECT_EQ(h.temperatures[2], 55);
  // next_present() takes a row number counted from 1 and returns the next row that has a value.
  // Row 2 (index 1) is empty, so after row 1 comes row 3; row 6 is empty as well, so after row 5
  // comes row 7.
  EXPECT_EQ(next_present(h.temperatures, 1), 3);
  EXPECT_EQ(next_present(h.temperatures, 5), 7);
  EXPECT_EQ(next_present(h.temperatures, 7), std::nullopt);
  // Voltages are kept in hundredths: 53.25 becomes 5325.
  EXPECT_EQ(h.voltages[0], 5325);
  EXPECT_EQ(h.poe_status[1], "Delivering");
  EXPECT_FALSE(h.poe_status[3].has_value());
}

// Uses bare JSON numbers where status_document() has strings for fans and port power, and exceeds
// each limit on purpose: 10 fans for 8 rows, 28 ports for 26 and an 80-character version for 63.
TEST(HealthStateTest, CapsScalesAndBadInput) {
  HealthState h;
  std::string fans, ports;
  for (int i = 0; i < 10; ++i) fans += (i ? "," : "") + std::to_string(1000 + i);
  for (int i = 0; i < 28; ++i)
    ports += std::string(i ? "," : "") + R"({"PoE":"Searching-long-text","Power":1})";
  ASSERT_TRUE(h.load(R"({"Fan_Speeds":[)" + fans + R"(],"Ports":[)" + ports +
                     R"(],"AC_Gnd_Current":-0.2,"BasePowerUsage":1,"Firmware_Version":")" +
                     std::string(80, 'v') + R"("})"));
  EXPECT_EQ(next_present(h.fans, 7), 8);
  EXPECT_EQ(next_present(h.fans, 8), std::nullopt);
  // Index 25 is port 26, the last one that is kept.
  EXPECT_TRUE(h.poe_status[25].has_value());
  EXPECT_EQ(h.poe_status[0], "Searching-long-");  // 15 bytes
  // Base 1 W plus 26 ports of 1 W is 27 W, or 270 tenths; counting all 28 ports would give 290.
  EXPECT_EQ(h.total_power_tenths(), 270);         // only 26 ports count
  EXPECT_EQ(h.ac_ground_current_milli(), 0);      // negative gives 0
  EXPECT_EQ(h.firmware_version.size(), 63u);

  // Not a document: the previous values stay.
  EXPECT_FALSE(h.load("{ broken"));
  EXPECT_EQ(h.total_power_tenths(), 270);
  // A document without the keys: zeros, no rows, firmware version unchanged.
  ASSERT_TRUE(h.load("{}"));
  EXPECT_EQ(h.total_power_tenths(), 0);
  // Asking from row 0 includes the first row, so nullopt here means the table is empty.
  EXPECT_EQ(next_present(h.fans, 0), std::nullopt);
  EXPECT_EQ(h.firmware_version.size(), 63u);
}

// Debian's snmpd with the module, on a free loopback port, everything under the root.
class SnmpdTest : public ::testing::Test {
 protected:
  // Returns void because FAIL() expands to a plain return. The configuration has to exist before
  // the process is created, which is why snmpd_ is an optional filled in here and not built with
  // the fixture.
  void start() {
    root_.write_file("/etc/snmp/snmpd.conf",
                     "rocommunity public 127.0.0.1\n"
                     "dlmod quarvel_snmp " QUARVEL_SNMP_MODULE "\n");
    snmpd_.emplace(root_, "/etc/snmp/snmpd.conf");
    port_ = snmpd_->port();
    for (int i = 0; i < 100; ++i) {
      // This scalar is answered even without a status file (as 0), so any reply means that the
      // daemon is up and the module is loaded.
      if (!get(".1.3.6.1.4.1.99999.8.0").empty()) return;
      std::this_thread::sleep_for(50ms);
    }
    FAIL() << "snmpd did not answer: " << snmpd_->log();
  }

  // Numeric OIDs (-On) keep the output independent of installed MIB files. One second without
  // retries keeps each failed poll in start() short. A tool that can't be run or exits with an
  // error gives an empty string.
  std::string query(const char* tool, const std::string& oid) {
    auto r = quarvel::platform::run({tool, "-v2c", "-c", "public", "-On", "-t", "1", "-r", "0",
                                     "127.0.0.1:" + std::to_string(port_), oid});
    return r && r->exit_status == 0 ? r->out : std::string();
  }
  std::string get(const std::string& oid) { return query("snmpget", oid); }
  std::string walk() { return query("snmpwalk", ".1.3.6.1.4.1.99999"); }

  void write_status(const quarvel::StatusDataJson& s) {
    root_.write_file("/tmp/30sec.json", quarvel::json::encode_text(s));
  }

  quarvel::testing::TempRoot root_;
  // Declared after root_, so it is destroyed first and the process object never outlives the
  // directory it uses.
  std::optional<quarvel::testing::SnmpdProcess> snmpd_;
  int port_ = 0;
};

// Without a file the scalars have defaults and the tables have no rows at all, so the walk goes
// straight from the version to the four numbers.
TEST_F(SnmpdTest, BeforeTheStatusFileOnlyScalars) {
  start();
  EXPECT_EQ(walk(),
            ".1.3.6.1.4.1.99999.1.0 = STRING: \"Unknown\"\n"
            ".1.3.6.1.4.1.99999.6.0 = INTEGER: 0\n"
            ".1.3.6.1.4.1.99999.7.0 = INTEGER: 0\n"
            ".1.3.6.1.4.1.99999.8.0 = INTEGER: 0\n"
            ".1.3.6.1.4.1.99999.9.0 = INTEGER: 0\n");
}

TEST_F(SnmpdTest, ServesEveryValueAndReadsTheFileAtMostEveryFiveSeconds) {
  write_status(status_document());
  start();
  // A walk goes through a table column by column, not row by row, so all indexes come first, then
  // all names, then all values. Temperature rows 2 and 6 are absent from each column. The port
  // table starts at column 2.
  EXPECT_EQ(walk(),
            ".1.3.6.1.4.1.99999.1.0 = STRING: \"2.4.1\"\n"
            ".1.3.6.1.4.1.99999.2.1.1.1 = INTEGER: 1\n"
            ".1.3.6.1.4.1.99999.2.1.1.2 = INTEGER: 2\n"
            ".1.3.6.1.4.1.99999.2.1.1.3 = INTEGER: 3\n"
            ".1.3.6.1.4.1.99999.2.1.2.1 = INTEGER: 3100\n"
            ".1.3.6.1.4.1.99999.2.1.2.2 = INTEGER: 0\n"
            ".1.3.6.1.4.1.99999.2.1.2.3 = INTEGER: 2950\n"
            ".1.3.6.1.4.1.99999.3.1.1.1 = INTEGER: 1\n"
            ".1.3.6.1.4.1.99999.3.1.1.3 = INTEGER: 3\n"
            ".1.3.6.1.4.1.99999.3.1.1.4 = INTEGER: 4\n"
            ".1.3.6.1.4.1.99999.3.1.1.5 = INTEGER: 5\n"
            ".1.3.6.1.4.1.99999.3.1.1.7 = INTEGER: 7\n"
            ".1.3.6.1.4.1.99999.3.1.2.1 = STRING: \"Board Temp\"\n"
            ".1.3.6.1.4.1.99999.3.1.2.3 = STRING: \"CPU Temp\"\n"
            ".1.3.6.1.4.1.99999.3.1.2.4 = STRING: \"PHY1 Temp\"\n"
            ".1.3.6.1.4.1.99999.3.1.2.5 = STRING: \"PHY2 Temp\"\n"
            ".1.3.6.1.4.1.99999.3.1.2.7 = STRING: \"DCDC Temp\"\n"
            ".1.3.6.1.4.1.99999.3.1.3.1 = INTEGER: 41\n"
            ".1.3.6.1.4.1.99999.3.1.3.3 = INTEGER: 55\n"
            ".1.3.6.1.4.1.99999.3.1.3.4 = INTEGER: 47\n"
            ".1.3.6.1.4.1.99999.3.1.3.5 = INTEGER: 48\n"
            ".1.3.6.1.4.1.99999.3.1.3.7 = INTEGER: 39\n"
            ".1.3.6.1.4.1.99999.4.1.1.1 = INTEGER: 1\n"
            ".1.3.6.1.4.1.99999.4.1.1.2 = INTEGER: 2\n"
            ".1.3.6.1.4.1.99999.4.1.1.3 = INTEGER: 3\n"
            ".1.3.6.1.4.1.99999.4.1.2.1 = STRING: \"Board 48V\"\n"
            ".1.3.6.1.4.1.99999.4.1.2.2 = STRING: \"Board 24V\"\n"
            ".1.3.6.1.4.1.99999.4.1.2.3 = STRING: \"Board 3V\"\n"
            ".1.3.6.1.4.1.99999.4.1.3.1 = INTEGER: 5325\n"
            ".1.3.6.1.4.1.99999.4.1.3.2 = INTEGER: 2410\n"
            ".1.3.6.1.4.1.99999.4.1.3.3 = INTEGER: 331\n"
            ".1.3.6.1.4.1.99999.5.1.2.1 = STRING: \"Off\"\n"
            ".1.3.6.1.4.1.99999.5.1.2.2 = STRING: \"Delivering\"\n"
            ".1.3.6.1.4.1.99999.5.1.2.3 = STRING: \"Off\"\n"
            ".1.3.6.1.4.1.99999.6.0 = INTEGER: 190\n"
            ".1.3.6.1.4.1.99999.7.0 = INTEGER: 32\n"
            ".1.3.6.1.4.1.99999.8.0 = INTEGER: 93\n"
            ".1.3.6.1.4.1.99999.9.0 = INTEGER: 37\n");
  // A missing sensor's row does not exist; the others keep their index.
  EXPECT_EQ(get(".1.3.6.1.4.1.99999.3.1.2.2"),
            ".1.3.6.1.4.1.99999.3.1.2.2 = No Such Instance currently exists at this OID\n");
  EXPECT_EQ(get(".1.3.6.1.4.1.99999.3.1.3.3"), ".1.3.6.1.4.1.99999.3.1.3.3 = INTEGER: 55\n");

  auto changed = status_document();
  changed.dcdc_efficiency = "81";
  write_status(changed);
  // The new file is already in place, but the old 93 must still be served. This holds only while
  // less than five seconds have passed since the module last read the file.
  EXPECT_EQ(get(".1.3.6.1.4.1.99999.8.0"), ".1.3.6.1.4.1.99999.8.0 = INTEGER: 93\n");
  // Slightly longer than the five-second interval, so that the next query has to read the file
  // again.
  std::this_thread::sleep_for(5200ms);
  EXPECT_EQ(get(".1.3.6.1.4.1.99999.8.0"), ".1.3.6.1.4.1.99999.8.0 = INTEGER: 81\n");
}

}  // namespace
