#include "staging/staging.hpp"

#include <cstdio>
#include <type_traits>

#include "document/conversions.hpp"
#include "document/document_build.hpp"
#include "document/document_tables.hpp"
#include "document/members.hpp"
#include "logging/switch_log.hpp"
#include "sql/transaction.hpp"
#include "staging/stage_support.hpp"
#include "staging/validate.hpp"

namespace quarvel::webconfig {
namespace {

using Doc = ConfigDataJson;

// A one-record table: with at least one changed member, the newest row (staged, else
// applied) with the changed members' columns replaced. A table with no row at all gets a
// whole row: the one the page showed for it, with every member of the post.
template <class R>
void plan_single(Plan& plan, const Doc& post, const Doc& base, R (*default_row)()) {
  const auto members = bidir_data::document_members<R>();
  auto changed = changed_members(members, post, base, R{});
  note_retyped(plan, members, changed, post, base, "");
  if (changed.empty()) return;
  for (const auto* member : changed) plan.changed.emplace_back(member->name);
  plan.writes.push_back(
      [&post, members, default_row, changed = std::move(changed)](
          storage::ConfigDb& db, stage_gate::ReferenceBatch& later) -> StageResult {
        auto current = current_row<R>(db);
        if (!current) return std::unexpected(current.error());
        R row;
        if (*current) {
          row = **current;
          for (const auto* member : changed) member->stage(post, row);
          // The post may set what is staged already.
          if (row == **current) return {};
        } else {
          row = default_row();
          bidir_data::stage_members(members, post, row);
          if constexpr (std::is_same_v<R, SwitchConfig>) {
            row.config_version = static_cast<int32_t>(post.config_version);
          }
        }
        return insert_staged(db, std::move(row), member_path_of(members, ""), &later);
      });
}

// What `post` changes against `base`, in the order of the apply handlers: list tables
// first.
Plan plan_document(const Doc& post, const Doc& base, bool newest) {
  Plan plan;
  plan.newest = newest;
  plan_access_controls(plan, post, base);
  plan_ports(plan, post, base);
  plan_ping_watchdogs(plan, post, base);
  plan_port_bounces(plan, post, base);
  plan_ssh_keys(plan, post, base);
  plan_vlans(plan, post, base);
  plan_qos_rules(plan, post, base);
  plan_msti(plan, post, base);
  bidir_data::for_each_document_table(
      [&]<class R>(R (*default_row)()) { plan_single<R>(plan, post, base, default_row); });
  return plan;
}

// A new staged switch row one version above the current one.
StageResult raise_version(storage::ConfigDb& db) {
  auto current = current_row<SwitchConfig>(db);
  if (!current) return std::unexpected(current.error());
  SwitchConfig row = current->value_or(switch_cfg::default_config());
  // The column keeps an unsigned 32-bit number: it wraps, it never overflows.
  row.config_version =
      static_cast<int32_t>(static_cast<uint32_t>(row.config_version) + uint32_t{1});
  row.id.reset();
  row.applied_status = 0;
  if (auto id = sql::insert(db, row); !id) {
    if (!logging::log_event(logging::log_file_path(), "ERROR STAGING CONFIG",
                            id.error().to_string())) {
      std::printf("Failed to log error\n");
    }
    return std::unexpected(StageError(StageError::Kind::DbFailure,
                                      std::string(SwitchConfig::kTable), id.error().to_string()));
  }
  return {};
}

// The port numbers of the switch, ascending.
std::expected<std::vector<int32_t>, StageError> switch_ports(storage::ConfigDb& db) {
  auto port_rows = applied_list<PortConfig>(db);
  if (!port_rows) return std::unexpected(port_rows.error());
  std::vector<int32_t> ports;
  ports.reserve(port_rows->size());
  for (const PortConfig& row : *port_rows) ports.push_back(row.conf_mark_no);
  ports.erase(std::unique(ports.begin(), ports.end()), ports.end());
  return ports;
}

// Checks what `post` changes against `base` and stages it, with the version row, in one
// transaction.
StageResult stage_against(storage::ConfigDb& db, const Doc& post, const Doc& base, bool newest) {
  const Plan plan = plan_document(post, base, newest);
  auto ports = switch_ports(db);
  if (!ports) return std::unexpected(ports.error());
  if (auto valid = bidir_data::validate_config_json(post, *ports, &plan); !valid) return valid;
  stage_gate::ReferenceBatch later;
  {
    // A full VLAN table is thousands of writes, each looking up its key's newest row.
    const storage::StagingReads reads(db);
    for (const auto& write : plan.writes) {
      if (auto r = write(db, later); !r) return r;
    }
  }
  if (auto judged = later.judge(db); !judged) return judged;
  return raise_version(db);
}

}  // namespace
}  // namespace quarvel::webconfig

namespace quarvel::bidir_data {

StageResult stage_credentials_json(storage::ConfigDb& db, const ConfigDataJson& doc) {
  return sql::in_transaction(db, [&]() -> StageResult {
    ConfigDataJson base = build_config_json(db);
    base.credentials_hashed_password.clear();
    webconfig::Plan plan;
    webconfig::plan_single<CredentialsConfig>(plan, doc, base, &credentials::default_config);
    stage_gate::ReferenceBatch later;
    for (const auto& write : plan.writes) {
      if (auto r = write(db, later); !r) return r;
    }
    return later.judge(db);
  });
}

StageResult stage_config_json(storage::ConfigDb& db, const ConfigDataJson& doc) {
  return sql::in_transaction(db, [&]() -> StageResult {
    // The base is the page as served for the applied version.
    ConfigDataJson base = build_config_json(db);
    base.credentials_hashed_password.clear();
    if (doc.config_version != base.config_version) {
      return std::unexpected(
          StageError(StageError::Kind::Stale, "Config_Version",
                     "the configuration was applied since this page was loaded (version " +
                         std::to_string(base.config_version) +
                         "); reload the page and make the changes again"));
    }
    return webconfig::stage_against(db, doc, base, false);
  });
}

StageResult stage_restored_config_json(storage::ConfigDb& db, const ConfigDataJson& doc) {
  return sql::in_transaction(db, [&]() -> StageResult {
    return webconfig::stage_against(db, doc, build_newest_config_json(db), true);
  });
}

}  // namespace quarvel::bidir_data
