/*
 * Estimates a converter's efficiency and input current from lookup tables and fills the converter
 * texts of the status record. update_dcdc_members first copies the device's readings, then
 * estimates from measured output or from summed loads, and overwrites the texts with the result.
 * Each estimate also goes into the history, whose three series share one sample counter. The
 * tables are built at compile time and indexed by bands, so a table's dimensions must stay one
 * larger than the number of bounds that index it.
 */
#include "stats/dcdc.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>

#include "stats/text_forms.hpp"

namespace quarvel::monitor {

namespace {

// Band bounds (inclusive); a value above the last bound falls into one more band.
constexpr std::array<float, 8> kPowerP9 = {50, 100, 150, 200, 250, 300, 380, 450};
constexpr std::array<float, 9> kPowerP10 = {5, 10, 15, 20, 25, 50, 100, 150, 200};
constexpr std::array<float, 21> kVoltageA = {9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                             20, 25, 30, 35, 40, 45, 50, 55, 60, 65};
constexpr std::array<float, 25> kVoltageB = {9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                                             22, 23, 24, 25, 26, 45, 46, 47, 48, 49, 50, 55};

// Returns the index of the first bound not below the value, so 12.5 V in kVoltageA gives 4 (above
// 12, up to 13). A value above the last bound gives N, and so does NaN, because each comparison
// with it is false. N is a valid index only because the tables have one more row or column than
// there are bounds.
template <std::size_t N>
std::size_t band(const std::array<float, N>& bounds, float value) {
  for (std::size_t i = 0; i < N; ++i) {
    if (value <= bounds[i]) return i;
  }
  return N;
}

template <std::size_t Rows, std::size_t Cols>
using Table = std::array<std::array<float, Cols>, Rows>;

// The converter maker's tables are known here by their first and last rows only (and
// one cell). The rows between are filled in a straight line from the first to the last
// row wherever the last row is non-zero, and with the first row where it is zero; the
// cells of a given row that are not known lie on a straight line between their known
// neighbours.
template <std::size_t Rows, std::size_t Cols>
constexpr Table<Rows, Cols> between_rows(const std::array<float, Cols>& first,
                                         const std::array<float, Cols>& last) {
  Table<Rows, Cols> table{};
  for (std::size_t r = 0; r < Rows; ++r) {
    for (std::size_t c = 0; c < Cols; ++c) {
      if (r == 0) {
        table[r][c] = first[c];
      } else if (r == Rows - 1) {
        table[r][c] = last[c];
      } else if (last[c] == 0) {
        // A zero in the last row marks a column with no known end value, so there is no line to
        // draw towards it.
        table[r][c] = first[c];
      } else {
        // For kLoss at 15 V, row 4 of 0 to 8 gives 11.1 + (126.7 - 11.1) * 4 / 8 = 68.9.
        const float value = first[c] + (last[c] - first[c]) * static_cast<float>(r) / (Rows - 1);
        // Rounds to one decimal by truncating after adding a half, which is correct only for
        // values that are not negative.
        table[r][c] = static_cast<float>(static_cast<int>(value * 10 + 0.5f)) / 10;
      }
    }
  }
  return table;
}

// Loss in watts, power band P9 by voltage band A. Last row: cells 9 to 19 filled.
constexpr Table<9, 22> kLoss = between_rows<9, 22>(
    {9.4f,  9.4f,  9.4f,  9.7f,  10.1f, 10.6f, 11.1f, 11.6f, 12.0f, 12.4f, 12.8f,
     13.1f, 13.9f, 13.1f, 10.9f, 7.7f,  4.4f,  6.0f,  4.0f,  7.5f,  12.4f, 17.8f},
    {0,     0,     0,     0,     0,     0,     126.7f, 110.3f, 95.8f, 89.5f, 83.1f,
     76.8f, 70.4f, 64.1f, 57.8f, 51.4f, 45.1f, 38.7f,  32.4f,  26.0f, 19.7f, 23.6f});

// Efficiency in percent for ratings below 500 W, power band P10 of the input power by
// voltage band B. First row: cells 9 to 22 filled.
constexpr Table<10, 26> kEfficiencyLow = [] {
  auto table = between_rows<10, 26>({72, 73, 76, 79, 82, 83, 85, 85, 86, 86, 86, 86, 86,
                                     86, 86, 86, 86, 86, 86, 86, 86, 86, 86, 86, 85, 82},
                                    {0,  0,  0,  0,  0,  0,  0,  0,  0,  90, 91, 92, 92,
                                     93, 93, 94, 94, 95, 97, 97, 97, 94, 95, 95, 95, 94});
  // Rounded to whole percent here because efficiency_of truncates the cell when it converts it to
  // an integer.
  for (auto& row : table) {
    for (auto& cell : row) cell = static_cast<float>(static_cast<int>(cell + 0.5f));
  }
  // Set after the fill, which would otherwise leave 90 here: 86 + (94 - 86) * 5 / 9 is 90.4.
  table[5][21] = 93;  // up to 50 W at 47 to 48 V
  return table;
}();

// Efficiency in percent for ratings of 500 W and more, P9 of the input power by A. Only
// the first row is known; every row is taken as it.
constexpr std::array<float, 22> kEfficiencyHighRow = {85, 85, 85, 84, 84, 83, 82, 82, 81, 81, 80,
                                                      80, 79, 80, 83, 87, 92, 90, 93, 87, 81, 74};

// Takes the input power, loss included, not the delivered power. A 120 W rating with 40 W input at
// 12 V reads 79 from the table and returns 82 after the small-rating addition.
std::int32_t efficiency_of(std::int32_t rating, float input, float voltage) {
  if (rating >= 500) {
    // Every row is the same, whatever the input power's band.
    return static_cast<std::int32_t>(kEfficiencyHighRow[band(kVoltageA, voltage)]);
  }
  auto efficiency =
      static_cast<std::int32_t>(kEfficiencyLow[band(kPowerP10, input)][band(kVoltageB, voltage)]);
  if (rating <= 150) {
    // Exactly 14 V and exactly 24 V both get the smaller addition; above 24 V the table value
    // stands.
    if (voltage < 14) {
      efficiency += 3;
    } else if (voltage <= 24) {
      efficiency += 2;
    }
  }
  return efficiency;
}

// An absent reading stays absent, so assigning the result also removes a text left from an earlier
// pass.
std::optional<std::string> fixed(const std::optional<float>& value, int decimals) {
  if (!value) return std::nullopt;
  return text_form::fixed_text(*value, decimals);
}

std::optional<std::string> integer(const std::optional<std::int32_t>& value) {
  if (!value) return std::nullopt;
  return std::to_string(*value);
}

void fill_absent(std::optional<std::string>& member, const char* substitute) {
  if (!member) member = substitute;
}

}  // namespace

// With 600 entries each, the rings span 600, 3,600 and 86,400 samples, which matches their names
// when one sample arrives per second. The oldest entry is at the front.
void DcdcSeries::push(std::uint64_t count, float value) {
  auto append = [value](std::deque<float>& ring) {
    ring.push_back(value);
    if (ring.size() > kRingSize) ring.pop_front();
  };
  append(ring_10min);
  if (count % 6 == 0) append(ring_1hr);
  if (count % 144 == 0) append(ring_24hr);
}

bool DcdcHistory::push(float input_voltage, float input_current, float efficiency) {
  bool replaced = false;
  // Each value is checked separately, so one bad value does not discard the other two.
  auto finite = [&replaced](float value) {
    if (std::isfinite(value)) return value;
    replaced = true;
    return 0.0f;
  };
  // Raised before the pushes, so counting starts at 1: the 1hr rings get their first entry at
  // sample 6 and the 24hr rings at sample 144. Sharing the counter keeps equal positions in the
  // three quantities on the same sample.
  ++count_;
  voltage_.push(count_, finite(input_voltage));
  current_.push(count_, finite(input_current));
  efficiency_.push(count_, finite(efficiency));
  return replaced;
}

DcdcGraphHistory DcdcHistory::graph_history() const {
  auto list = [](const std::deque<float>& ring) {
    return std::vector<float>(ring.begin(), ring.end());
  };
  return DcdcGraphHistory{
      .input_voltage_10min = list(voltage_.ring_10min),
      .input_voltage_1hr = list(voltage_.ring_1hr),
      .input_voltage_24hr = list(voltage_.ring_24hr),
      .input_current_10min = list(current_.ring_10min),
      .input_current_1hr = list(current_.ring_1hr),
      .input_current_24hr = list(current_.ring_24hr),
      .efficiency_10min = list(efficiency_.ring_10min),
      .efficiency_1hr = list(efficiency_.ring_1hr),
      .efficiency_24hr = list(efficiency_.ring_24hr),
  };
}

// For 100 W at 48 V and a 250 W rating, the loss cell is 10.1 W, so the input is 110.1 W. That
// gives 92 percent from the efficiency table and 110.1 / 48 = 2.29 A. The efficiency is the
// table's figure and not the quotient of output and input power.
DcdcEstimate dcdc_estimate(std::int32_t rating, float power, float voltage) {
  // Guards the division below; the negated form also catches NaN. The result is then zero for both
  // figures.
  if (!(voltage > 0)) return {};
  const float loss = kLoss[band(kPowerP9, power)][band(kVoltageA, voltage)];
  const float input = power + loss;
  return DcdcEstimate{.efficiency = efficiency_of(rating, input, voltage),
                      .input_current = input / voltage};
}

// "X-150-48" gives 150, the larger of its two numbers, while "X-48V" gives 250 because "48V" is
// not a number as a whole.
std::int32_t dcdc_rating(std::string_view model) {
  std::optional<std::uint32_t> largest;
  while (true) {
    const auto dash = model.find('-');
    const std::string_view piece = model.substr(0, dash);
    std::uint32_t value = 0;
    const auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    // The whole piece must be digits, and a number too large for 32 bits is skipped like text.
    if (!piece.empty() && ec == std::errc() && ptr == piece.data() + piece.size()) {
      if (!largest || value > *largest) largest = value;
    }
    if (dash == std::string_view::npos) break;
    model.remove_prefix(dash + 1);
  }
  // A largest number that does not fit the signed result also yields the default, even if a
  // smaller piece would fit.
  if (!largest || *largest > 0x7fffffffu) return 250;
  return static_cast<std::int32_t>(*largest);
}

// The order matters: readings first, then the substitutes for absent ones, then the estimates,
// which replace both. For the estimate from loads, `status` must already hold the 48 V text, the
// base power and the ports' power.
bool update_dcdc_members(const DcdcInputs& in, StatusDataJson& status, DcdcHistory& history) {
  const SystemPowerVoltages& r = in.reply;
  status.dcdc_output_voltage = fixed(r.dcdc_output_voltage, 1);
  status.dcdc_input_voltage = fixed(r.dcdc_input_voltage, 1);
  status.dcdc_output_current = fixed(r.dcdc_output_current, 1);
  status.dcdc_input_current = fixed(r.dcdc_input_current, 2);
  status.dcdc_controller_temp = fixed(r.dcdc_controller_temp, 0);
  status.dcdc_board_temp = integer(r.dcdc_board_temp);
  status.dcdc_heatsink1_temp = integer(r.dcdc_heatsink1_temp);
  status.dcdc_heatsink2_temp = integer(r.dcdc_heatsink2_temp);
  status.dcdc_firmware_version = integer(r.dcdc_firmware_version);
  status.dcdc_bootloader_version = integer(r.dcdc_bootloader_version);
  status.dcdc_calibration = integer(r.dcdc_calibration);
  status.dcdc_board_rev = r.dcdc_board_rev;

  if (in.smart) {
    fill_absent(status.dcdc_firmware_version, "65535");
    fill_absent(status.dcdc_board_rev, "65535");
    for (auto* member :
         {&status.dcdc_output_voltage, &status.dcdc_input_voltage, &status.dcdc_output_current,
          &status.dcdc_input_current, &status.dcdc_controller_temp, &status.dcdc_board_temp,
          &status.dcdc_heatsink1_temp, &status.dcdc_heatsink2_temp,
          &status.dcdc_bootloader_version}) {
      fill_absent(*member, "-1");
    }
  }

  bool replaced = false;
  // Measured output power is voltage times current, and all three readings are needed for an
  // estimate. The estimated input current replaces the one the device reported.
  if (r.dcdc_input_voltage && r.dcdc_output_voltage && r.dcdc_output_current) {
    const float iv = *r.dcdc_input_voltage;
    const DcdcEstimate estimate =
        dcdc_estimate(in.rating, *r.dcdc_output_voltage * *r.dcdc_output_current, iv);
    status.dcdc_efficiency = std::to_string(estimate.efficiency);
    status.dcdc_input_current = text_form::fixed_text(estimate.input_current, 2);
    // The |= operator does not short-circuit, so the sample is pushed whatever `replaced` already
    // holds.
    replaced |= history.push(iv, estimate.input_current, static_cast<float>(estimate.efficiency));
  }
  // Comes after the estimate so that -1 appears only when no efficiency was set.
  if (in.smart) fill_absent(status.dcdc_efficiency, "-1");

  if (in.dumb && r.dcdc_input_voltage) {
    const float iv = *r.dcdc_input_voltage;
    const float rail48 = text_form::read_float(status.board_48v).value_or(0);
    // Starts from the base usage; a port whose power text cannot be read adds nothing.
    float load = status.base_power_usage;
    for (const PortDataJson& port : status.ports)
      load += text_form::read_float(port.power).value_or(0);
    const DcdcEstimate estimate = dcdc_estimate(in.rating, load, iv);
    status.dcdc_input_voltage = text_form::fixed_text(iv, 1);
    status.dcdc_output_voltage = text_form::fixed_text(rail48, 1);
    // A rail that is missing or reads zero gives 0.0 A instead of a division by zero.
    status.dcdc_output_current = text_form::fixed_text(rail48 > 0 ? load / rail48 : 0.0f, 1);
    status.dcdc_efficiency = std::to_string(estimate.efficiency);
    status.dcdc_input_current = text_form::fixed_text(estimate.input_current, 2);
    replaced |= history.push(iv, estimate.input_current, static_cast<float>(estimate.efficiency));
  }
  return replaced;
}

}  // namespace quarvel::monitor
