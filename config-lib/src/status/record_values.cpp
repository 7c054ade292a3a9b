// The served records as JSON values, for the web server's replies. Kept apart from the
// record codecs so that programs which only read and write the files do not link them.

#include "json/codec.hpp"
#include "status/side_records.hpp"
#include "status/status_records.hpp"

namespace quarvel {

QUARVEL_JSON_SERIALIZE_CODEC(StatusDataJson)
QUARVEL_JSON_SERIALIZE_CODEC(PortDataJson)
QUARVEL_JSON_SERIALIZE_CODEC(UsageDataJson)
QUARVEL_JSON_SERIALIZE_CODEC(DcdcGraphHistory)
QUARVEL_JSON_SERIALIZE_CODEC(LacpPortStatusJson)
QUARVEL_JSON_SERIALIZE_CODEC(MstpDataJson)
QUARVEL_JSON_SERIALIZE_CODEC(MstiDataJson)
QUARVEL_JSON_SERIALIZE_CODEC(StpPortStatusJson)
QUARVEL_JSON_SERIALIZE_CODEC(ErpsDataJson)
QUARVEL_JSON_SERIALIZE_CODEC(MepDataJson)
QUARVEL_JSON_SERIALIZE_CODEC(GroundSpike)
QUARVEL_JSON_SERIALIZE_CODEC(MacTable)
QUARVEL_JSON_SERIALIZE_CODEC(MacTableEntry)
QUARVEL_JSON_SERIALIZE_CODEC(DiscoveryNeighborsFile)
QUARVEL_JSON_SERIALIZE_CODEC(DiscoveryNeighbor)
QUARVEL_JSON_SERIALIZE_CODEC(CableDiagnostics)

}  // namespace quarvel
