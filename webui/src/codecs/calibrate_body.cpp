/*
 * Generates the JSON codec functions that CalibrateBody declares in its header.
 */
#include "codecs/calibrate_body.hpp"

#include "json/codec.hpp"

namespace quarvel::webui {

QUARVEL_JSON_RECORD_CODEC(CalibrateBody)

}  // namespace quarvel::webui
