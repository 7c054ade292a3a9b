/*
 * Turns raw per-port counters into differences between passes and keeps them at three resolutions.
 * After one prefill, a pass calls begin_sample, then add_port for its ports in an unchanging
 * order, then roll. add_port fills the sample at the front of the ring; roll may replace that
 * sample, copies it to the 30-second list and, on every 10th and 120th call, appends an average of
 * the newest ring samples to the 5-minute and 1-hour lists. A sample with fewer ports shortens the
 * whole average it enters.
 */
#include "stats/usage_history.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "stats/text_forms.hpp"

namespace quarvel::bidir_data {

namespace {

template <class T>
void add_lists(std::vector<T>& into, const std::vector<T>& other) {
  // Shrinking first keeps other[i] in range: 8 ports added to 6 leave 6.
  into.resize(std::min(into.size(), other.size()));
  for (std::size_t i = 0; i < into.size(); ++i) into[i] += other[i];
}

}  // namespace

UsageDataJson sum_usage(const UsageDataJson& a, const UsageDataJson& b) {
  UsageDataJson sum = a;
  add_lists(sum.tx_throughput_per_port, b.tx_throughput_per_port);
  add_lists(sum.rx_throughput_per_port, b.rx_throughput_per_port);
  add_lists(sum.tx_packet_rate_per_port, b.tx_packet_rate_per_port);
  add_lists(sum.rx_packet_rate_per_port, b.rx_packet_rate_per_port);
  add_lists(sum.power_per_port, b.power_per_port);
  return sum;
}

UsageDataJson divide_usage(UsageDataJson sample, std::int64_t divisor) {
  for (auto* list : {&sample.tx_throughput_per_port, &sample.rx_throughput_per_port,
                     &sample.tx_packet_rate_per_port, &sample.rx_packet_rate_per_port}) {
    for (auto& value : *list) value /= divisor;
  }
  for (auto& value : sample.power_per_port) value /= static_cast<float>(divisor);
  return sample;
}

}  // namespace quarvel::bidir_data

namespace quarvel::monitor {

namespace {

UsageDataJson placeholder(std::uint32_t number) {
  UsageDataJson sample;
  sample.timestamp = number;
  return sample;
}

std::optional<std::uint64_t> read_counter(const std::string& text) {
  std::uint64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // An unsigned from_chars takes no minus sign, so "-1" gives nothing, as do "12x" and a value
  // past 64 bits.
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

// "nan" and "inf" read as numbers but cannot be written as JSON numbers.
float read_power(const std::string& text, bool& replaced) {
  if (const auto value = text_form::read_float(text)) return *value;
  float any = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), any);
  // Set only for a text that parses whole: "nan" reports a replacement, while "abc" or an empty
  // text becomes 0 without one.
  replaced = ec == std::errc() && ptr == text.data() + text.size() && !text.empty();
  return 0;
}

bool has_negative(const UsageDataJson& s) {
  for (const auto* list : {&s.tx_throughput_per_port, &s.rx_throughput_per_port,
                           &s.tx_packet_rate_per_port, &s.rx_packet_rate_per_port}) {
    if (std::ranges::any_of(*list, [](std::int64_t v) { return v < 0; })) return true;
  }
  return false;
}

}  // namespace

std::uint32_t UsageHistory::prefill() {
  for (std::uint32_t n = 1; n <= kRingSize; ++n) ring_.push_front(placeholder(n));
  for (std::uint32_t n = 91; n <= 120; ++n) {
    list_30sec_.push_front(placeholder(n));
    list_5min_.push_front(placeholder(n));
    list_1hr_.push_front(placeholder(n));
  }
  return 120;
}

void UsageHistory::begin_sample(std::uint32_t number) {
  port_position_ = 0;
  if (ring_.size() >= kRingSize) ring_.pop_back();
  ring_.push_front(placeholder(number));
}

bool UsageHistory::add_port(const PortDataJson& port) {
  const Counters now{read_counter(port.tx_octets), read_counter(port.rx_octets),
                     read_counter(port.tx_packets), read_counter(port.rx_packets)};
  // Keyed by position in the pass, not by a port name: a changed port order would compare one
  // port's counters with another's.
  Counters& before = previous_[port_position_++];
  std::int64_t diff[4];
  // From 1000 to 1500 gives 500; from 1000 to 400 gives -600, which roll() looks for.
  for (std::size_t i = 0; i < 4; ++i) {
    // Wrap-around difference taken as signed: a counter that went down is negative.
    diff[i] = now[i] && before[i] ? static_cast<std::int64_t>(*now[i] - *before[i]) : 0;
  }
  // Stored even when unreadable, so the pass after a bad reading also gives 0 before differences
  // resume.
  before = now;

  bool replaced = false;
  UsageDataJson& sample = ring_.front();
  sample.tx_throughput_per_port.push_back(diff[0]);
  sample.rx_throughput_per_port.push_back(diff[1]);
  sample.tx_packet_rate_per_port.push_back(diff[2]);
  sample.rx_packet_rate_per_port.push_back(diff[3]);
  sample.power_per_port.push_back(read_power(port.power, replaced));
  return replaced;
}

void UsageHistory::append_bounded(std::deque<UsageDataJson>& list, UsageDataJson sample) {
  list.push_back(std::move(sample));
  if (list.size() > kListSize) list.pop_front();
}

UsageDataJson UsageHistory::average_of_newest(std::size_t count, bool& replaced) const {
  UsageDataJson sum = ring_.front();
  // Readings near the float limit ("3e38") overflow a float sum: power adds up in double.
  std::vector<double> power(sum.power_per_port.begin(), sum.power_per_port.end());
  for (std::size_t i = 1; i < count && i < ring_.size(); ++i) {
    sum = bidir_data::sum_usage(sum, ring_[i]);
    const std::vector<float>& more = ring_[i].power_per_port;
    power.resize(std::min(power.size(), more.size()));
    for (std::size_t p = 0; p < power.size(); ++p) power[p] += more[p];
  }
  // The float power inside sum may have overflowed to infinity; the loop below overwrites each
  // element with the double result. Both lists were cut to the same length, so the index fits.
  UsageDataJson average =
      bidir_data::divide_usage(std::move(sum), static_cast<std::int64_t>(count));
  for (std::size_t p = 0; p < power.size(); ++p) {
    const auto value = static_cast<float>(power[p] / static_cast<double>(count));
    // As in the 30-second list: a value that is not a finite number is written as 0.
    average.power_per_port[p] = std::isfinite(value) ? value : 0;
    replaced |= !std::isfinite(value);
  }
  return average;
}

bool UsageHistory::roll() {
  ++roll_count_;
  bool replaced = false;
  // The repeat replaces the bad sample in the ring too, so later averages use it as well; only the
  // number of the new pass is kept.
  if (ring_.size() >= 2 && has_negative(ring_.front())) {
    const std::uint32_t number = ring_.front().timestamp;
    ring_.front() = ring_[1];
    ring_.front().timestamp = number;
  }
  append_bounded(list_30sec_, ring_.front());
  if (roll_count_ % 10 == 0) append_bounded(list_5min_, average_of_newest(10, replaced));
  if (roll_count_ % 120 == 0) append_bounded(list_1hr_, average_of_newest(120, replaced));
  // 120 is a multiple of both intervals, so restarting the count shifts neither of them.
  if (roll_count_ >= 120) roll_count_ = 0;
  return replaced;
}

}  // namespace quarvel::monitor
