/*
 * Supplies the JSON codecs for the status records and their side records, plus the few text
 * functions built on them. The from_text functions return a decode failure as the error side of
 * std::expected, so callers check the result before using it.
 */
#include "status/status_records.hpp"

#include "json/codec.hpp"

namespace quarvel {

// Part records come before the records that hold them: StpPortStatusJson, MstiDataJson,
// MstpDataJson, then StatusDataJson last.
QUARVEL_JSON_RECORD_CODEC(MacTableEntry)
QUARVEL_JSON_RECORD_CODEC(MacTable)
QUARVEL_JSON_RECORD_CODEC(DiscoveryNeighbor)
QUARVEL_JSON_RECORD_CODEC(DiscoveryNeighborsFile)
QUARVEL_JSON_RECORD_CODEC(GroundSpike)
QUARVEL_JSON_RECORD_CODEC(GroundSpikes)
QUARVEL_JSON_RECORD_CODEC(PortDataJson)
QUARVEL_JSON_RECORD_CODEC(UsageDataJson)
QUARVEL_JSON_RECORD_CODEC(LacpPortStatusJson)
QUARVEL_JSON_RECORD_CODEC(DcdcGraphHistory)
QUARVEL_JSON_RECORD_CODEC(StpPortStatusJson)
QUARVEL_JSON_RECORD_CODEC(MstiDataJson)
QUARVEL_JSON_RECORD_CODEC(MstpDataJson)
QUARVEL_JSON_RECORD_CODEC(ErpsDataJson)
QUARVEL_JSON_RECORD_CODEC(MepDataJson)
QUARVEL_JSON_RECORD_CODEC(StatusDataJson)

std::expected<DiscoveryNeighborsFile, json::DecodeError> DiscoveryNeighborsFile::from_text(
    std::string_view text) {
  return json::decode_text<DiscoveryNeighborsFile>(text);
}

std::expected<GroundSpikes, json::DecodeError> GroundSpikes::from_text(std::string_view text) {
  return json::decode_text<GroundSpikes>(text);
}

// Asks for the pretty layout explicitly, while GroundSpikes::to_text below takes encode_text's
// default.
std::string StatusDataJson::to_status_text() const {
  return json::encode_text(*this, json::Layout::pretty);
}

std::string GroundSpikes::to_text() const { return json::encode_text(*this); }

std::expected<PortDataJson, json::DecodeError> PortDataJson::from_text(std::string_view text) {
  return json::decode_text<PortDataJson>(text);
}

}  // namespace quarvel
