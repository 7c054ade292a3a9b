#pragma once

// The per-port traffic and power history of the status files ("UsageData"): one sample
// per pass of the statistics thread, kept at three resolutions.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

#include "status/status_records.hpp"

namespace quarvel::bidir_data {

// Element-wise sum of the five lists, as long as the shorter of the two; a's number.
UsageDataJson sum_usage(const UsageDataJson& a, const UsageDataJson& b);

// Every element divided by `divisor` (integers rounded toward zero); the number stays.
UsageDataJson divide_usage(UsageDataJson sample, std::int64_t divisor);

}  // namespace quarvel::bidir_data

namespace quarvel::monitor {

class UsageHistory {
 public:
  static constexpr std::size_t kRingSize = 120;
  static constexpr std::size_t kListSize = 30;

  // Fills the ring (120 .. 1 from the front) and the lists (91 .. 120, oldest first)
  // with placeholders; returns 120, the number of the first real sample.
  std::uint32_t prefill();

  // Starts the pass's sample numbered `number` at the front of the ring.
  void begin_sample(std::uint32_t number);

  // Adds the next port of the pass's port list to the sample. A port seen for the first
  // time, and a counter that does not read as a number, add no traffic (their
  // difference would be the whole counter), and the next pass starts from the new
  // reading. A power that is not a finite number counts as 0; true when that happened.
  bool add_port(const PortDataJson& port);

  // Checks the pass's sample (a counter that went backwards repeats the previous
  // sample) and feeds the three lists. An average that is not a finite float is written
  // as 0; true when that happened.
  bool roll();

  // Copies of the lists, oldest first.
  std::vector<UsageDataJson> list_30sec() const { return {list_30sec_.begin(), list_30sec_.end()}; }
  std::vector<UsageDataJson> list_5min() const { return {list_5min_.begin(), list_5min_.end()}; }
  std::vector<UsageDataJson> list_1hr() const { return {list_1hr_.begin(), list_1hr_.end()}; }

 private:
  // TxOctets, RxOctets, TxPackets, RxPackets; none until a reading parsed.
  using Counters = std::array<std::optional<std::uint64_t>, 4>;

  UsageDataJson average_of_newest(std::size_t count, bool& replaced) const;
  static void append_bounded(std::deque<UsageDataJson>& list, UsageDataJson sample);

  std::deque<UsageDataJson> ring_;  // newest first
  std::deque<UsageDataJson> list_30sec_;
  std::deque<UsageDataJson> list_5min_;
  std::deque<UsageDataJson> list_1hr_;
  std::unordered_map<std::uint32_t, Counters> previous_;
  std::uint32_t port_position_ = 0;
  std::uint64_t roll_count_ = 0;
};

}  // namespace quarvel::monitor
