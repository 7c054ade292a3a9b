/*
 * Defines the records that make up the status document and how each maps to JSON. A record holds
 * plain members and pairs JSON keys with member pointers in json_fields; its codec is set up in
 * status_records.cpp. Small records nest by value into StatusDataJson, so parts are declared
 * before the records that hold them. Default entries come from with_defaults functions, some of
 * which query a caller-supplied StatusInputs. Those defaults differ from the member initialisers:
 * a plainly constructed record has empty strings and lists.
 */
#pragma once

// The status document that the monitoring daemon writes every second to
// "/tmp/30sec.json", "/tmp/5min.json" and "/tmp/1hr.json", and its part records.
// Members are declared in file order: the order of the array form and of writing.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "json/fields.hpp"
#include "status/side_records.hpp"

namespace quarvel {

namespace status {

// What the default status document needs from the configuration database and the
// board. Readers take it from their caller and never keep it.
class StatusInputs {
 public:
  // Lets an implementation such as DbStatusInputs be destroyed through a StatusInputs pointer;
  // without the virtual destructor that would be undefined behaviour. The queries below report
  // failure in their return values, so a caller has to handle an empty list or an empty optional.
  virtual ~StatusInputs() = default;
  // `conf_mark_no` of the applied port rows, ascending; empty when the query fails.
  virtual std::vector<std::int32_t> applied_port_numbers() = 0;
  // `config_version` of the newest applied switch settings row; nothing without one.
  virtual std::optional<std::int32_t> applied_config_version() = 0;
  // The switch model's fan count; nothing when the model cannot be read.
  virtual std::optional<std::uint32_t> model_fan_count() = 0;
};

// "12288.02-5A-7C-FF-FF-FF": bridge priority 12288 and the vendor prefix with FF-FF-FF.
inline constexpr std::string_view kDefaultBridgeId = "12288.02-5A-7C-FF-FF-FF";
// The same identifier as octets: the priority (two octets, high first), the MAC.
inline constexpr std::array<std::uint32_t, 8> kDefaultBridgeOctets = {48,   0,    0x02, 0x5A,
                                                                      0x7C, 0xFF, 0xFF, 0xFF};

}  // namespace status

// One port's entry in StatusDataJson::ports. The traffic and power figures are text, so code that
// compares or adds them has to parse them first; as text, "9" sorts after "10".
struct PortDataJson {
  static constexpr std::string_view kJsonName = "PortDataJson";
  // Text here, while LacpPortStatusJson::port and StpPortStatusJson::port are integers; matching a
  // port across the lists needs a conversion.
  std::string number;
  std::string link;
  std::string flow_control;
  std::string sfp_vendor;
  std::string poe;
  std::string power;
  std::string tx_packets;
  std::string tx_octets;
  std::string tx_errors;
  std::string rx_packets;
  std::string rx_octets;
  std::string rx_errors;
  std::string sensor_a_power;
  std::string sensor_b_power;
  // The type sets no length, so check size() before indexing.
  std::vector<std::uint32_t> counters;

  // Entries follow the declaration order of the members. The compiler checks a member pointer's
  // type but not its meaning, so swapping tx_errors and rx_errors, both strings, would compile and
  // exchange the two values in the JSON. A member without an entry here would still count in
  // operator==.
  static constexpr auto json_fields() {
    return std::tuple{
        json::field("Number", &PortDataJson::number),
        json::field("Link", &PortDataJson::link),
        json::field("Flow_Control", &PortDataJson::flow_control),
        json::field("SFP_Vendor", &PortDataJson::sfp_vendor),
        json::field("PoE", &PortDataJson::poe),
        json::field("Power", &PortDataJson::power),
        json::field("TxPackets", &PortDataJson::tx_packets),
        json::field("TxOctets", &PortDataJson::tx_octets),
        json::field("TxErrors", &PortDataJson::tx_errors),
        json::field("RxPackets", &PortDataJson::rx_packets),
        json::field("RxOctets", &PortDataJson::rx_octets),
        json::field("RxErrors", &PortDataJson::rx_errors),
        json::field("SensorAPower", &PortDataJson::sensor_a_power),
        json::field("SensorBPower", &PortDataJson::sensor_b_power),
        json::field("Counters", &PortDataJson::counters),
    };
  }
  // Pairs with the QUARVEL_JSON_RECORD_CODEC line for the same type in status_records.cpp; a new
  // record needs both.
  QUARVEL_JSON_RECORD_DECL(PortDataJson);
  QUARVEL_JSON_SERIALIZE_DECL(PortDataJson);
  // One port entry from a whole text (a switch reply): only blanks may follow it.
  static std::expected<PortDataJson, json::DecodeError> from_text(std::string_view text);
  // The default entry of port `port`: no link, no traffic, every counter 0.
  static PortDataJson with_defaults(std::int32_t port);
  friend bool operator==(const PortDataJson&, const PortDataJson&) = default;
};

// One usage sample with parallel lists for the ports. A plainly constructed sample has five empty
// lists, whereas with_defaults gives 14 zeros in each, so the two are not equal.
struct UsageDataJson {
  static constexpr std::string_view kJsonName = "UsageDataJson";
  std::uint32_t timestamp = 0;
  // The five lists are independent vectors and nothing here keeps their lengths equal; check the
  // size of the list being indexed, not that of a neighbour.
  std::vector<std::int64_t> tx_throughput_per_port;
  std::vector<std::int64_t> rx_throughput_per_port;
  std::vector<std::int64_t> tx_packet_rate_per_port;
  std::vector<std::int64_t> rx_packet_rate_per_port;
  std::vector<float> power_per_port;

