/*
 * Builds the status document with start values, for use when no live readings are there.
 * StatusDataJson::with_defaults is the top of the chain: it takes the configuration version, the
 * fan count and the port numbers from StatusInputs and has the smaller records build themselves.
 * The port list is asked for separately for the spanning tree, LACP and port sections, so these
 * agree only while the inputs give the same answer each time.
 */
#include <string>

#include "status/status_records.hpp"

namespace quarvel {
namespace {

constexpr std::size_t kDefaultCounters = 71;
// Fixed, and independent of the applied port numbers: the usage lists have 14 elements even where
// the ports list is shorter or longer.
constexpr std::size_t kUsagePorts = 14;
constexpr std::uint32_t kFirstUsageTimestamp = 8000;
constexpr std::size_t kUsageSamples = 30;
constexpr std::uint32_t kFansWhenModelUnknown = 2;

}  // namespace

// No link and no traffic: a port whose status is unknown must not look live.
PortDataJson PortDataJson::with_defaults(std::int32_t port) {
  // Designated initializers must stay in the order in which the struct declares its members. The
  // numbers are text in this record, so port 5 becomes "5".
  return PortDataJson{
      .number = std::to_string(port),
      .link = "Down",
      .flow_control = "None",
      .sfp_vendor = "",
      .poe = "Off",
      .power = "0.00",
      .tx_packets = "0",
      .tx_octets = "0",
      .tx_errors = "0",
      .rx_packets = "0",
      .rx_octets = "0",
      .rx_errors = "0",
      .sensor_a_power = "0.00",
      .sensor_b_power = "0.00",
      .counters = std::vector<std::uint32_t>(kDefaultCounters, 0),
  };
}

UsageDataJson UsageDataJson::with_defaults(std::uint32_t timestamp) {
  UsageDataJson u;
  u.timestamp = timestamp;
  // assign sets the length as well as the values, so indexes 0 to 13 are valid in all five lists.
  u.tx_throughput_per_port.assign(kUsagePorts, 0);
  u.rx_throughput_per_port.assign(kUsagePorts, 0);
  u.tx_packet_rate_per_port.assign(kUsagePorts, 0);
  u.rx_packet_rate_per_port.assign(kUsagePorts, 0);
  u.power_per_port.assign(kUsagePorts, 0.0f);
  return u;
}

LacpPortStatusJson LacpPortStatusJson::with_defaults(std::int32_t port) {
  LacpPortStatusJson l;
  l.port = port;
  // The middle of the 16-bit priority range and the customary LACP default.
  l.priority = 32768;
  l.port_state = "Not active";
  return l;
}

StpPortStatusJson StpPortStatusJson::with_defaults(std::uint32_t port) {
  StpPortStatusJson s;
  s.port = port;
  s.status = "Discarding";
  // Sized as in spanning tree messages: a bridge identifier is 8 octets, a port identifier 2.
  s.designated_root.assign(8, 0);
  s.designated_bridge.assign(8, 0);
  s.designated_port.assign(2, 0);
  return s;
}

MstiDataJson MstiDataJson::with_defaults(status::StatusInputs& inputs) {
  MstiDataJson m;
  m.stp_root_bridge_id = std::string(status::kDefaultBridgeId);
  m.designated_root.assign(status::kDefaultBridgeOctets.begin(),
                           status::kDefaultBridgeOctets.end());
  m.root_port = 65535;
  // The customary spanning tree timers, in seconds. They satisfy the protocol's relation 2 x
  // (forward delay - 1) >= max age >= 2 x (hello time + 1), here 28 >= 20 >= 6; changing one means
  // checking the others.
  m.max_age = 20;
  m.hello_time = 2;
  m.hold_time = 6;
  m.forward_delay = 15;
  m.bridge_max_age = 20;
  m.bridge_hello_time = 2;
  m.bridge_forward_delay = 15;
  m.version = 2;
  m.tx_hold_count = 6;
  for (const std::int32_t port : inputs.applied_port_numbers()) {
    m.stp_port_status.push_back(StpPortStatusJson::with_defaults(static_cast<std::uint32_t>(port)));
  }
  return m;
}

MstpDataJson MstpDataJson::with_defaults(status::StatusInputs& inputs) {
  MstpDataJson m;
  m.bridge_id = std::string(status::kDefaultBridgeId);
  // One instance is present from the start, so the list is not empty even without any applied
  // port.
  m.msti.push_back(MstiDataJson::with_defaults(inputs));
  return m;
}

StatusDataJson StatusDataJson::with_defaults(status::StatusInputs& inputs) {
  StatusDataJson s;
  s.mstp = MstpDataJson::with_defaults(inputs);
  // Without an applied version the document reports 0.
  s.config_version = inputs.applied_config_version().value_or(0);
  s.board_temp_2 = "-1";
  s.ac_gnd_current = "-1";
  s.dcdc_temp = "-1";
  s.external_temp = -1;
  s.external_humidity = -1;
  s.door_status = true;
  s.fill_default_fan_speeds(inputs);
  s.fill_default_lacp_status(inputs);
  s.fill_default_ports(inputs);
  s.fill_default_usage_data();
  return s;
}

void StatusDataJson::fill_default_fan_speeds(status::StatusInputs& inputs) {
  // A known count is used as it is, even 0, which gives an empty list; only a missing one falls
  // back to two fans.
  fan_speeds.assign(inputs.model_fan_count().value_or(kFansWhenModelUnknown), "0");
}

void StatusDataJson::fill_default_lacp_status(status::StatusInputs& inputs) {
  // Emptied first, so that a repeated call replaces the entries and does not double them.
  lacp_port_status.clear();
  for (const std::int32_t port : inputs.applied_port_numbers()) {
    lacp_port_status.push_back(LacpPortStatusJson::with_defaults(port));
  }
}

void StatusDataJson::fill_default_ports(status::StatusInputs& inputs) {
  ports.clear();
  for (const std::int32_t port : inputs.applied_port_numbers()) {
    ports.push_back(PortDataJson::with_defaults(port));
  }
}

void StatusDataJson::fill_default_usage_data() {
  usage_data.clear();
  for (std::uint32_t i = 0; i < kUsageSamples; ++i) {
    // Gives 30 samples in ascending order, one step apart, with timestamps 8000 to 8029.
    usage_data.push_back(UsageDataJson::with_defaults(kFirstUsageTimestamp + i));
  }
}

}  // namespace quarvel
