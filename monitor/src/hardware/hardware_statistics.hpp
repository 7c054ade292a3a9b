#pragma once

// The board's own operating-system figures for the status record: CPU usage, used
// memory, uptime, the clock, the management interface's IPv4 address and the firmware
// version. One value lives as long as one run of the statistics thread.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace quarvel::monitor {

// One address of an interface, as the system lists them.
struct InterfaceAddress {
  std::string interface;
  bool ipv4 = false;
  std::string address;  // dotted decimal for IPv4
};

class HardwareStatistics {
 public:
  template <class T>
  using Result = std::expected<T, std::string>;

  // CPU usage in percent since the previous reading (since boot for the first one).
  Result<float> cpu_usage();
  // Used memory in bytes: MemTotal - MemFree of "/proc/meminfo".
  Result<double> memory_usage() const;
  // Seconds since boot.
  Result<float> uptime() const;
  // Whole seconds since the Unix epoch.
  Result<std::int64_t> current_time() const;
  // The IPv4 address of "vtss.vlan.<vlan_id>".
  Result<std::string> interface_ipv4() const;
  // "/opt/quarvel/web/version.txt", read until it gives a version, then kept.
  Result<std::string> firmware_version();

  // The VLAN whose interface address is reported (the statistics thread sets it).
  std::uint32_t vlan_id = 1;

 private:
  std::string firmware_version_;
  std::uint64_t prev_total_jiffies_ = 0;
  std::uint64_t prev_busy_jiffies_ = 0;
};

// The address of `interface` among `entries`: the first entry of that interface decides.
std::expected<std::string, std::string> ipv4_of(const std::vector<InterfaceAddress>& entries,
                                                const std::string& interface);

}  // namespace quarvel::monitor