  static constexpr auto json_fields() {
    return std::tuple{
        json::field("timestamp", &UsageDataJson::timestamp),
        json::field("txThroughputPerPort", &UsageDataJson::tx_throughput_per_port),
        json::field("rxThroughputPerPort", &UsageDataJson::rx_throughput_per_port),
        json::field("txPacketRatePerPort", &UsageDataJson::tx_packet_rate_per_port),
        json::field("rxPacketRatePerPort", &UsageDataJson::rx_packet_rate_per_port),
        json::field("powerPerPort", &UsageDataJson::power_per_port),
    };
  }
  QUARVEL_JSON_RECORD_DECL(UsageDataJson);
  QUARVEL_JSON_SERIALIZE_DECL(UsageDataJson);
  // A sample numbered `timestamp` with 14 zeros in each list.
  static UsageDataJson with_defaults(std::uint32_t timestamp);
  // Floats in power_per_port are compared exactly, and a NaN is unequal even to itself, so a
  // sample containing one does not equal its own copy.
  friend bool operator==(const UsageDataJson&, const UsageDataJson&) = default;
};

// One port's entry in StatusDataJson::lacp_port_status. The member initialisers are not the
// document's defaults: LacpPortStatusJson{} has priority 0 and an empty port_state, while
// with_defaults gives 32768 and "Not active".
struct LacpPortStatusJson {
  static constexpr std::string_view kJsonName = "LacpPortStatusJson";
  std::int32_t port = 0;
  std::int32_t aid = 0;
  std::int32_t sid = 0;
  std::int32_t priority = 0;
  std::int32_t received = 0;
  std::int32_t transmitted = 0;
  std::int32_t unknowns = 0;
  std::int32_t illegals = 0;
  std::string port_state;

  static constexpr auto json_fields() {
    return std::tuple{
        json::field("Port", &LacpPortStatusJson::port),
        json::field("AID", &LacpPortStatusJson::aid),
        json::field("SID", &LacpPortStatusJson::sid),
        json::field("Priority", &LacpPortStatusJson::priority),
        json::field("Received", &LacpPortStatusJson::received),
        json::field("Transmitted", &LacpPortStatusJson::transmitted),
        json::field("Unknowns", &LacpPortStatusJson::unknowns),
        json::field("Illegals", &LacpPortStatusJson::illegals),
        json::field("Port_State", &LacpPortStatusJson::port_state),
    };
  }
  QUARVEL_JSON_RECORD_DECL(LacpPortStatusJson);
  QUARVEL_JSON_SERIALIZE_DECL(LacpPortStatusJson);
  // The default entry of port `port`: priority 32768, "Not active".
  static LacpPortStatusJson with_defaults(std::int32_t port);
  friend bool operator==(const LacpPortStatusJson&, const LacpPortStatusJson&) = default;
};

// Three quantities over three spans, as nine separate lists. There is no with_defaults here; a
// fresh record has nine empty lists. The points carry no time of their own, so a value's place in
// its list is the only hint of when it was taken.
struct DcdcGraphHistory {
  static constexpr std::string_view kJsonName = "DcdcGraphHistory";
  std::vector<float> input_voltage_10min;
  std::vector<float> input_voltage_1hr;
  std::vector<float> input_voltage_24hr;
  std::vector<float> input_current_10min;
  std::vector<float> input_current_1hr;
  std::vector<float> input_current_24hr;
  std::vector<float> efficiency_10min;
  std::vector<float> efficiency_1hr;
  std::vector<float> efficiency_24hr;

