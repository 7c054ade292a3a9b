// "/Product.js": the detected model's hardware as a small script for the pages.

#include <fmt/format.h>

#include <string>

#include "routes/api_support.hpp"
#include "routes/product_script.hpp"
#include "routes/route_groups.hpp"
#include "status_readers/status_files.hpp"
#include "switch_access/board_info.hpp"

namespace quarvel::webui {

// Builds the script purely from `m`, with no lookup of its own. The 19 placeholders are filled by
// position, so a new property needs its argument at the same place in the list; two swapped
// arguments of one type still compile and give the page wrong values.
std::string product_script(const switch_access::ModelInfo& m) {
  // Gives bare script literals. In quotes, "false" would be a non-empty string and count as true
  // in the pages.
  const auto flag = [](bool b) { return b ? "true" : "false"; };
  // Doubled braces come out as single ones. With has_ocp true and port_count 8, the first two
  // properties read `Product.HasOCP = true;` and `Product.PortCount = 8;`.
  return fmt::format(
      "\n"
      "var Product = (function () {{\n"
      "    function Product() {{\n"
      "    }}\n"
      "\n"
      "    Product.HasOCP = {};\n"
      "    Product.PortCount = {};\n"
      "    Product.SFPCount = {};\n"
      "    Product.FanCount = {};\n"
      "    Product.SerialPortCount = {};\n"
      "    Product.Model = \"{}\";\n"
      "    Product.HasPowerSensors = {};\n"
      "    Product.HasDC = {};\n"
      "    Product.SmartDC = {};\n"
      "    Product.DumbDC = {};\n"
      "\n"
      "    Product.POE_24V  = \"{}\";\n"
      "    Product.POE_48V  = \"{}\";\n"
      "    Product.POE_48VH = \"{}\";\n"
      "\n"
      "    Product.PowerPortCount = {};\n"
      "    Product.HasUserRelay = {};\n"
      "    Product.HasUserInput = {};\n"
      "    Product.HasExternalTemp = {};\n"
      "    Product.HasSFPPlus = {};\n"
      "    Product.Has2G5 = {};\n"
      "\n"
      "    return Product;\n"
      "}})();\n",
      flag(m.has_ocp), m.port_count, m.sfp_count, m.fan_count, m.serial_port_count, m.model_name,
      flag(m.has_power_sensors), flag(m.has_dc), flag(m.smart_dc), flag(m.dumb_dc),
      bidir_data::port_range_text(m.poe_24v_ports), bidir_data::port_range_text(m.poe_48v_ports),
      bidir_data::port_range_text(m.poe_48vh_ports), m.power_port_count, flag(m.has_user_relay),
      flag(m.has_user_input), flag(m.has_external_temp), flag(m.has_sfp_plus), flag(m.has_2g5));
}

namespace {

// Asks for the model when a request comes in, not at registration, so a failed read costs that one
// request a 500 and a later one can succeed.
Response product_script_answer() {
  auto model = switch_access::current_model_info();
  if (!model) {
    return Response::text(500, "the switch model cannot be read: " + model.error().to_string());
  }
  return Response::bytes("application/javascript;charset=utf-8", product_script(*model));
}

}  // namespace

void register_product_script_routes(RouteTable& routes, const AppState&) {
  // Served without a login, so pages shown before it can load the script too. The handler captures
  // nothing, because the model does not come from AppState.
  routes.add({.method = "GET",
              .path = "/Product.js",
              .access = Access::open,
              .read_only = true,
              .handler = [](Request&) -> Reply { return product_script_answer(); }});
}

}  // namespace quarvel::webui
