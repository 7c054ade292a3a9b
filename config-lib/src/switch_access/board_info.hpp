#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "switch_access/switch_access_error.hpp"

namespace quarvel::switch_access {

// The known switch models; the numbers are compared against elsewhere.
enum class SwitchModel : std::uint8_t {
  Legacy14Ac = 0,
  Port14Ac = 1,
  Port14Dc = 2,
  Port14Idc = 3,
  Port8Dc = 4,
  Port6Mini = 5,
};

// Inclusive port range; a `first` of 0 is the empty range.
struct PortRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;

  bool contains(std::uint32_t port) const { return first != 0 && first <= port && port <= last; }
  bool operator==(const PortRange&) const = default;
};

// The hardware of one model (one row of the model table).
struct ModelInfo {
  bool has_ocp = false;
  std::uint32_t port_count = 0;  // without the SFP ports
  std::uint32_t sfp_count = 0;
  std::uint32_t fan_count = 0;
  std::uint32_t serial_port_count = 0;
  std::string model_name;
  bool has_power_sensors = false;
  bool has_dc = false;
  bool smart_dc = false;
  bool dumb_dc = false;
  PortRange poe_24v_ports;
  PortRange poe_48v_ports;
  PortRange poe_48vh_ports;
  std::uint32_t power_port_count = 0;
  bool has_user_relay = false;
  bool has_user_input = false;
  bool has_external_temp = false;
  bool has_sfp_plus = false;
  bool has_2g5 = false;

  bool operator==(const ModelInfo&) const = default;
};

// The model table row of `model`.
ModelInfo info(SwitchModel model);

struct ModelError {
  enum class Kind { PartitionUnreadable, ModelLineMissing, ModelValueMissing };
  Kind kind;

  std::string to_string() const;
  bool operator==(const ModelError&) const = default;
};

template <typename T>
using ModelResult = std::expected<T, ModelError>;

// The model name: the cache "/tmp/switch_model", else the MODEL line of the board
// information partition (which refreshes the cache).
ModelResult<std::string> read_model();

// While one is alive, read_model() on its thread reads the board once and answers from
// that: the builders of one apply each ask for the model. Inside another it does nothing.
class ModelReadOnce {
 public:
  ModelReadOnce();
  ModelReadOnce(const ModelReadOnce&) = delete;
  ModelReadOnce& operator=(const ModelReadOnce&) = delete;
  ~ModelReadOnce();

 private:
  friend ModelResult<std::string> read_model();
  bool taken_ = false;
  std::optional<ModelResult<std::string>> model_;
};

// Maps a model name to its model; anything unrecognised is Legacy14Ac.
SwitchModel parse_model(std::string_view model);

// The model table row of the detected model.
ModelResult<ModelInfo> current_model_info();

// True unless the board is the legacy model.
ModelResult<bool> model_is_zp8();

// The detected model and its port count, with or without the SFP ports.
ModelResult<std::pair<SwitchModel, std::uint32_t>> port_count(bool include_sfp);

ModelResult<std::uint32_t> model_fan_count();

// "OFF", then "24V", "48V", "48VH" for the PoE ranges that hold `port`.
ModelResult<std::vector<std::string>> poe_modes_for_port(std::uint32_t port);

// Sets KEY=value in the board information partition (replacing every line of the key,
// or appending one) and refreshes the cache "/tmp/switch_<key>". The key is [A-Z0-9_]+;
// the value is UTF-8 without control characters and "=".
Result<void> write_board_value(std::string_view key, std::string_view value);

// Scales DC_MULTIPLIER so that the daemon's input voltage reading ("/tmp/30sec.json")
// matches `entered_volts`; DC models only. Returns the new multiplier (the partition
// holds it to three decimals).
Result<float> calibrate_input_voltage(float entered_volts);

// True when `entered_volts` can calibrate: a finite number above 0.
bool is_valid_entered_voltage(float entered_volts);

}  // namespace quarvel::switch_access
