/*
 * Ties the reply types to the shared JSON decoders: the device status is read as one object, the
 * port and LACP replies as lists. Decode errors go back to the caller unchanged.
 */
#include "records/system_power_voltages.hpp"

#include "json/codec.hpp"

namespace quarvel {

std::expected<SystemPowerVoltages, json::DecodeError> SystemPowerVoltages::from_reply(
    std::string_view reply) {
  return json::decode_text<SystemPowerVoltages>(reply);
}

namespace reply_records {

std::expected<std::vector<PortDataJson>, json::DecodeError> ports_from_reply(
    std::string_view reply) {
  return json::decode_list_text<PortDataJson>(reply);
}

std::expected<std::vector<LacpPortStatusJson>, json::DecodeError> lacp_from_reply(
    std::string_view reply) {
  return json::decode_list_text<LacpPortStatusJson>(reply);
}

}  // namespace reply_records

}  // namespace quarvel
