// The configuration document (read, post, discard), the password import, the apply
// and its status.

#include <fmt/format.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "areas/credentials_check.hpp"
#include "db/config_db.hpp"
#include "document/document_build.hpp"
#include "http/form.hpp"
#include "json/codec.hpp"
#include "platform/platform.hpp"
#include "routes/api_support.hpp"
#include "routes/route_groups.hpp"
#include "server/services.hpp"
#include "staging/staging.hpp"
#include "status_readers/db_status_inputs.hpp"
#include "status_readers/status_files.hpp"
#include "store/apply.hpp"
#include "switch_access/switch_access.hpp"
#include "text/text.hpp"
#include "text/unicode_case.hpp"

namespace quarvel::webui {

namespace {

using Cache = std::shared_ptr<Guarded<ConfigDataJson>>;

// The document as the configuration page reads it. The stored password hash is not
// sent: posting the document back with an empty hash changes nothing. Written from the
// cached record itself: a JSON value of it would be a second, larger copy of a full
// VLAN table.
Response document_answer(ConfigDataJson& doc) {
  struct HashAside {
    std::string& field;
    std::string kept = std::exchange(field, {});
    ~HashAside() { field = std::move(kept); }
  } aside{doc.credentials_hashed_password};
  return Response::json_text(json::encode_text(doc));
}

// The answer of a staging that failed: the refused member (422), else the database.
Response stage_failure(const bidir_data::StageError& error) {
  if (error.kind == bidir_data::StageError::Kind::Refused) {
    return error_answer("error", error.to_string(), 422);
  }
  if (error.kind == bidir_data::StageError::Kind::Stale) {
    return error_answer("error", error.to_string(), 409);
  }
  web_log("staging failed: " + error.to_string());
  return error_answer("error", "the configuration could not be staged: " + error.to_string(), 500);
}

Reply config_get(const Cache& cache) {
  return run_blocking_locked("config_get", [cache] {
    auto db = storage::open_config_db(false);
    status::DbStatusInputs inputs(db);
    const auto applied_version = inputs.applied_config_version();
    auto doc = cache->lock();
    // Another program's apply shows as a new applied version: rebuild only then.
    if (static_cast<std::uint32_t>(applied_version.value_or(0)) != doc->config_version) {
      *doc = bidir_data::build_config_json(db);
    }
    return document_answer(*doc);
  });
}

Reply config_post(Request& request) {
  auto doc = read_config_body(request);
  if (!doc) return std::move(doc.error());
  return run_blocking_locked("config_post", [doc = std::move(*doc)] {
    auto db = storage::open_config_db(false);
    if (auto staged = bidir_data::stage_config_json(db, doc); !staged) {
      return stage_failure(staged.error());
    }
    return result_answer("Ok");
  });
}

Reply discard(const Cache& cache) {
  return run_blocking_locked("discard", [cache] {
    auto db = storage::open_config_db(false);
    auto discarded = storage::discard_all(db);
    std::remove(platform::path("/switch/pending-import").c_str());
    {
      auto doc = cache->lock();
      *doc = bidir_data::build_config_json(db);
    }
    if (!discarded) {
      web_log("discard failed: " + discarded.error().to_string());
      return error_answer(
          "error", "the staged changes could not be discarded: " + discarded.error().to_string(),
          500);
    }
    return result_answer("Ok");
  });
}

Reply import_password(Request& request) {
  auto body = whole_body(request);
  if (!body) return std::move(body.error());
  std::string password(text::trim_unicode(text::lossy_utf8(*body)));
  if (password.empty()) return error_answer("error", "empty password");
  // An inner line end survives the trim; the account checks refuse it like any control
  // character, before anything is staged.
  if (auto checked = credentials::check_password(password); !checked) {
    return error_answer("error", checked.error().to_string(), 422);
  }
  return run_blocking_locked("import_password", [password = std::move(password)] {
    auto db = storage::open_config_db(false);
    ConfigDataJson doc = bidir_data::build_config_json(db);
    doc.credentials_password = password;
    doc.credentials_hashed_password.clear();
    if (auto staged = bidir_data::stage_credentials_json(db, doc); !staged) {
      return stage_failure(staged.error());
    }
    return result_answer("Ok");
  });
}

// The error text of an apply that did not end cleanly.
std::string apply_failure_text(const storage::ApplyReport& report) {
  if (report.icli_error) return report.icli_error->to_string();
  std::vector<std::string> parts;
  if (!report.commit_failures.empty()) {
    parts.push_back(fmt::format("not committed: {}", fmt::join(report.commit_failures, "; ")));
  }
  if (!report.deferred_tables.empty()) {
    parts.push_back(fmt::format("changed during the apply, left staged: {}",
                                fmt::join(report.deferred_tables, ", ")));
  }
  if (!report.step_failures.empty()) {
    parts.push_back(fmt::format("failed steps: {}", fmt::join(report.step_failures, "; ")));
  }
  return fmt::format("{}", fmt::join(parts, "; "));
}

Response apply_and_answer(const std::shared_ptr<MainPart>& main) {
  auto db = storage::open_config_db(false);
  auto doc = main->config_cache->lock();
  const std::string name_before = doc->credentials_name;
  const std::string hash_before = doc->credentials_hashed_password;
  const storage::ApplyReport report =
      storage::apply_staged_changes(db, storage::ShellStepsAt::AfterCommit);
  for (const auto& message : {report.flag.set_message(), report.flag.clear_message()}) {
    if (message) web_log(*message);
  }
  *doc = bidir_data::build_config_json(db);
  // A new account or password ends the sessions opened under the old one.
  if (doc->credentials_name != name_before || doc->credentials_hashed_password != hash_before) {
    main->revoke_sessions();
  }
  if (report.ok() && report.deferred_tables.empty()) return result_answer("Ok");
  const std::string text = apply_failure_text(report);
  web_log("apply failed: " + text);
  return error_answer("Error", text);
}

Reply apply(const std::shared_ptr<MainPart>& main) {
  Reply reply = run_blocking_locked("apply", [main] { return apply_and_answer(main); });
  // The apply's rows, batch and change log are freed: their pages go back to the system.
  reply.task().give_back_heap = true;
  return reply;
}

Response apply_status() {
  json::Object o;
  o.insert_or_assign(
      "result",
      json::Value(switch_access::flag_exists(switch_access::Flag::ApplyingUpdates) ? "INPROGRESS"
                                                                                   : "OK"));
  o.insert_or_assign("reverted", json::Value(false));
  return json_answer(json::Value(std::move(o)));
}

}  // namespace

void register_config_routes(RouteTable& routes, const AppState& state) {
  const auto main = state.main;
  routes.add({.method = "GET",
              .path = "/api.php/v1/config",
              .read_only = true,
              .handler = [cache = main->config_cache](Request&) { return config_get(cache); }});
  routes.add({.method = "POST",
              .path = "/api.php/v1/config",
              .check_head = refuse_non_json,
              .handler = config_post});
  routes.add({.method = "POST",
              .path = "/api.php/v1/discard",
              .handler = [cache = main->config_cache](Request&) { return discard(cache); }});
  routes.add({.method = "POST", .path = "/api.php/v1/importpassword", .handler = import_password});
  routes.add({.method = "POST", .path = "/api.php/v1/apply", .handler = [main](Request&) {
                return apply(main);
              }});
  routes.add({.method = "GET",
              .path = "/api.php/v1/applystatus",
              .read_only = true,
              .handler = [](Request&) -> Reply { return apply_status(); }});
}

}  // namespace quarvel::webui