  static constexpr auto json_fields() {
    return std::tuple{
        json::field("input_voltage_10min", &DcdcGraphHistory::input_voltage_10min),
        json::field("input_voltage_1hr", &DcdcGraphHistory::input_voltage_1hr),
        json::field("input_voltage_24hr", &DcdcGraphHistory::input_voltage_24hr),
        json::field("input_current_10min", &DcdcGraphHistory::input_current_10min),
        json::field("input_current_1hr", &DcdcGraphHistory::input_current_1hr),
        json::field("input_current_24hr", &DcdcGraphHistory::input_current_24hr),
        json::field("efficiency_10min", &DcdcGraphHistory::efficiency_10min),
        json::field("efficiency_1hr", &DcdcGraphHistory::efficiency_1hr),
        json::field("efficiency_24hr", &DcdcGraphHistory::efficiency_24hr),
    };
  }
  QUARVEL_JSON_RECORD_DECL(DcdcGraphHistory);
  QUARVEL_JSON_SERIALIZE_DECL(DcdcGraphHistory);
  friend bool operator==(const DcdcGraphHistory&, const DcdcGraphHistory&) = default;
};

// One port's entry inside an MstiDataJson, so the same port can appear once per spanning-tree
// instance. Fresh construction leaves status empty; with_defaults sets it to "Discarding".
struct StpPortStatusJson {
  static constexpr std::string_view kJsonName = "StpPortStatusJson";
  // Unsigned, while StatusInputs::applied_port_numbers returns signed values; converting -1 would
  // give 4294967295.
  std::uint32_t port = 0;
  std::string status;
  std::string role;
  std::uint32_t port_cost = 0;
  // A bridge identifier as numbers rather than text, one octet per element as in
  // status::kDefaultBridgeOctets. The vector does not enforce eight elements, so check the length
  // before splitting it into priority and MAC.
  std::vector<std::uint32_t> designated_root;
  std::uint32_t designated_cost = 0;
  std::vector<std::uint32_t> designated_bridge;
  // The BRIDGE-MIB object of this name is a two-octet port identifier, which is why this is a list
  // while port is a single value.
  std::vector<std::uint32_t> designated_port;

  static constexpr auto json_fields() {
    return std::tuple{
        json::field("Port", &StpPortStatusJson::port),
        json::field("Status", &StpPortStatusJson::status),
        json::field("Role", &StpPortStatusJson::role),
        json::field("PortCost", &StpPortStatusJson::port_cost),
        json::field("dot1dStpPortDesignatedRoot", &StpPortStatusJson::designated_root),
        json::field("dot1dStpPortDesignatedCost", &StpPortStatusJson::designated_cost),
        json::field("dot1dStpPortDesignatedBridge", &StpPortStatusJson::designated_bridge),
        json::field("dot1dStpPortDesignatedPort", &StpPortStatusJson::designated_port),
    };
  }
  QUARVEL_JSON_RECORD_DECL(StpPortStatusJson);
  QUARVEL_JSON_SERIALIZE_DECL(StpPortStatusJson);
  // The default entry of port `port`: "Discarding", no role, zero identifiers.
  static StpPortStatusJson with_defaults(std::uint32_t port);
  friend bool operator==(const StpPortStatusJson&, const StpPortStatusJson&) = default;
};

// One spanning-tree instance: its timers and root data plus the state of its ports. A port's state
// is reached from the status document through mstp.msti[i].stp_port_status[j], where both indexes
// are list positions, not instance or port numbers.
struct MstiDataJson {
  static constexpr std::string_view kJsonName = "MstiDataJson";
  std::string stp_root_bridge_id;
  std::uint32_t time_since_topology_change = 0;
  std::uint32_t top_changes = 0;
  // The root identifier in octets, beside the text form in stp_root_bridge_id. Neither is derived
  // from the other here, so an update has to set both. For the default bridge the first two octets
  // are 48 and 0, and 48 * 256 + 0 = 12288 is the priority shown in the text.
  std::vector<std::uint32_t> designated_root;
  std::uint32_t root_cost = 0;
  std::uint32_t root_port = 0;
  // max_age, hello_time and forward_delay are the values in use, set by the root bridge; the
  // bridge_ members are what this bridge would impose as root. The BRIDGE-MIB objects behind these
  // keys count in hundredths of a second, so 2000 means 20 seconds there; the type itself neither
  // converts nor checks units.
  std::uint32_t max_age = 0;
  std::uint32_t hello_time = 0;
  std::uint32_t hold_time = 0;
  std::uint32_t forward_delay = 0;
  std::uint32_t bridge_max_age = 0;
  std::uint32_t bridge_hello_time = 0;
  std::uint32_t bridge_forward_delay = 0;
  std::uint32_t version = 0;
  std::uint32_t tx_hold_count = 0;
  // Look a port up by StpPortStatusJson::port, not by index: with applied ports 1, 2 and 5 the
  // default list has three entries, and index 5 is out of range.
  std::vector<StpPortStatusJson> stp_port_status;

