// Apply mode: apply, revert and the list of pending changes.

#include "store/apply.hpp"
#include "areas/switch.hpp"
#include "commands/child_runner.hpp"
#include "commands/commands.hpp"
#include "commands/staging.hpp"
#include "logging/switch_log.hpp"
#include "sql/transaction.hpp"

namespace quarvel::cli {

namespace {

constexpr std::string_view kFailure = "\n Failure during apply: ";

// Every apply raises the configuration version by one, as a staged switch row that the
// apply commits with the rest: the newest row read and its copy inserted in one write
// transaction, so that nothing staged meanwhile is built over. A row that cannot be
// written is logged and the apply goes on.
void stage_next_config_version(Output& out, storage::ConfigDb& db) {
  auto inserted = sql::in_transaction(db, [&] {
    SwitchConfig next = current_row<SwitchConfig>(db).value_or(switch_cfg::default_config());
    next.id.reset();
    next.config_version += 1;
    next.applied_status = 0;
    return sql::insert(db, next);
  });
  if (inserted) return;
  if (!logging::log_event(logging::log_file_path(), "ERROR STAGING CONFIG",
                          inserted.error().to_string())) {
    out.write("Failed to log error\n");
  }
}

// Everything that kept the apply from being whole, by name. A clean apply prints
// nothing.
void print_outcome(Output& out, const storage::ApplyReport& report) {
  if (report.icli_error) out.write(std::string(kFailure) + report.icli_error->to_string() + "\n");
  for (const auto& failure : report.step_failures) {
    out.write(std::string(kFailure) + failure + "\n");
  }
  for (const auto& failure : report.commit_failures) {
    out.write(std::string(kFailure) + "could not commit " + failure + "\n");
  }
  if (!report.committed) {
    out.write(" Nothing was committed; the changes stay pending\n");
    return;
  }
  for (const auto& table : report.deferred_tables) {
    out.write("\n Not applied: " + table + " changed during the apply; its changes stay pending\n");
  }
}

void print_report(Output& out, const storage::ApplyReport& report) {
  if (auto message = report.flag.set_message()) out.write(*message + "\n");
  print_outcome(out, report);
  if (auto message = report.flag.clear_message()) out.write(*message + "\n");
}

}  // namespace

void apply_apply(CmdArg arg) {
  auto* context = arg.get<arg::ApplyTargetAndMode>();
  if (context == nullptr) return;
  // The apply always works on this switch; the apply target plays no part. Once begun
  // it runs to its end: a batch sent but not committed, or a flag left behind, would
  // tell the daemon and the web server a state that is not the switch's.
  try {
    loggedin::run_uninterrupted([&] {
      auto db = storage::open_config_db(false);
      stage_next_config_version(arg.out, db);
      print_report(arg.out, storage::apply_staged_changes(db, storage::ShellStepsAt::BeforeCommit));
    });
  } catch (const TaskAbort&) {
    context->mode = CliMode::top();
    throw;
  }
  context->mode = CliMode::top();
}

void apply_revert(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  auto db = storage::open_config_db(false);
  if (auto discarded = storage::discard_all(db); !discarded) {
    arg.out.write("\n Failure during revert: " + discarded.error().to_string() + "\n");
    return;
  }
  arg.out.write("\n all pending changes removed\n");
}

void apply_show(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  auto db = storage::open_config_db(false);
  arg.out.write("\n\nPENDING:\n=========\n\n\n");
  for (const auto& handlers :
       {storage::single_row_pending_handlers(), storage::multi_row_pending_handlers()}) {
    for (const auto& pair : handlers) {
      if (pair.has_staged_changes(db)) print_change_list(arg.out, pair.diff_rows(db));
    }
  }
}

}  // namespace quarvel::cli
