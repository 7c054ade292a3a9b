// One-click actions on a port or the whole switch: counters, over-current
// reset, power and link bounces, the fan test, the ground-spike record, the DC
// input calibration and the reboot.

#include <fmt/format.h>

#include <cstring>
#include <string>

#include "areas/ping_watchdog.hpp"
#include "http/form.hpp"
#include "platform/platform.hpp"
#include "routes/api_support.hpp"
#include "routes/route_groups.hpp"
#include "server/services.hpp"
#include "status_readers/switch_status.hpp"
#include "switch_access/board_info.hpp"
#include "switch_access/icli_access.hpp"
#include "switch_access/switch_access.hpp"

namespace quarvel::webui {

namespace {

Response icli_unavailable(const IcliSessionError& error) {
  return error_answer("error", error.to_string(), 503);
}

// Writes "1" to the request file `absolute` for the monitoring daemon. The name
// is unlinked and created afresh without following a link, readable by its
// owner only. 200, or 500 with a switch log line that begins `what`.
Response write_request(const std::string& absolute, std::string_view what) {
  auto written = switch_access::detail::write_whole(platform::path(absolute), "1", 0600);
  if (written) return Response::empty(200);
  web_log(fmt::format("{}: {}", what, std::strerror(written.error().error)));
  return Response::empty(500);
}

std::string flag_path(switch_access::Flag flag) {
  return "/tmp/" + std::string(switch_access::flag_name(flag));
}

Reply reset_counters(Request& request) {
  auto port = path_param_i32(request, "port");
  if (!port) return std::move(port.error());
  if (*port >= 1) {
    if (auto ok = check_port(*port); !ok) return std::move(ok.error());
  }
  return run_blocking_with_icli(
      "reset_counters",
      [port = *port](IcliSession& session) {
        std::uint32_t first = static_cast<std::uint32_t>(port);
        std::uint32_t last = first;
        if (port < 1) {
          // Every port; none when the model is unknown.
          const auto count = switch_access::port_count(true);
          first = 1;
          last = count ? count->second : 0;
        }
        for (std::uint32_t p = first; p <= last; ++p) {
          auto cleared = switch_access::clear_port_counters(session, static_cast<std::int32_t>(p));
          if (!cleared) web_log(cleared.error().to_string());
        }
        return Response::empty(200);
      },
      icli_unavailable);
}

// Runs `lines` as one batch on the blocking pool: `ok` when they were handed
// over, the error object otherwise.
Reply icli_batch(std::string task, std::vector<std::string> lines,
                 std::move_only_function<Response()> ok) {
  return run_blocking(std::move(task), [lines = std::move(lines), ok = std::move(ok)]() mutable {
    auto sent = icli_access::run_commands(lines);
    if (!sent) {
      const std::string text =
          "the switch application did not take the command: " + sent.error().to_string();
      web_log(text);
      return error_answer("error", text, 502);
    }
    return ok();
  });
}

Reply reset_ocp(Request& request) {
  auto port = path_param_u32(request, "port");
  if (!port) return std::move(port.error());
  if (auto ok = check_port(*port); !ok) return std::move(ok.error());
  return icli_batch("ocp_clear", {fmt::format("ocp port clear {}", *port)},
                    [] { return Response::empty(200); });
}

Reply reboot() {
  return icli_batch("reboot", {"reload cold", "exit"}, [] { return result_answer("OK"); });
}

Reply dcdc_calibrate(Request& request) {
  auto body = read_calibrate_body(request);
  if (!body) return std::move(body.error());
  return run_blocking("dcdc_calibrate", [volts = body->input_voltage] {
    // The library refuses a voltage that is not a finite number above 0 before the board
    // partition is touched.
    auto multiplier = switch_access::calibrate_input_voltage(volts);
    if (!multiplier) return error_answer("error", multiplier.error().to_string());
    json::Object o;
    o.insert_or_assign("multiplier", json::Value(static_cast<double>(*multiplier)));
    o.insert_or_assign("result", json::Value("Ok"));
    return json_answer(json::Value(std::move(o)));
  });
}

Reply port_bounce(Request& request, bool link) {
  auto port = read_port_query(request);
  if (!port) return std::move(port.error());
  if (auto ok = check_port(*port); !ok) return std::move(ok.error());
  const std::string path = ping_watchdog::ondemand_bounce_path(*port, link);
  return write_request(path, "failed to write port-bounce request " + path);
}

}  // namespace

void register_port_action_routes(RouteTable& routes, const AppState&) {
  routes.add(
      {.method = "GET", .path = "/api.php/v1/resetcounters/:port", .handler = reset_counters});
  routes.add({.method = "GET", .path = "/api.php/v1/resetocp/:port", .handler = reset_ocp});
  routes.add({.method = "GET", .path = "/api.php/v1/portbounce", .handler = [](Request& r) {
                return port_bounce(r, false);
              }});
  routes.add({.method = "GET", .path = "/api.php/v1/portbouncelink", .handler = [](Request& r) {
                return port_bounce(r, true);
              }});
  routes.add(
      {.method = "GET", .path = "/api.php/v1/rerunfantest", .handler = [](Request&) -> Reply {
         return write_request(flag_path(switch_access::Flag::RerunFanTest),
                              "failed to write fan-test request");
       }});
  routes.add(
      {.method = "GET", .path = "/api.php/v1/groundspikes/clear", .handler = [](Request&) -> Reply {
         return write_request(flag_path(switch_access::Flag::GroundSpikesClear),
                              "failed to write ground-spikes clear request");
       }});
  routes.add({.method = "POST",
              .path = "/api.php/v1/dcdc_calibrate",
              .check_head = refuse_non_json,
              .handler = dcdc_calibrate});
  routes.add({.method = "GET", .path = "/api.php/v1/reboot", .handler = [](Request&) {
                return reboot();
              }});
}

}  // namespace quarvel::webui
