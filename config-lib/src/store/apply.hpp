#pragma once

// Applying the configuration: every table contributes ICLI lines and shell steps,
// the lines go to the switch application as one batch, and only when the switch has
// confirmed that it ran the batch does each table log its changes and commit.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/apply_types.hpp"
#include "switch_access/icli_access.hpp"
#include "tables/config_traits.hpp"

namespace quarvel::storage {

class ConfigDb;

// A table's commit, ready to run inside the apply's commit transaction.
using PreparedCommit =
    std::function<std::expected<config_traits::CommitOutcome, std::string>(ConfigDb& db)>;

// One table's part in an apply.
struct ApplyHandlerSet {
  const char* table;
  IcliBuilder apply_icli;
  SystemBuilder apply_system;
  void (*log_applied_changes)(ConfigDb& db);
  // Commits the staged rows only while the table's newest row id is still the one
  // given, read before the lines were built; the check is part of the commit's
  // transaction. Error: display text.
  std::expected<config_traits::CommitOutcome, std::string> (*commit_staged)(
      ConfigDb& db, std::optional<int64_t> sent_newest);
  // The id of the table's newest row; an apply commits a table only when no row was
  // added or removed since its lines were built.
  std::optional<int64_t> (*newest_row_id)(ConfigDb& db);
  // For a commit that must ask the switch application first: asks, before the apply's
  // commit transaction begins, and gives the step that commits inside it. nullptr:
  // commit_staged needs nothing but the database.
  PreparedCommit (*prepare_commit)(ConfigDb& db, std::optional<int64_t> sent_newest) = nullptr;
};

IcliLines apply_nothing(ConfigDb& db, bool boot);
ShellSteps apply_no_steps(ConfigDb& db, bool boot);

struct PendingHandlerPair {
  bool (*has_staged_changes)(ConfigDb& db);
  ChangeRows (*diff_rows)(ConfigDb& db);
};

using DiscardHandler = TableResult (*)(ConfigDb& db);

// The 29 tables in apply order: the eight list tables, then the single-row tables.
std::vector<ApplyHandlerSet> apply_handlers();
std::vector<PendingHandlerPair> multi_row_pending_handlers();
std::vector<PendingHandlerPair> single_row_pending_handlers();
std::vector<DiscardHandler> discard_handlers();

bool has_pending_changes(ConfigDb& db);

// The programs a step starts that act beyond the files it names: they stop processes by
// name machine-wide. Under a root other than "/" a step that starts one runs only when
// it resolves to a stand-in inside that root.
inline constexpr std::string_view kServicePrograms[] = {"killall", "start-stop-daemon"};

// Runs each step with sh, the text on standard input, in a process group of its own
// (keys typed at a terminal do not stop it); every step runs. Returns one
// failure text per step that could not start or ended with a non-zero status; a step
// that carries a secret is shown as "<redacted N chars>". Under a root other than "/", a
// step that starts a service program which does not resolve to a file inside the root is
// not run and fails as "Refused system command: ...".
std::vector<std::string> run_shell_steps(const ShellSteps& steps);

// Either way the steps run only after a delivered batch, in handler order, except that
// the web server's steps (its restart) always run last.
enum class ShellStepsAt {
  BeforeCommit,  // the CLI: right after the batch; a failed step keeps all staged
  AfterCommit,   // the web server: after the commit and the removal of the flag
};

// Why "/tmp/applying-updates" could not be set or cleared: the flag operation's error
// text ("Failed to create file: <e>", "Failed to remove file: <e>"). The apply goes on
// either way.
struct FlagFailures {
  std::optional<std::string> set_error;
  std::optional<std::string> clear_error;

  // "error setting /tmp/applying-updates: <e>" and "error clearing ...", as printed and
  // logged; nothing when that step went well.
  std::optional<std::string> set_message() const;
  std::optional<std::string> clear_message() const;
};

struct ApplyReport {
  FlagFailures flag;
  std::optional<IcliAccessError> icli_error;  // the batch was not delivered and confirmed
  std::vector<std::string> step_failures;
  std::vector<std::string> commit_failures;  // tables that could not be committed
  std::vector<std::string> deferred_tables;  // changed during the apply, left staged
  // The commit ran (tables may still be deferred or have failed). False after a batch
  // not delivered, and after a failed step that runs before the commit.
  bool committed = false;

  bool ok() const { return !icli_error && step_failures.empty() && commit_failures.empty(); }
};

// The lines and shell steps of an apply, built from one snapshot of the tables, and the
// newest row id of each table in that snapshot.
struct ApplyBuild {
  std::vector<std::optional<int64_t>> newest_before;
  IcliLines batch;
  ShellSteps steps;
};

// The first half of an apply: builds its lines and steps; sends and writes nothing.
ApplyBuild build_apply(ConfigDb& db, const std::vector<ApplyHandlerSet>& handlers);

// The last half, once the batch was delivered: logs and commits every table whose newest
// row id is still the one in `newest_before`; the others are reported deferred. The
// commits are one transaction, which also raises the applied configuration version when
// they made any row applied: a page loaded before is then refused, and a cached
// document is built again.
void commit_apply(ConfigDb& db, const std::vector<ApplyHandlerSet>& handlers,
                  const std::vector<std::optional<int64_t>>& newest_before, ApplyReport& report);

// The apply of staged changes that both user interfaces run. Holds the apply lock
// ("/tmp/apply.lock") for its whole length, so two applies never interleave, and
// the flag "/tmp/applying-updates" while the switch is being changed.
ApplyReport apply_staged_changes(ConfigDb& db, ShellStepsAt steps_at,
                                 const std::vector<ApplyHandlerSet>& handlers = apply_handlers());

// What a re-apply of the stored configuration sent, and what failed.
struct ReapplyReport {
  FlagFailures flag;
  std::size_t icli_lines = 0;
  std::size_t shell_steps = 0;
  std::optional<IcliAccessError> icli_error;  // the batch was not delivered
  std::vector<std::string> step_failures;
};

// Sends the applied rows of every table again, as the boot apply does but without the
// lines that belong to a board start (BootLines::Reapply), and runs their shell steps
// (also when the batch failed: the services follow the stored configuration). Holds the
// apply lock and the flag "/tmp/applying-updates" meanwhile. Writes nothing to the
// database and leaves "/tmp/boot-applied" alone.
ReapplyReport reapply_stored_config(ConfigDb& db);

// Discards every staged row of the 29 tables; reports the first failure.
TableResult discard_all(ConfigDb& db);

}  // namespace quarvel::storage