  // The dot1d keys keep BRIDGE-MIB object names while the members drop the prefix. Check such
  // pairs with care: dot1dStpMaxAge goes with max_age and dot1dStpBridgeMaxAge with
  // bridge_max_age, and as both are std::uint32_t a swap would compile.
  static constexpr auto json_fields() {
    return std::tuple{
        json::field("STPRootBridgeId", &MstiDataJson::stp_root_bridge_id),
        json::field("dot1dStpTimeSinceTopologyChange", &MstiDataJson::time_since_topology_change),
        json::field("dot1dStpTopChanges", &MstiDataJson::top_changes),
        json::field("dot1dStpDesignatedRoot", &MstiDataJson::designated_root),
        json::field("dot1dStpRootCost", &MstiDataJson::root_cost),
        json::field("dot1dStpRootPort", &MstiDataJson::root_port),
        json::field("dot1dStpMaxAge", &MstiDataJson::max_age),
        json::field("dot1dStpHelloTime", &MstiDataJson::hello_time),
        json::field("dot1dStpHoldTime", &MstiDataJson::hold_time),
        json::field("dot1dStpForwardDelay", &MstiDataJson::forward_delay),
        json::field("dot1dStpBridgeMaxAge", &MstiDataJson::bridge_max_age),
        json::field("dot1dStpBridgeHelloTime", &MstiDataJson::bridge_hello_time),
        json::field("dot1dStpBridgeForwardDelay", &MstiDataJson::bridge_forward_delay),
        json::field("dot1dStpVersion", &MstiDataJson::version),
        json::field("dot1dStpTxHoldCount", &MstiDataJson::tx_hold_count),
        json::field("STPPortStatus", &MstiDataJson::stp_port_status),
    };
  }
  QUARVEL_JSON_RECORD_DECL(MstiDataJson);
  QUARVEL_JSON_SERIALIZE_DECL(MstiDataJson);
  // The default instance, with one default port entry per applied port.
  static MstiDataJson with_defaults(status::StatusInputs& inputs);
  friend bool operator==(const MstiDataJson&, const MstiDataJson&) = default;
};

// A fresh record has no instance, whereas with_defaults gives exactly one, so code that reads
// msti[0] has to check for an empty list first.
struct MstpDataJson {
  static constexpr std::string_view kJsonName = "MstpDataJson";
  std::string bridge_id;
  std::vector<MstiDataJson> msti;

