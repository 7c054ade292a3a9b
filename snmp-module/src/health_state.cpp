#include "health_state.hpp"

#include <json-c/json.h>

#include <cmath>
#include <memory>

namespace quarvel::snmp {
namespace {

struct JsonFree {
  void operator()(json_object* o) const { json_object_put(o); }
};

json_object* member(json_object* doc, std::string_view key) {
  json_object* value = nullptr;
  if (!json_object_object_get_ex(doc, std::string(key).c_str(), &value)) return nullptr;
  return value;
}

std::string text_of(json_object* value, size_t max) {
  const char* s = value == nullptr ? nullptr : json_object_get_string(value);
  if (s == nullptr) return {};
  std::string out(s);
  if (out.size() > max) out.resize(max);
  return out;
}

long scaled(double value, double factor) {
  double v = std::trunc(value * factor);
  if (!(v > 0)) return 0;  // negative or not a number
  return static_cast<long>(v);
}

}  // namespace

bool HealthState::load(std::string_view json_text) {
  std::unique_ptr<json_object, JsonFree> doc(json_tokener_parse(std::string(json_text).c_str()));
  if (!doc || !json_object_is_type(doc.get(), json_type_object)) return false;
  json_object* d = doc.get();

  if (json_object* v = member(d, "Firmware_Version");
      v != nullptr && !json_object_is_type(v, json_type_null)) {
    firmware_version = text_of(v, 63);
  }
  total_power = json_object_get_double(member(d, "BasePowerUsage"));
  dcdc_input_current = json_object_get_double(member(d, "DCDC_Input_Current"));
  dcdc_efficiency = json_object_get_int(member(d, "DCDC_Efficiency"));
  ac_ground_current = json_object_get_double(member(d, "AC_Gnd_Current"));

  fans.fill(std::nullopt);
  if (json_object* list = member(d, "Fan_Speeds");
      list != nullptr && json_object_is_type(list, json_type_array)) {
    size_t n = json_object_array_length(list);
    for (size_t i = 0; i < n && i < fans.size(); ++i) {
      fans[i] = json_object_get_int(json_object_array_get_idx(list, i));
    }
  }

  for (size_t i = 0; i < kTemperatures.size(); ++i) {
    temperatures[i].reset();
    json_object* v = member(d, kTemperatures[i].first);
    if (v == nullptr || json_object_is_type(v, json_type_null)) continue;
    int t = json_object_get_int(v);
    if (t != -1) temperatures[i] = t;  // -1: no such sensor
  }
  for (size_t i = 0; i < kVoltages.size(); ++i) {
    voltages[i].reset();
    json_object* v = member(d, kVoltages[i].first);
    if (v == nullptr || json_object_is_type(v, json_type_null)) continue;
    voltages[i] = static_cast<long>(std::trunc(json_object_get_double(v) * 100));
  }

  poe_status.fill(std::nullopt);
  if (json_object* list = member(d, "Ports");
      list != nullptr && json_object_is_type(list, json_type_array)) {
    size_t n = json_object_array_length(list);
    for (size_t i = 0; i < n && i < poe_status.size(); ++i) {
      json_object* port = json_object_array_get_idx(list, i);
      total_power += json_object_get_double(member(port, "Power"));
      poe_status[i] = text_of(member(port, "PoE"), 15);
    }
  }
  return true;
}

long HealthState::total_power_tenths() const { return scaled(total_power, 10); }
long HealthState::dcdc_input_current_tenths() const { return scaled(dcdc_input_current, 10); }
long HealthState::ac_ground_current_milli() const { return scaled(ac_ground_current, 1000); }

}  // namespace quarvel::snmp
