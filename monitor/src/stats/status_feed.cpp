#include "stats/status_feed.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "platform/platform.hpp"
#include "status_readers/db_status_inputs.hpp"
#include "status_readers/status_files.hpp"

namespace quarvel::monitor {

std::optional<StatusDataJson> StatusFeed::read() {
  struct stat info {};
  if (::stat(platform::path("/tmp/30sec.json").c_str(), &info) != 0) {
    seen_.reset();
    stale_ = false;
    return std::nullopt;
  }
  const Identity identity{info.st_dev, info.st_ino,
                          std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec,
                          info.st_size};
  if (seen_ == identity) {
    if (same_reads_ < kStaleReads) ++same_reads_;
  } else {
    seen_ = identity;
    same_reads_ = 0;
  }
  stale_ = same_reads_ >= kStaleReads;
  if (stale_) return std::nullopt;
  status::DbStatusInputs inputs(db_);
  auto read = bidir_data::read_status_30sec_checked(inputs);
  if (read.fell_back) return std::nullopt;
  return std::move(read.status);
}

SystemPowerVoltages device_substitute() {
  SystemPowerVoltages device;
  device.board_temp_2 = -1;
  device.ac_gnd_current = -1.0f;
  device.board_dcdc_temp = -1.0f;
  return device;
}

bool device_substituted(const StatusDataJson& status) {
  const bool zero_temps = status.board_temp == "0" && status.cpu_temp == "0" &&
                          status.phy1_temp == "0" && status.phy2_temp == "0" &&
                          status.phy3_temp == "0";
  const bool fans_still =
      std::ranges::all_of(status.fan_speeds, [](const std::string& rpm) { return rpm == "0"; });
  return zero_temps && fans_still && status.board_temp_2 == "-1" && status.dcdc_temp == "-1" &&
         status.ac_gnd_current == "-1";
}

}  // namespace quarvel::monitor
