// Backup download, restore and factory reset.

#include <fmt/format.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "backup/backup.hpp"
#include "db/config_db.hpp"
#include "document/document_build.hpp"
#include "http/form.hpp"
#include "platform/platform.hpp"
#include "routes/api_support.hpp"
#include "routes/route_groups.hpp"
#include "server/services.hpp"
#include "staging/staging.hpp"
#include "status_readers/db_status_inputs.hpp"
#include "status_readers/status_files.hpp"
#include "switch_access/board_info.hpp"
#include "switch_access/icli_access.hpp"

namespace quarvel::webui {

// Letters, digits, "." and "_" stay; every other character (a multi-byte one counted
// once) becomes "-", so the name never needs quoting inside a header.
std::string sanitize_file_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
        c == '_') {
      out += static_cast<char>(c);
      continue;
    }
    out += '-';
    if (c >= 0xC0) {
      // Skip the continuation bytes of this character.
      while (i + 1 < name.size() && (static_cast<unsigned char>(name[i + 1]) & 0xC0) == 0x80) ++i;
    }
  }
  return out;
}

namespace {

// The ports the backup is written for and a restore is laid over: the detected
// model's, else 12 copper and 2 SFP ports.
config_import::PortLayout assumed_layout() {
  const auto copper = switch_access::port_count(false);
  const auto all = switch_access::port_count(true);
  config_import::PortLayout layout{.copper = copper ? copper->second : 12, .sfp = 0};
  const std::uint32_t total = all ? all->second : 14;
  layout.sfp = total > layout.copper ? total - layout.copper : 0;
  return layout;
}

Reply backup() {
  return run_blocking_locked("backup", [] {
    auto db = storage::open_config_db(false);
    const ConfigDataJson doc = bidir_data::build_config_json(db);
    status::DbStatusInputs inputs(db);
    const std::string model = bidir_data::read_status_30sec(inputs).model;
    const std::string name =
        sanitize_file_name(fmt::format("{}_{}_{}.qcfg", doc.ipv4_address, model, doc.switch_name));
    Response r = Response::bytes("application/octet-stream", config_import::export_backup(doc));
    r.headers.set("Content-Disposition", fmt::format("attachment; filename=\"{}\"", name));
    return r;
  });
}

Reply restore(Request& request) {
  if (auto body = whole_body(request); !body) return std::move(body.error());
  // The archive moves into the task: a large body is held once.
  return run_blocking_locked("restore", [archive = std::move(request.body)] {
    auto db = storage::open_config_db(false);
    // The backup is laid over the configuration as the next apply would leave it.
    const ConfigDataJson current = bidir_data::build_newest_config_json(db);
    auto imported = config_import::import_backup(archive, assumed_layout(), current);
    if (!imported) {
      web_log("restore failed: " + imported.error());
      return error_answer("error", imported.error());
    }
    if (auto staged = bidir_data::stage_restored_config_json(db, imported->document); !staged) {
      web_log("restore failed: " + staged.error().to_string());
      return error_answer("error", staged.error().to_string(),
                          staged.error().kind == bidir_data::StageError::Kind::Refused ? 422 : 500);
    }
    for (const std::string& warning : imported->notices) web_log("restore: " + warning);
    const ConfigDataJson& doc = imported->document;
    json::Array warnings;
    for (const std::string& w : imported->notices) warnings.emplace_back(w);
    json::Object o;
    o.insert_or_assign("IP", json::Value(doc.ipv4_address));
    o.insert_or_assign("Mode", json::Value(doc.ipv4_mode));
    o.insert_or_assign("Port", json::Value(doc.https_port));
    o.insert_or_assign("result", json::Value("Ok"));
    o.insert_or_assign("warnings", json::Value(std::move(warnings)));
    return json_answer(json::Value(std::move(o)));
  });
}

// The database files put aside while the switch is told to restart, and put back
// when it cannot be told.
const char* const kDatabaseFiles[] = {"/switch/config.db", "/switch/config.db-wal",
                                      "/switch/config.db-shm"};

Reply factory_reset() {
  return run_blocking_locked("factory_default", [] {
    std::vector<std::pair<std::string, std::string>> moved;
    for (const char* file : kDatabaseFiles) {
      const std::string path = platform::path(file);
      const std::string aside = path + ".reset";
      if (std::rename(path.c_str(), aside.c_str()) == 0) moved.emplace_back(path, aside);
    }
    auto sent = icli_access::run_commands({"reload cold", "exit"});
    if (!sent) {
      for (const auto& [path, aside] : moved) std::rename(aside.c_str(), path.c_str());
      const std::string text =
          "the switch application could not be told to restart: " + sent.error().to_string();
      web_log("factory reset failed: " + text);
      return error_answer("error", text, 500);
    }
    for (const auto& [path, aside] : moved) std::remove(aside.c_str());
    return result_answer("OK");
  });
}

}  // namespace

void register_backup_routes(RouteTable& routes, const AppState&) {
  routes.add(
      {.method = "GET", .path = "/api/v1/backup", .read_only = true, .handler = [](Request&) {
         return backup();
       }});
  routes.add({.method = "POST", .path = "/api.php/v1/restore", .handler = restore});
  routes.add({.method = "GET", .path = "/api.php/v1/factoryreset", .handler = [](Request&) {
                return factory_reset();
              }});
}

}  // namespace quarvel::webui
