#pragma once

// The DC/DC converter's figures of the status record: its readings, the efficiency and
// input current estimated from the converter's loss and efficiency tables, and the
// history of input voltage, input current and efficiency.

#include <cstdint>
#include <deque>
#include <string_view>

#include "records/system_power_voltages.hpp"
#include "status/status_records.hpp"

namespace quarvel::monitor {

// One quantity at three spans: every value, every 6th and every 144th, 600 of each.
class DcdcSeries {
 public:
  static constexpr std::size_t kRingSize = 600;
  void push(std::uint64_t count, float value);

  std::deque<float> ring_10min;
  std::deque<float> ring_1hr;
  std::deque<float> ring_24hr;
};

class DcdcHistory {
 public:
  // Records one sample; a value that is not a finite number is kept as 0 (true then).
  bool push(float input_voltage, float input_current, float efficiency);
  DcdcGraphHistory graph_history() const;

 private:
  DcdcSeries voltage_;
  DcdcSeries current_;
  DcdcSeries efficiency_;
  std::uint64_t count_ = 0;
};

struct DcdcEstimate {
  std::int32_t efficiency = 0;  // percent
  float input_current = 0;      // amperes
};

// The converter's efficiency and input current for `power` watts delivered from an input
// of `voltage` volts by a converter rated `rating` watts.
DcdcEstimate dcdc_estimate(std::int32_t rating, float power, float voltage);

// The largest number among the model text's pieces between "-" signs; 250 without one.
std::int32_t dcdc_rating(std::string_view model);

// What the DC/DC step of a pass works with.
struct DcdcInputs {
  const SystemPowerVoltages& reply;
  std::int32_t rating = 250;
  bool smart = false;  // the converter reports its own readings
  bool dumb = false;   // the figures are estimated from the 48 V rail and the port loads
};

// Sets the "DCDC_" members of `status` from the pass's device status and pushes one
// sample into `history` when an estimate was made. True when a value pushed was not a
// finite number (and was kept as 0).
bool update_dcdc_members(const DcdcInputs& in, StatusDataJson& status, DcdcHistory& history);

}  // namespace quarvel::monitor
