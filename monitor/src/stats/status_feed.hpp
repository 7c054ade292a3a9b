#pragma once

// "/tmp/30sec.json" as the power-shedding and fan threads read it: only a file that the
// statistics thread has replaced lately counts, and device readings that are the
// statistics thread's substitutes for a failed query are recognised as such.

#include <sys/types.h>
#include <cstdint>
#include <optional>

#include "records/system_power_voltages.hpp"
#include "status/status_records.hpp"

namespace quarvel::storage {
class ConfigDb;
}

namespace quarvel::monitor {

class StatusFeed {
 public:
  // A file seen unchanged on more reads than this (about a second apart) is stale.
  static constexpr std::uint32_t kStaleReads = 5;

  explicit StatusFeed(storage::ConfigDb& db) : db_(db) {}

  // The record, or nothing when the file is missing, does not decode, or is stale.
  std::optional<StatusDataJson> read();
  // Whether the last read found a file, but a stale one.
  bool stale() const { return stale_; }

 private:
  struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t mtime_ns = 0;
    off_t size = 0;
    bool operator==(const Identity&) const = default;
  };

  storage::ConfigDb& db_;
  std::optional<Identity> seen_;
  std::uint32_t same_reads_ = 0;
  bool stale_ = false;
};

// What the statistics thread takes as the device readings when "get device status"
// fails: every number 0, the second board sensor, the ground current and the DC/DC
// temperature -1.
SystemPowerVoltages device_substitute();

// Writes the texts of the device readings into `status` as the statistics thread does:
// the board voltages, the temperatures, the ground current and the first `fans` fan
// speeds (three at most). A negative PHY temperature is the caller's to hold at its last
// good reading before this.
void put_device_texts(const SystemPowerVoltages& device, std::uint32_t fans,
                      StatusDataJson& status);

// True when the record's temperatures and fan speeds are the texts of that substitute (a
// real board never reads 0 °C on its CPU, its board sensor and every PHY at once).
bool device_substituted(const StatusDataJson& status);

}  // namespace quarvel::monitor
