// What the switch application knows of a port, the cable test, the MAC table,
// the discovered neighbours and the switch log.

#include <string>
#include <vector>

#include "logging/switch_log.hpp"
#include "routes/api_support.hpp"
#include "routes/route_groups.hpp"
#include "server/services.hpp"
#include "status_readers/status_files.hpp"
#include "status_readers/switch_status.hpp"

namespace quarvel::webui {

namespace {

// Builds an object with a single member: wrap("messages", "a") gives {"messages":"a"}.
json::Value wrap(std::string key, json::Value value) {
  json::Object o;
  o.insert_or_assign(std::move(key), std::move(value));
  return json::Value(std::move(o));
}

// Both ICLI runners below take this as their answer to a session error, so 503 stands for the
// session, not for the command run in it.
Response icli_unavailable(const IcliSessionError& error) {
  return error_answer("error", error.to_string(), 503);
}

// The port is read and checked before the task is started, so a bad query is answered without
// taking an ICLI session.
Reply port_detail(Request& request) {
  auto port = read_port_query(request);
  if (!port) return std::move(port.error());
  if (auto ok = check_port(*port); !ok) return std::move(ok.error());
  return run_blocking_with_icli(
      "port_detail",
      [port = *port](IcliSession& session) {
        auto detail = switch_access::get_port_detail(session, port);
        // A failed lookup is logged and leaves this empty object in place, so the client gets
        // {"PortDetail":{}} and no error answer.
        json::Value value = json::Object{};
        if (detail) {
          value = std::move(*detail);
        } else {
          web_log(detail.error().to_string());
        }
        return json_answer(wrap("PortDetail", std::move(value)));
      },
      icli_unavailable);
}

// Checks the port as port_detail does, but runs under the locked variant of the ICLI runner.
Reply cable_diagnostics(Request& request) {
  auto port = read_port_query(request);
  if (!port) return std::move(port.error());
  if (auto ok = check_port(*port); !ok) return std::move(ok.error());
  return run_blocking_locked_with_icli(
      "cable_diag",
      [port = *port](IcliSession& session) {
        auto result = switch_access::run_cable_diagnostics(session, port);
        // A failed test must not read as a healthy cable.
        if (!result) {
          web_log(result.error().to_string());
          // 502 means that the session worked and the test failed; a session error gives 503
          // through icli_unavailable.
          return error_answer("error", result.error().to_string(), 502);
        }
        return json_answer(wrap("CableDiagnostics", result->serialize()));
      },
      icli_unavailable);
}

Reply mac_table() {
  return run_blocking("mactable", [] {
    auto table = switch_access::read_mac_table();
    if (!table) {
      web_log("failed to retrieve mactable.json, " + table.error().to_string());
      // A failed read is answered as an empty table in the usual format; only the log tells it
      // apart from a switch that has learned no addresses.
      table = MacTable{};
    }
    return json_answer(table->serialize());
  });
}

// The table is the switch application's; nothing here can clear it.
Response mac_table_clear() {
  return error_answer("error", "clearing the MAC table is not supported", 501);
}

// Returns a Response directly instead of queuing a task, so the read happens on the request's own
// thread.
Response discovery() {
  DiscoveryNeighborsFile file{.discovery = bidir_data::read_discovery_neighbors()};
  return json_answer(file.serialize());
}

// Joins the lines with newlines between them and none at the end: "a" and "b" become "a\nb". An
// empty or unreadable log both give an empty string.
Reply syslog() {
  return run_blocking("syslog", [] {
    std::string text;
    if (auto lines = logging::read_all_logs(logging::log_file_path())) {
      for (std::size_t i = 0; i < lines->size(); ++i) {
        if (i > 0) text += '\n';
        text += (*lines)[i];
      }
    }
    return json_answer(wrap("messages", json::Value(std::move(text))));
  });
}

// Runs on the request's own thread. Unlike a failed read in syslog, a failed clear is reported to
// the client.
Response syslog_clear() {
  if (auto cleared = logging::clear_log(logging::log_file_path()); !cleared) {
    return error_answer("error", cleared.error().to_string(), 500);
  }
  return result_answer("Ok");
}

}  // namespace

void register_table_routes(RouteTable& routes, const AppState&) {
  routes.add({.method = "GET",
              .path = "/api.php/v1/portdetail",
              .read_only = true,
              .handler = port_detail});
  // Not marked read_only: the request starts a test on the port, so its GET is held to the Origin
  // check.
  routes.add(
      {.method = "GET", .path = "/api.php/v1/CableDiagnostics", .handler = cable_diagnostics});
  routes.add(
      {.method = "GET", .path = "/api.php/v1/mactable", .read_only = true, .handler = [](Request&) {
         return mac_table();
       }});
  // Shares its path with the GET route above; the method decides which of the two runs.
  routes.add({.method = "POST", .path = "/api.php/v1/mactable", .handler = [](Request&) -> Reply {
                return mac_table_clear();
              }});
  routes.add({.method = "GET",
              .path = "/api.php/v1/discovery",
              .read_only = true,
              .handler = [](Request&) -> Reply { return discovery(); }});
  routes.add(
      {.method = "GET", .path = "/api.php/v1/syslog", .read_only = true, .handler = [](Request&) {
         return syslog();
       }});
  // Clearing works through GET, so read_only must stay off: with it, the Origin check would be
  // skipped for a request that erases the log.
  routes.add({.method = "GET",
              .path = "/api.php/v1/syslog/clear",
              .handler = [](Request&) -> Reply { return syslog_clear(); }});
}

}  // namespace quarvel::webui
