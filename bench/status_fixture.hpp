/*
 * Builds one fixed, fully populated status document and renders it as JSON text for decoding
 * benchmarks. The record starts from defaults derived from stub inputs, then gets literal readings
 * and pseudo-random counters, samples and histories. The generator starts from a constant seed and
 * nothing is read from the machine, so repeated runs work on the same values. Its draws form one
 * sequence, so adding, removing or reordering a draw changes the values after it.
 */
#pragma once

// A status document as the daemon writes it on a 14-port switch that has run a day:
// every port with traffic counters, 30 usage samples of 14 ports, full DC/DC history.

#include <cstdint>
#include <string>

#include "json/writer.hpp"
#include "status/status_records.hpp"

namespace quarvel::bench {

// Stands in for the daemon's own sources when the defaults are built, with ports numbered 1 to 14.
struct FixtureInputs : status::StatusInputs {
  std::vector<std::int32_t> applied_port_numbers() override {
    std::vector<std::int32_t> ports;
    for (std::int32_t p = 1; p <= 14; ++p) ports.push_back(p);
    return ports;
  }
  std::optional<std::int32_t> applied_config_version() override { return 17; }
  std::optional<std::uint32_t> model_fan_count() override { return 3; }
};

inline StatusDataJson make_status_fixture() {
  FixtureInputs inputs;
  StatusDataJson s = StatusDataJson::with_defaults(inputs);
  // The xorshift state must not be zero, since shifts and XORs of zero give zero forever. The
  // lambda holds it by reference, so each call continues from the last.
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  const auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  s.uptime = "86412.37";
  s.board_temp = "41.5";
  s.board_temp_2 = "39.0";
  s.ac_gnd_current = "0.012";
  s.dcdc_temp = "47.25";
  s.dcdc_output_voltage = "53.94";
  s.dcdc_input_voltage = "48.12";
  s.dcdc_input_current = "1.734";
  s.dcdc_efficiency = "94";
  s.cpu_usage = "7.3";
  s.cpu_temp = "52";
  s.phy1_temp = "48";
  s.phy2_temp = "47";
  s.phy3_temp = "49";
  s.fan_speeds = {"4210", "4185", "4302"};
  s.board_48v = "48.07";
  s.board_24v = "24.02";
  s.board_3v = "3.31";
  s.current_time = "1767225600";
  s.time_offset = -18000;
  s.memory_usage = "143.2";
  s.model = "QX-14";
  s.switch_name = "pole-7-north";
  s.mac_address = "02:5A:7C:12:34:56";
  s.ip_address = "192.0.2.10";
  s.firmware_version = "3.4.1";
  s.board_rev = "C";
  // This loop and the usage loop overwrite existing elements and add none; how many there are was
  // settled by with_defaults.
  for (auto& p : s.ports) {
    p.link = "1G";
    p.poe = "24V";
    // to_string writes six decimals and the cut keeps five characters: a draw of 2999 becomes
    // "29.990000", then "29.99", while 5 becomes "0.050".
    p.power = std::to_string(next() % 3000 / 100.0).substr(0, 5);
    p.tx_packets = std::to_string(next() % 100000000);
    p.tx_octets = std::to_string(next() % 100000000000);
    p.rx_packets = std::to_string(next() % 100000000);
    p.rx_octets = std::to_string(next() % 100000000000);
    // The bound lies below 4294967296, so the cast to 32 bits loses nothing.
    for (auto& c : p.counters) c = static_cast<std::uint32_t>(next() % 4000000000u);
  }
  for (auto& u : s.usage_data) {
    // Looping over pointers changes the record's own lists rather than copies.
    for (auto* list : {&u.tx_throughput_per_port, &u.rx_throughput_per_port,
                       &u.tx_packet_rate_per_port, &u.rx_packet_rate_per_port}) {
      for (auto& v : *list) v = static_cast<std::int64_t>(next() % 12500000);
    }
    for (auto& w : u.power_per_port) w = static_cast<float>(next() % 3000) / 100.0f;
  }
  auto& h = s.dcdc_graph_history;
  // Each of the nine lists gets 600 points: voltages from 47.000 to 48.999, currents from 0 to
  // 2.999 and whole efficiencies from 90 to 95.
  for (int i = 0; i < 600; ++i) {
    for (auto* list : {&h.input_voltage_10min, &h.input_voltage_1hr, &h.input_voltage_24hr}) {
      list->push_back(47.0f + static_cast<float>(next() % 2000) / 1000.0f);
    }
    for (auto* list : {&h.input_current_10min, &h.input_current_1hr, &h.input_current_24hr}) {
      list->push_back(static_cast<float>(next() % 3000) / 1000.0f);
    }
    for (auto* list : {&h.efficiency_10min, &h.efficiency_1hr, &h.efficiency_24hr}) {
      list->push_back(static_cast<float>(90 + next() % 6));
    }
  }
  // Starts at the document's current_time and steps back by 60, so the last entry, i = 19, is
  // about 0.12 at 1767224460.
  for (int i = 0; i < 20; ++i) s.ac_gnd_spikes.push_back({0.5 - i * 0.02, 1767225600 - i * 60});
  return s;
}

// The fixture as the daemon writes it: pretty-printed.
inline std::string status_fixture_text() {
  std::string text;
  json::Writer w(text, json::Layout::pretty);
  make_status_fixture().write_json(w);
  return text;
}

}  // namespace quarvel::bench