  static constexpr auto json_fields() {
    return std::tuple{
        json::field("BridgeId", &MstpDataJson::bridge_id),
        json::field("MSTI", &MstpDataJson::msti),
    };
  }
  QUARVEL_JSON_RECORD_DECL(MstpDataJson);
  QUARVEL_JSON_SERIALIZE_DECL(MstpDataJson);
  // The default bridge id and exactly one default instance.
  static MstpDataJson with_defaults(status::StatusInputs& inputs);
  friend bool operator==(const MstpDataJson&, const MstpDataJson&) = default;
};

// Ring-protection and maintenance end-point entries: records without members.
struct ErpsDataJson {
  static constexpr std::string_view kJsonName = "ErpsDataJson";
  // The empty tuple still gives the record a field list, so it can use the same codec macros as
  // the others.
  static constexpr auto json_fields() { return std::tuple<>{}; }
  QUARVEL_JSON_RECORD_DECL(ErpsDataJson);
  QUARVEL_JSON_SERIALIZE_DECL(ErpsDataJson);
  // With no members to compare, two of these are equal in all cases, so comparing two erps lists
  // comes down to comparing their lengths.
  friend bool operator==(const ErpsDataJson&, const ErpsDataJson&) = default;
};

struct MepDataJson {
  static constexpr std::string_view kJsonName = "MepDataJson";
  static constexpr auto json_fields() { return std::tuple<>{}; }
  QUARVEL_JSON_RECORD_DECL(MepDataJson);
  QUARVEL_JSON_SERIALIZE_DECL(MepDataJson);
  friend bool operator==(const MepDataJson&, const MepDataJson&) = default;
};

// The whole status document. Port data is spread over lists that are stored independently: ports,
// lacp_port_status, the port entries inside mstp and the per-port lists of usage_data. A change in
// the set of ports therefore has to reach each of them. StatusDataJson{} is not the fallback
// document; with_defaults builds that.
struct StatusDataJson {
  static constexpr std::string_view kJsonName = "StatusDataJson";
  std::string uptime;
  std::string board_temp;
  std::string board_temp_2;
  std::string ac_gnd_current;
  std::string dcdc_temp;
  // The optional DC/DC members tell "no reading" from an empty string: std::nullopt and "" compare
  // unequal. Test for a value before dereferencing. dcdc_temp above is a plain string and has no
  // such absent state.
  std::optional<std::string> dcdc_output_voltage;
  std::optional<std::string> dcdc_input_voltage;
  std::optional<std::string> dcdc_calibration;
  std::optional<std::string> dcdc_input_current;
  std::optional<std::string> dcdc_output_current;
  std::optional<std::string> dcdc_efficiency;
  std::optional<std::string> dcdc_board_temp;
  std::optional<std::string> dcdc_heatsink1_temp;
  std::optional<std::string> dcdc_heatsink2_temp;
  std::optional<std::string> dcdc_controller_temp;
  std::optional<std::string> dcdc_firmware_version;
  std::optional<std::string> dcdc_bootloader_version;
  std::optional<std::string> dcdc_board_rev;
  std::string cpu_usage;
  std::string cpu_temp;
  std::string phy1_temp;
  std::string phy2_temp;
  std::string phy3_temp;
  std::vector<std::string> fan_speeds;
  std::string fan_type;
  std::vector<std::string> fan_types;
  // This and external_humidity are whole numbers, unlike the board and CPU temperatures, which are
  // text.
  std::int32_t external_temp = 0;
  std::int32_t external_humidity = 0;
  bool door_status = false;
  bool relay_status = false;
  float base_power_usage = 0;
  bool i2c_error = false;
  std::string board_48v;
  std::string board_24v;
  std::string board_3v;
  std::string current_time;
  float time_offset = 0;
  std::string memory_usage;
  std::string model;
  std::string switch_name;
  std::string mac_address;
  std::string ip_address;
  std::vector<std::string> ipv6_addresses;
  std::string firmware_version;
  std::string board_rev;
  std::int32_t config_version = 0;
  // An integer rather than a bool like the flag below it, so it can hold values other than 0 and
  // 1.
  std::int32_t upgrade_in_progress = 0;
  bool unseen_log_messages = false;
  std::vector<LacpPortStatusJson> lacp_port_status;
  MstpDataJson mstp;
  std::vector<ErpsDataJson> erps;
  std::vector<MepDataJson> meps;
  std::vector<PortDataJson> ports;
  std::vector<std::string> notices;
  bool alert_temp_max = false;
  bool alert_temp_min = false;
  bool alert_hum_max = false;
  bool alert_hum_min = false;
  std::vector<UsageDataJson> usage_data;
  DcdcGraphHistory dcdc_graph_history;
  std::vector<GroundSpike> ac_gnd_spikes;

