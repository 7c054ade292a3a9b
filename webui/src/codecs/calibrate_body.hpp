#pragma once

#include <string_view>
#include <tuple>

#include "json/fields.hpp"

namespace quarvel::webui {

// The body of a DC input calibration: the voltage the administrator measured, in volts.
struct CalibrateBody {
  static constexpr std::string_view kJsonName = "CalibrateBody";
  float input_voltage = 0;

  static constexpr auto json_fields() {
    return std::tuple{json::field("input_voltage", &CalibrateBody::input_voltage)};
  }
  QUARVEL_JSON_RECORD_DECL(CalibrateBody);
  friend bool operator==(const CalibrateBody&, const CalibrateBody&) = default;
};

}  // namespace quarvel::webui
