/*
 * Tests the system readings of HardwareStatistics against small files written under a temporary
 * root, comparing exact values and error texts. CPU usage and the firmware version depend on what
 * the same object read earlier, so the order of writes and calls matters there, while memory and
 * uptime follow the file's current content. The address lookup is tested on a fixed list and then
 * through the object.
 */
#include <gtest/gtest.h>

#include "hardware/hardware_statistics.hpp"
#include "temp_root.hpp"

namespace quarvel::testing {
namespace {

using monitor::HardwareStatistics;

TEST(HardwareStatistics, CpuUsageOverTheLastReading) {
  TempRoot root;
  HardwareStatistics hw;
  root.write_file("/proc/stat", "cpu  100 0 100 800 0 0 0 0 0 0\ncpu0 1 2 3 4 5 6 7 8 9\n");
  // The first reading counts from zero: 200 busy jiffies out of 1000.
  EXPECT_EQ(hw.cpu_usage(), 20.0f);  // since boot
  root.write_file("/proc/stat", "cpu  150 0 100 850 0 0 0 0 0\n");
  // Busy went from 200 to 250 and the total from 1000 to 1100, hence 50 of 100. Lines with nine
  // and with ten counters are both accepted.
  EXPECT_EQ(hw.cpu_usage(), 50.0f);
  // No new jiffies.
  EXPECT_EQ(hw.cpu_usage().error(), "Division by zero in CPU usage calculation");
  // Busy counters that went down give 0, never a negative figure.
  root.write_file("/proc/stat", "cpu  10 0 0 2000 0 0 0 0 0\n");
  EXPECT_EQ(hw.cpu_usage(), 0.0f);
}

TEST(HardwareStatistics, CpuUsageRefusesOtherShapes) {
  TempRoot root;
  struct Case {
    std::string_view content, error;
  };
  // Eight counters are too few, and a per-core line does not replace the "cpu" line. A ninth
  // counter that is not an unsigned number is a parse failure instead.
  const Case cases[] = {
      {"cpu  1 2 3 4 5 6 7 8\n", "Unexpected format in /proc/stat"},
      {"cpu0 1 2 3 4 5 6 7 8 9\n", "Unexpected format in /proc/stat"},
      {"cpu  1 2 3 4 5 6 7 8 x\n", "Failed to parse CPU jiffies"},
      {"cpu  1 2 3 4 5 6 7 8 -9\n", "Failed to parse CPU jiffies"},
      {"", "Failed to read line from /proc/stat"},
  };
  for (const auto& c : cases) {
    root.write_file("/proc/stat", c.content);
    HardwareStatistics hw;
    EXPECT_EQ(hw.cpu_usage().error(), c.error) << c.content;
  }
  root.remove("/proc/stat");
  EXPECT_EQ(HardwareStatistics{}.cpu_usage().error(),
            "Failed to open /proc/stat: No such file or directory");
}

TEST(HardwareStatistics, MemoryAndUptime) {
  TempRoot root;
  const HardwareStatistics hw;
  // The whole key must match, so MemTotalX is passed over; 1000 - 400 kB is then given in bytes.
  root.write_file("/proc/meminfo",
                  "MemTotalX:  5 kB\nMemTotal:    1000 kB\nBuffers: 9 kB\nMemFree:  400 kB\n");
  EXPECT_EQ(hw.memory_usage(), 600.0 * 1024);
  // MemAvailable does not stand in for MemFree.
  root.write_file("/proc/meminfo", "MemTotal: 1000 kB\nMemAvailable: 3 kB\n");
  EXPECT_EQ(hw.memory_usage().error(), "Could not find MemTotal or MemFree in /proc/meminfo");
  root.write_file("/proc/meminfo", "MemTotal: lots kB\nMemFree: 1 kB\n");
  EXPECT_EQ(hw.memory_usage().error(), "Failed to parse MemTotal value");
  root.write_file("/proc/meminfo", "MemFree:\nMemTotal: 8 kB\nMemFree: 2 kB\n");
  EXPECT_EQ(hw.memory_usage(), 6.0 * 1024);  // a short line counts as absent

  root.write_file("/proc/uptime", "  350.25 1200.50\n");
  EXPECT_EQ(hw.uptime(), 350.25f);
  // The second number must be present although only the first is returned.
  root.write_file("/proc/uptime", "350.25\n");
  EXPECT_EQ(hw.uptime().error(), "Unexpected format in /proc/uptime");
  root.write_file("/proc/uptime", "x 1\n");
  EXPECT_EQ(hw.uptime().error(), "Failed to parse uptime as float");
  EXPECT_GT(hw.current_time().value(), 1700000000);
}

TEST(HardwareStatistics, FirmwareVersionIsKeptOnceRead) {
  TempRoot root;
  HardwareStatistics hw;
  // Failures are not remembered: the same object tries the file again until it gets a version, the
  // trimmed first line, and from then on ignores changes to the file.
  EXPECT_EQ(hw.firmware_version().error(), "Failed to open /opt/quarvel/web/version.txt");
  root.write_file("/opt/quarvel/web/version.txt", "");
  EXPECT_EQ(hw.firmware_version().error(), "Firmware version is empty");
  root.write_file("/opt/quarvel/web/version.txt", "  2.4.1 \nsecond line\n");
  EXPECT_EQ(hw.firmware_version(), "2.4.1");
  root.write_file("/opt/quarvel/web/version.txt", "9.9.9\n");
  EXPECT_EQ(hw.firmware_version(), "2.4.1");
}

TEST(HardwareStatistics, InterfaceAddressOfTheManagementVlan) {
  const std::vector<monitor::InterfaceAddress> entries = {
      {"lo", true, "127.0.0.1"},
      {"vtss.vlan.1", true, "192.168.1.20"},
      {"vtss.vlan.20", false, "fd00::20"},
      {"vtss.vlan.20", true, "10.0.20.1"},
  };
  // The flag marks an IPv4 entry, and the first entry with the name decides: vtss.vlan.20 fails on
  // its IPv6 entry although an IPv4 one follows.
  EXPECT_EQ(monitor::ipv4_of(entries, "vtss.vlan.1"), "192.168.1.20");
  EXPECT_EQ(monitor::ipv4_of(entries, "vtss.vlan.20").error(),
            "Interface vtss.vlan.20 has no IPv4 address");
  EXPECT_EQ(monitor::ipv4_of(entries, "vtss.vlan.3").error(), "Interface vtss.vlan.3 not found");

  HardwareStatistics hw;
  // The interface name is built from vlan_id; this lookup uses the machine's real interfaces, so
  // it relies on 4093 not existing there.
  hw.vlan_id = 4093;
  EXPECT_EQ(hw.interface_ipv4().error(), "Interface vtss.vlan.4093 not found");
}

}  // namespace
}  // namespace quarvel::testing