  static constexpr auto json_fields() {
    using S = StatusDataJson;
    // Three helpers are in use: optional_field for the thirteen std::optional members,
    // defaulted_field for Fan_Type, Fan_Types and AC_Gnd_Spikes, and field for the rest. A new
    // std::optional member belongs with optional_field, like the DC/DC readings that are left out
    // when empty.
    return std::tuple{
        json::field("Uptime", &S::uptime),
        json::field("Board_Temp", &S::board_temp),
        json::field("Board_Temp_2", &S::board_temp_2),
        json::field("AC_Gnd_Current", &S::ac_gnd_current),
        json::field("DCDC_Temp", &S::dcdc_temp),
        json::optional_field("DCDC_Output_Voltage", &S::dcdc_output_voltage),
        json::optional_field("DCDC_Input_Voltage", &S::dcdc_input_voltage),
        json::optional_field("DCDC_Calibration", &S::dcdc_calibration),
        json::optional_field("DCDC_Input_Current", &S::dcdc_input_current),
        json::optional_field("DCDC_Output_Current", &S::dcdc_output_current),
        json::optional_field("DCDC_Efficiency", &S::dcdc_efficiency),
        json::optional_field("DCDC_Board_Temp", &S::dcdc_board_temp),
        json::optional_field("DCDC_Heatsink1_Temp", &S::dcdc_heatsink1_temp),
        json::optional_field("DCDC_Heatsink2_Temp", &S::dcdc_heatsink2_temp),
        json::optional_field("DCDC_Controller_Temp", &S::dcdc_controller_temp),
        json::optional_field("DCDC_Firmware_Version", &S::dcdc_firmware_version),
        json::optional_field("DCDC_Bootloader_Version", &S::dcdc_bootloader_version),
        json::optional_field("DCDC_Board_Rev", &S::dcdc_board_rev),
        json::field("CPU_Usage", &S::cpu_usage),
        json::field("CPU_Temp", &S::cpu_temp),
        json::field("PHY1_Temp", &S::phy1_temp),
        json::field("PHY2_Temp", &S::phy2_temp),
        json::field("PHY3_Temp", &S::phy3_temp),
        json::field("Fan_Speeds", &S::fan_speeds),
        json::defaulted_field("Fan_Type", &S::fan_type),
        json::defaulted_field("Fan_Types", &S::fan_types),
        json::field("External_Temp", &S::external_temp),
        json::field("External_Humidity", &S::external_humidity),
        json::field("Door_Status", &S::door_status),
        json::field("Relay_Status", &S::relay_status),
        json::field("BasePowerUsage", &S::base_power_usage),
        json::field("I2C_Error", &S::i2c_error),
        json::field("Board_48V", &S::board_48v),
        json::field("Board_24V", &S::board_24v),
        json::field("Board_3V", &S::board_3v),
        json::field("CurrentTime", &S::current_time),
        json::field("TimeOffset", &S::time_offset),
        json::field("Memory_Usage", &S::memory_usage),
        json::field("Model", &S::model),
        json::field("Switch_Name", &S::switch_name),
        json::field("MAC_Address", &S::mac_address),
        json::field("IP_Address", &S::ip_address),
        json::field("IPv6_Addresses", &S::ipv6_addresses),
        json::field("Firmware_Version", &S::firmware_version),
        json::field("Board_Rev", &S::board_rev),
        json::field("Config_Version", &S::config_version),
        json::field("Upgrade_In_Progress", &S::upgrade_in_progress),
        json::field("UnseenLogMessages", &S::unseen_log_messages),
        json::field("LACPPortStatus", &S::lacp_port_status),
        json::field("MSTP", &S::mstp),
        json::field("ERPS", &S::erps),
        json::field("MEPs", &S::meps),
        json::field("Ports", &S::ports),
        json::field("Notices", &S::notices),
        json::field("Alert_Temp_Max", &S::alert_temp_max),
        json::field("Alert_Temp_Min", &S::alert_temp_min),
        json::field("Alert_Hum_Max", &S::alert_hum_max),
        json::field("Alert_Hum_Min", &S::alert_hum_min),
        json::field("UsageData", &S::usage_data),
        json::field("DCDC_Graph_History", &S::dcdc_graph_history),
        json::defaulted_field("AC_Gnd_Spikes", &S::ac_gnd_spikes),
    };
  }
  QUARVEL_JSON_RECORD_DECL(StatusDataJson);
  QUARVEL_JSON_SERIALIZE_DECL(StatusDataJson);

  // The text of a status file: pretty-printed, empty DC/DC readings left out.
  std::string to_status_text() const;

  // The document the readers fall back to and the daemon starts from.
  static StatusDataJson with_defaults(status::StatusInputs& inputs);
  // Each empties one list member and fills it with its default entries.
  void fill_default_fan_speeds(status::StatusInputs& inputs);
  void fill_default_lacp_status(status::StatusInputs& inputs);
  // The inputs are a non-const reference because the StatusInputs queries are non-const. Calling
  // this again does not double the list, since it is emptied first.
  void fill_default_ports(status::StatusInputs& inputs);
  // Needs no inputs, as a default sample depends on its timestamp alone and has a fixed 14 entries
  // per list.
  void fill_default_usage_data();

  // Covers the nested records too. Floats such as base_power_usage and time_offset are compared
  // exactly, so a NaN in one of them makes a document unequal to its own copy.
  friend bool operator==(const StatusDataJson&, const StatusDataJson&) = default;
};

}  // namespace quarvel
