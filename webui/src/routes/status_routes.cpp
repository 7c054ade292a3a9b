// The status snapshots of the monitoring daemon, the switch's address and the boot id.

#include <string>

#include "db/config_db.hpp"
#include "platform/platform.hpp"
#include "routes/api_support.hpp"
#include "routes/route_groups.hpp"
#include "status_readers/db_status_inputs.hpp"
#include "status_readers/status_files.hpp"
#include "text/text.hpp"
#include "text/unicode_case.hpp"

namespace quarvel::webui {

namespace {

using StatusReader = StatusDataJson (*)(status::StatusInputs&);

// Shared body of the three snapshot routes, which differ only in task name and reader. The
// database is opened inside the task, so each request gets its own handle, closed when the task
// ends.
Reply snapshot(const char* task, StatusReader reader) {
  return run_blocking_locked(task, [reader] {
    auto db = storage::open_config_db(false);
    status::DbStatusInputs inputs(db);
    return json_answer(reader(inputs).serialize());
  });
}

// Runs the whole 30-second reader and keeps just its address field, so the answer agrees with what
// the status/30sec route reports.
Reply client_ip() {
  return run_blocking_locked("clientip", [] {
    auto db = storage::open_config_db(false);
    status::DbStatusInputs inputs(db);
    json::Object o;
    o.insert_or_assign("IP", json::Value(bidir_data::read_status_30sec(inputs).ip_address));
    o.insert_or_assign("result", json::Value("Ok"));
    return json_answer(json::Value(std::move(o)));
  });
}

// A small kernel file: read on the request's own thread.
Response boot_id() {
  std::string text;
  // This fixed value is answered when the file cannot be read or is not valid UTF-8, so the client
  // gets a BootID in either case.
  std::string id = "123123123123123";
  if (text::read_file(platform::path("/proc/sys/kernel/random/boot_id"), text) &&
      text::is_valid_utf8(text)) {
    // The kernel ends the id with a newline, which must not become part of the JSON string.
    id = std::string(text::trim_unicode(text));
  }
  json::Object o;
  o.insert_or_assign("BootID", json::Value(std::move(id)));
  o.insert_or_assign("result", json::Value("Ok"));
  return json_answer(json::Value(std::move(o)));
}

}  // namespace

// No route here names an access rule, so Route's default applies to them all. Each is marked
// read_only, which exempts its GET from the Origin check; a handler that changes something must
// not copy that flag.
void register_status_routes(RouteTable& routes, const AppState&) {
  routes.add(
      {.method = "GET",
       .path = "/api.php/v1/status/30sec",
       .read_only = true,
       .handler = [](Request&) { return snapshot("status", &bidir_data::read_status_30sec); }});
  routes.add(
      {.method = "GET",
       .path = "/api.php/v1/status/5min",
       .read_only = true,
       .handler = [](Request&) { return snapshot("status_5min", &bidir_data::read_status_5min); }});
  routes.add(
      {.method = "GET",
       .path = "/api.php/v1/status/1hr",
       .read_only = true,
       .handler = [](Request&) { return snapshot("status_1hr", &bidir_data::read_status_1hr); }});
  routes.add(
      {.method = "GET", .path = "/api.php/v1/clientip", .read_only = true, .handler = [](Request&) {
         return client_ip();
       }});
  routes.add({.method = "GET",
              .path = "/api.php/v1/bootid",
              .read_only = true,
              .handler = [](Request&) -> Reply { return boot_id(); }});
}

}  // namespace quarvel::webui
