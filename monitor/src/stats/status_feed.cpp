/*
 * Supplies the periodic status record while its file keeps changing, and converts device readings
 * to the record's texts. StatusFeed::read compares the file's identity with the one from the
 * previous call to detect a file that is no longer being written. The other functions form a pair:
 * device_substituted recognises a record built from device_substitute because both go through
 * put_device_texts.
 */
#include "stats/status_feed.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "platform/platform.hpp"
#include "stats/text_forms.hpp"
#include "status_readers/db_status_inputs.hpp"
#include "status_readers/status_files.hpp"

namespace quarvel::monitor {

std::optional<StatusDataJson> StatusFeed::read() {
  struct stat info {};
  if (::stat(platform::path("/tmp/30sec.json").c_str(), &info) != 0) {
    // Forgetting the identity makes a file that reappears count as new, even if it is the same
    // one.
    seen_.reset();
    stale_ = false;
    return std::nullopt;
  }
  // Nanosecond time, inode and size together reveal both a rewrite in place and a replacement by
  // rename.
  const Identity identity{info.st_dev, info.st_ino,
                          std::int64_t{info.st_mtim.tv_sec} * 1'000'000'000 + info.st_mtim.tv_nsec,
                          info.st_size};
  if (seen_ == identity) {
    // The count stops at the limit, so it cannot overflow while the file stays unchanged.
    if (same_reads_ < kStaleReads) ++same_reads_;
  } else {
    seen_ = identity;
    same_reads_ = 0;
  }
  stale_ = same_reads_ >= kStaleReads;
  if (stale_) return std::nullopt;
  status::DbStatusInputs inputs(db_);
  auto read = bidir_data::read_status_30sec_checked(inputs);
  // A fallback result is reported as no record but leaves stale_ false, which tells it apart from
  // an outdated file.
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

void put_device_texts(const SystemPowerVoltages& device, std::uint32_t fans,
                      StatusDataJson& status) {
  status.board_3v = text_form::float_text(device.board_3v);
  status.board_24v = text_form::float_text(device.board_24v);
  status.board_48v = text_form::float_text(device.board_48v);
  status.cpu_temp = std::to_string(device.cpu_temp);
  status.board_temp = std::to_string(device.board_temp);
  status.board_temp_2 = std::to_string(device.board_temp_2);
  status.ac_gnd_current = text_form::float_text(device.ac_gnd_current);
  status.dcdc_temp = text_form::float_text(device.board_dcdc_temp);
  status.phy1_temp = std::to_string(device.phy1_temp);
  status.phy2_temp = std::to_string(device.phy2_temp);
  status.phy3_temp = std::to_string(device.phy3_temp);
  const std::int32_t rpm[3] = {device.fan_1_rpm, device.fan_2_rpm, device.fan_3_rpm};
  // Cleared first so that repeated calls do not pile up entries; more than three fans still yield
  // three.
  status.fan_speeds.clear();
  for (std::uint32_t f = 0; f < fans && f < 3; ++f)
    status.fan_speeds.push_back(std::to_string(rpm[f]));
}

bool device_substituted(const StatusDataJson& status) {
  // Built once, with one fan so that front() below has an element.
  static const StatusDataJson substitute = [] {
    StatusDataJson texts;
    put_device_texts(device_substitute(), 1, texts);
    return texts;
  }();
  const auto same = [&](std::string StatusDataJson::*member) {
    return status.*member == substitute.*member;
  };
  // Each fan is compared with that single text, whatever the fan count; an empty list passes.
  const bool fans_still = std::ranges::all_of(status.fan_speeds, [](const std::string& rpm) {
    return rpm == substitute.fan_speeds.front();
  });
  // One differing text is enough to count as a real reading. The three board voltages are not part
  // of the comparison.
  return same(&StatusDataJson::board_temp) && same(&StatusDataJson::cpu_temp) &&
         same(&StatusDataJson::phy1_temp) && same(&StatusDataJson::phy2_temp) &&
         same(&StatusDataJson::phy3_temp) && fans_still && same(&StatusDataJson::board_temp_2) &&
         same(&StatusDataJson::dcdc_temp) && same(&StatusDataJson::ac_gnd_current);
}

}  // namespace quarvel::monitor
