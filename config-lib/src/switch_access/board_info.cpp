/*
 * Identifies the switch model, looks up its hardware in a fixed table, and edits KEY=value lines
 * in the board information partition. A query gets the name from read_model(), turns it into an
 * enum value with parse_model() and fetches the row through info(), so the enum, the name matching
 * and the table have to agree. A write holds a file lock while it reads the first 512 bytes, edits
 * the lines in memory, writes the block back, syncs it and refreshes the cache. Calibration builds
 * on both: it checks the model, scales the cached multiplier by the measured reading and stores
 * the result through the same write.
 */
#include "switch_access/board_info.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fmt/format.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>

#include "json/reader.hpp"
#include "platform/platform.hpp"
#include "switch_access/board_values.hpp"
#include "switch_access/switch_access.hpp"
#include "text/text.hpp"
#include "text/values.hpp"

namespace quarvel::switch_access {

namespace {

// The part of the partition that is read, edited and written back as one unit, and so also the
// limit for all lines together, line feeds included.
constexpr size_t kBlockSize = 512;

// The rows below fill this by position, so a new or moved field needs the same change in every
// row; many neighbours share a type, and a slip between them would still compile.
struct ModelRow {
  const char* name;
  PortRange poe_24v, poe_48v, poe_48vh;
  std::uint32_t ports, sfps, fans, serial_ports, power_ports;
  bool ocp, power_sensors, dc, smart_dc, dumb_dc, user_relay, user_input, external_temp, sfp_plus,
      has_2g5;
};

// Indexed by SwitchModel.
constexpr std::array<ModelRow, 6> kModels{{
    {"ZP6-14-600-AC", {1, 12}, {1, 12}, {1, 8}, 12, 2, 3, 1, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 0},
    {"ZP8-14-600-AC", {1, 12}, {1, 12}, {1, 8}, 12, 2, 2, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1},
    {"ZP8-14-600-DC", {1, 12}, {1, 12}, {1, 8}, 12, 2, 2, 1, 0, 1, 1, 1, 1, 0, 0, 0, 0, 1, 1},
    {"ZP8-14-400-IDC", {1, 12}, {1, 12}, {1, 8}, 12, 2, 2, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1},
    {"ZP8-8-200-DC", {1, 6}, {1, 6}, {1, 2}, 6, 2, 1, 1, 0, 1, 1, 1, 0, 1, 0, 0, 0, 1, 1},
    {"ZP8-6-MINI", {2, 6}, {2, 6}, {2, 2}, 6, 0, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0, 1, 1},
}};

// Fails only when the name cannot be read: parse_model() has an answer for any text.
ModelResult<SwitchModel> detected_model() {
  auto model = read_model();
  if (!model) return std::unexpected(model.error());
  return parse_model(*model);
}

// Takes the error number as an argument, so the caller picks up errno before building strings can
// change it.
std::string system_error(const char* what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

// Lower case is refused here, although board_cache_path() accepts it: "DC_MULTIPLIER" can be
// written, "dc_multiplier" cannot.
bool valid_key(std::string_view key) {
  if (key.empty()) return false;
  for (char c : key) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

// Closes the descriptor (and so drops its lock) on every path.
using Fd = platform::UniqueFd;

// Fills `buffer` from `fd`: 0, an errno, or kShortBlock at an early end of file.
constexpr int kShortBlock = -1;

// A read may deliver less than was asked for, so the loop goes on at `done` until all 512 bytes
// are in. Errno values are positive, which keeps kShortBlock distinct from them.
int read_block(int fd, std::array<char, kBlockSize>& buffer) {
  size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = ::read(fd, buffer.data() + done, buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return kShortBlock;
    done += static_cast<size_t>(n);
  }
  return 0;
}

// Continues after a partial write from the first byte not yet taken, and repeats a write that a
// signal interrupted. Returns 0 or an errno.
int write_block(int fd, const std::array<char, kBlockSize>& buffer) {
  size_t done = 0;
  while (done < buffer.size()) {
    const ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done += static_cast<size_t>(n);
  }
  return 0;
}

// The lines of a block: text up to the first zero byte, trailing white space removed,
// empty lines dropped.
std::vector<std::string> block_lines(const std::array<char, kBlockSize>& block) {
  // Without a zero byte find() gives npos and substr() keeps all 512 bytes, so a completely full
  // block is read correctly. "A=1 \n\nB=2\n" followed by zeros gives "A=1" and "B=2".
  const std::string_view raw(block.data(), block.size());
  const std::string content = text::lossy_utf8(raw.substr(0, raw.find('\0')));
  std::vector<std::string> lines;
  std::string_view rest = content;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    const auto last = line.find_last_not_of(" \t\r\f\v");
    if (last != std::string_view::npos) lines.emplace_back(line.substr(0, last + 1));
  }
  return lines;
}

SwitchAccessError calibration_error(std::string text) { return SwitchAccessError{std::move(text)}; }

// The top-level member "DCDC_Input_Voltage" of the status file, read as plain JSON:
// nothing when the file cannot be read or the member is absent or not a string.
Result<std::optional<std::string>> status_input_voltage() {
  const Fd file(::open(platform::path("/tmp/30sec.json").c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return std::nullopt;
  json::Reader r(file.get());
  std::optional<std::string> voltage;
  const auto parse_failed = [&r] {
    return std::unexpected(calibration_error("status parse: " + r.take_error().to_string()));
  };
  int c = r.skip_whitespace();
  // A top-level value that is not an object has no members, but it must still be well-formed to
  // count as "no reading" and not as a parse failure.
  if (c != '{') {
    if (!r.ignore_value() || !r.expect_end()) return parse_failed();
    return std::nullopt;
  }
  if (!r.enter()) return parse_failed();
  r.eat();
  bool first = true;
  std::string_view key;
  int k = 0;
  while ((k = r.next_key(first, key)) == 1) {
    const bool wanted = key == "DCDC_Input_Voltage";  // `key` lives until the next read
    if (!r.parse_object_colon()) return parse_failed();
    // Resetting before the type check lets a later non-string member cancel an earlier string:
    // "24.1" followed by 5 under the same name yields nothing.
    if (wanted) voltage.reset();  // a repeated member: the last one counts
    if (wanted && r.skip_whitespace() == '"') {
      r.eat();
      std::string_view value;
      if (!r.parse_string(value)) return parse_failed();
      voltage = std::string(value);
    } else if (!r.ignore_value()) {
      return parse_failed();
    }
  }
  r.leave();
  // The loop also ends on a negative `k`, a failed key read. A voltage already found is discarded
  // if the rest of the document is malformed.
  if (k < 0 || !r.end_map() || !r.expect_end()) return parse_failed();
  return voltage;
}

}  // namespace

ModelInfo info(SwitchModel model) {
  const auto index = static_cast<size_t>(model);
  // A value outside the table, such as a cast from a larger number, falls back to row 0, the
  // legacy model.
  const ModelRow& row = kModels[index < kModels.size() ? index : 0];
  return ModelInfo{
      .has_ocp = row.ocp,
      .port_count = row.ports,
      .sfp_count = row.sfps,
      .fan_count = row.fans,
      .serial_port_count = row.serial_ports,
      .model_name = row.name,
      .has_power_sensors = row.power_sensors,
      .has_dc = row.dc,
      .smart_dc = row.smart_dc,
      .dumb_dc = row.dumb_dc,
      .poe_24v_ports = row.poe_24v,
      .poe_48v_ports = row.poe_48v,
      .poe_48vh_ports = row.poe_48vh,
      .power_port_count = row.power_ports,
      .has_user_relay = row.user_relay,
      .has_user_input = row.user_input,
      .has_external_temp = row.external_temp,
      .has_sfp_plus = row.sfp_plus,
      .has_2g5 = row.has_2g5,
  };
}

std::string ModelError::to_string() const {
  switch (kind) {
    case Kind::PartitionUnreadable:
      return "Unable to access config partition";
    case Kind::ModelLineMissing:
      return "Couldn't find Model in config partition";
    // Leaves the switch for the return below it, which also ends the function for a value that is
    // no enumerator.
    case Kind::ModelValueMissing:
      break;
  }
  return "Model not found in config model line";
}

namespace {

// Points to the outermost live ModelReadOnce of this thread, or is null. Being per thread, it
// needs no lock, and one thread's guard does not affect another.
thread_local ModelReadOnce* model_read_once = nullptr;

// The cache is returned exactly as stored, without trimming, which suits parse_model() because it
// searches for parts of the name.
ModelResult<std::string> read_model_from_board() {
  const std::string cache = platform::path("/tmp/switch_model");
  std::string cached;
  if (text::read_file(cache, cached) && text::is_valid_utf8(cached)) return cached;

  const auto strings = platform::run({"strings", platform::path(kBoardPartition)});
  if (!strings) return std::unexpected(ModelError{ModelError::Kind::PartitionUnreadable});
  const std::string output = text::lossy_utf8(strings->out);
  std::string_view rest = output;
  for (;;) {
    const auto end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    // "MODEL=" may stand anywhere in the line, and the value starts after the last "=".
    // "MODEL=ZP8-8-200-DC" gives "ZP8-8-200-DC"; the first matching line wins.
    if (line.find("MODEL=") != std::string_view::npos) {
      std::string value(line.substr(line.rfind('=') + 1));
      (void)write_file(cache, value);  // a lost cache only costs the next caller a read
      return value;
    }
    // Checked after the line has been examined, so a last line without a line feed is still
    // searched.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return std::unexpected(ModelError{ModelError::Kind::ModelLineMissing});
}

}  // namespace

ModelReadOnce::ModelReadOnce() {
  // An inner guard leaves `taken_` false, so its destructor does not clear the pointer that the
  // outer guard still needs.
  if (model_read_once != nullptr) return;
  model_read_once = this;
  taken_ = true;
}

ModelReadOnce::~ModelReadOnce() {
  if (taken_) model_read_once = nullptr;
}

ModelResult<std::string> read_model() {
  if (model_read_once == nullptr) return read_model_from_board();
  auto& model = model_read_once->model_;
  // A failure is kept as well as a name: if the first read fails, every later call under the same
  // guard gets that error without another attempt.
  if (!model) model = read_model_from_board();
  return *model;
}

SwitchModel parse_model(std::string_view model) {
  const auto has = [&](std::string_view part) {
    return model.find(part) != std::string_view::npos;
  };
  if (has("ZP8-14")) {
    // "IDC" contains "DC", so it has to be tested first; otherwise "ZP8-14-400-IDC" would come out
    // as Port14Dc.
    if (has("IDC")) return SwitchModel::Port14Idc;
    return has("DC") ? SwitchModel::Port14Dc : SwitchModel::Port14Ac;
  }
  if (has("ZP8-8")) return SwitchModel::Port8Dc;
  if (has("ZP8-6")) return SwitchModel::Port6Mini;
  return SwitchModel::Legacy14Ac;
}

ModelResult<ModelInfo> current_model_info() {
  const auto model = detected_model();
  if (!model) return std::unexpected(model.error());
  return info(*model);
}

ModelResult<bool> model_is_zp8() {
  const auto model = detected_model();
  if (!model) return std::unexpected(model.error());
  // An unrecognised name also gives false, since parse_model() maps it to the legacy model.
  return *model != SwitchModel::Legacy14Ac;
}

ModelResult<std::pair<SwitchModel, std::uint32_t>> port_count(bool include_sfp) {
  const auto model = detected_model();
  if (!model) return std::unexpected(model.error());
  const ModelInfo row = info(*model);
  // For Port8Dc this is 6, or 6 + 2 = 8 with the SFP ports; Port6Mini has none and gives 6 either
  // way.
  return std::pair{*model, row.port_count + (include_sfp ? row.sfp_count : 0)};
}

ModelResult<std::uint32_t> model_fan_count() {
  const auto model = detected_model();
  if (!model) return std::unexpected(model.error());
  return info(*model).fan_count;
}

// On a 14-port model port 9 gets "OFF", "24V" and "48V", because the 48VH range ends at 8. A port
// outside all ranges, such as port 1 of Port6Mini, gets just "OFF".
ModelResult<std::vector<std::string>> poe_modes_for_port(std::uint32_t port) {
  const auto model = detected_model();
  if (!model) return std::unexpected(model.error());
  const ModelInfo row = info(*model);
  std::vector<std::string> modes{"OFF"};
  if (row.poe_24v_ports.contains(port)) modes.emplace_back("24V");
  if (row.poe_48v_ports.contains(port)) modes.emplace_back("48V");
  if (row.poe_48vh_ports.contains(port)) modes.emplace_back("48VH");
  return modes;
}

Result<void> write_board_value(std::string_view key, std::string_view value) {
  // A line feed in the value would forge other keys; a "/" in the key would move the cache.
  if (!valid_key(key)) {
    return std::unexpected(SwitchAccessError{"invalid board key '" + text::escape_controls(key) +
                                             "': use A-Z, 0-9 and _"});
  }
  if (text::has_control_char(value) || value.find('=') != std::string_view::npos) {
    return std::unexpected(SwitchAccessError{"invalid value for " + std::string(key) +
                                             ": control characters and '=' are not allowed"});
  }
  if (!text::is_valid_utf8(value)) {
    return std::unexpected(
        SwitchAccessError{"invalid value for " + std::string(key) + ": not valid UTF-8"});
  }

  const std::string device = platform::path(kBoardPartition);
  const Fd reader(::open(device.c_str(), O_RDONLY | O_CLOEXEC));
  if (reader.get() < 0) {
    return std::unexpected(SwitchAccessError{system_error("open config partition", errno)});
  }
  // Held until the cache is written: concurrent writers would lose each other's keys.
  while (::flock(reader.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      return std::unexpected(SwitchAccessError{system_error("lock config partition", errno)});
    }
  }
  std::array<char, kBlockSize> block{};
  if (const int error = read_block(reader.get(), block); error != 0) {
    return std::unexpected(SwitchAccessError{
        error == kShortBlock ? std::string("read config partition: unexpected end of file")
                             : system_error("read config partition", error)});
  }

  // The "=" is part of the prefix, so writing "MAC" leaves a line such as "MACRO=1" alone.
  const std::string prefix = std::string(key) + "=";
  const std::string entry = prefix + std::string(value);
  std::vector<std::string> lines = block_lines(block);
  bool replaced = false;
  for (auto& line : lines) {
    // There is no break: duplicate lines all get the new value, so it does not matter which one a
    // reader picks.
    if (line.starts_with(prefix)) {
      line = entry;
      replaced = true;
    }
  }
  if (!replaced) lines.push_back(entry);
  std::string content;
  for (const auto& line : lines) {
    content += line;
    content += '\n';
  }
  // Exactly 512 bytes still fit, with no zero byte at the end. The check comes before the
  // partition is opened for writing, so a refusal leaves the stored block unchanged.
  if (content.size() > kBlockSize) {
    return std::unexpected(SwitchAccessError{"config would exceed 512 bytes"});
  }
  // Clears what a longer old text would leave behind the new one; block_lines() stops at the first
  // zero byte.
  block.fill('\0');
  std::copy(content.begin(), content.end(), block.begin());

  const Fd writer(::open(device.c_str(), O_WRONLY | O_CLOEXEC));
  if (writer.get() < 0) {
    return std::unexpected(
        SwitchAccessError{system_error("open config partition for write", errno)});
  }
  if (::lseek(writer.get(), 0, SEEK_SET) != 0) {
    return std::unexpected(SwitchAccessError{system_error("seek config partition", errno)});
  }
  if (const int error = write_block(writer.get(), block); error != 0) {
    return std::unexpected(SwitchAccessError{system_error("write config partition", error)});
  }
  // Synced before the cache is touched, so the cache does not announce a value whose write to the
  // partition failed.
  if (::fsync(writer.get()) != 0) {
    return std::unexpected(SwitchAccessError{system_error("sync config partition", errno)});
  }

  // Only the known keys have a cache file.
  if (!board_cache_path(key)) return {};
  // An error from this call means that the cache is stale or missing; the partition already holds
  // the new value.
  return write_board_cache(key, value);
}

bool is_valid_entered_voltage(float entered_volts) {
  // Infinity is greater than 0, so the comparison alone would let it through.
  return std::isfinite(entered_volts) && entered_volts > 0;
}

Result<float> calibrate_input_voltage(float entered_volts) {
  const auto model = detected_model();
  // An unreadable model gives the same message as a model without DC input.
  if (!model || (*model != SwitchModel::Port14Dc && *model != SwitchModel::Port8Dc)) {
    return std::unexpected(calibration_error("Not a DC"));
  }
  // "nan", "inf" or a non-positive entry would scale the multiplier into nonsense.
  if (!is_valid_entered_voltage(entered_volts)) {
    return std::unexpected(calibration_error("entered input voltage must be a number above 0"));
  }
  auto voltage = status_input_voltage();
  if (!voltage) return std::unexpected(voltage.error());
  if (!*voltage) return std::unexpected(calibration_error("no input voltage sensor reading"));
  const auto reading = helpers::parse_float(**voltage);
  if (!reading || !std::isfinite(*reading)) {
    return std::unexpected(calibration_error("input voltage reading is not numeric"));
  }

  // Stays 1.0 when the cached multiplier is missing, unparsable, infinite or not positive, so
  // calibration then starts from an unscaled reading.
  float current = 1.0f;
  std::string stored;
  if (text::read_file(platform::path("/tmp/switch_dc_multiplier"), stored)) {
    const auto parsed = helpers::parse_float(stored);
    if (parsed && std::isfinite(*parsed) && *parsed > 0) current = *parsed;
  }
  // Keeps the division below from dividing by zero or turning the multiplier negative.
  if (*reading <= 0) {
    return std::unexpected(calibration_error("input voltage reading is 0 \u2014 cannot calibrate"));
  }
  // The reading is treated as already scaled by `current`, so only the remaining error is
  // corrected. With 1.0 stored, 24 entered and 23.5 read, the result is about 1.02128, stored as
  // "1.021".
  const float multiplier = current * entered_volts / *reading;
  // An overflow or a value that rounds to 0.000 must not reach the partition.
  if (!std::isfinite(multiplier) || multiplier < 0.0005f) {
    return std::unexpected(calibration_error("calibrated multiplier is out of range"));
  }
  auto written = write_board_value("DC_MULTIPLIER", fmt::format("{:.3f}", multiplier));
  if (!written) return std::unexpected(written.error());
  return multiplier;
}

}  // namespace quarvel::switch_access
