#include "store/apply.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>

#include "db/config_db.hpp"
#include "logging/switch_log.hpp"
#include "platform/find_program.hpp"
#include "platform/platform.hpp"
#include "sql/executor.hpp"
#include "sql/transaction.hpp"
#include "store/boot.hpp"
#include "switch_access/switch_access.hpp"
#include "tables/config_traits.hpp"
#include "tables/records.hpp"

namespace quarvel::storage {

namespace {

constexpr auto kApplyingFlag = switch_access::Flag::ApplyingUpdates;

// An exclusive flock on "/tmp/apply.lock" for the length of one apply, across
// processes. The kernel drops it when the holder exits, however it exits. Anybody may
// create names in /tmp: a link planted there is refused, never followed.
class ApplyLock {
 public:
  ApplyLock() {
    const std::string path = platform::path("/tmp/apply.lock");
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0)
      throw TaskAbort("Cannot open the apply lock: " + std::string(std::strerror(errno)));
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        const int error = errno;
        ::close(fd_);
        throw TaskAbort("Cannot take the apply lock: " + std::string(std::strerror(error)));
      }
    }
  }
  ApplyLock(const ApplyLock&) = delete;
  ApplyLock& operator=(const ApplyLock&) = delete;
  ~ApplyLock() { ::close(fd_); }

 private:
  int fd_ = -1;
};

// "/tmp/applying-updates" for the length of an apply, also when a builder ends the task.
// Failures to set or clear it go into `failures` for the caller to report.
class ApplyingFlag {
 public:
  explicit ApplyingFlag(FlagFailures& failures) : failures_(failures) {
    if (auto set = switch_access::create_flag(kApplyingFlag); !set) {
      failures_.set_error = set.error().to_string();
    }
  }
  ApplyingFlag(const ApplyingFlag&) = delete;
  ApplyingFlag& operator=(const ApplyingFlag&) = delete;
  ~ApplyingFlag() { clear(); }
  void clear() {
    if (!set_) return;
    set_ = false;
    if (auto removed = switch_access::remove_flag(kApplyingFlag); !removed) {
      failures_.clear_error = removed.error().to_string();
    }
  }

 private:
  FlagFailures& failures_;
  bool set_ = true;
};

std::string shown_text(const ShellStep& step) {
  if (step.carries_secret) return "<redacted " + std::to_string(step.script.size()) + " chars>";
  return step.script;
}

// The service programs that a step starts as a command (at its start or after a line
// end, ";", "|", "&" or "(").
std::vector<std::string_view> service_programs(std::string_view script) {
  std::vector<std::string_view> found;
  for (std::size_t at = 0; at < script.size(); ++at) {
    if (at != 0 && std::string_view("\n;|&(").find(script[at - 1]) == std::string_view::npos) {
      continue;
    }
    const std::size_t word = script.find_first_not_of(" \t", at);
    if (word == std::string_view::npos) break;
    for (std::string_view program : kServicePrograms) {
      if (script.compare(word, program.size(), program) != 0) continue;
      const std::size_t after = word + program.size();
      if (after == script.size() ||
          std::string_view(" \t\n;|&)").find(script[after]) != std::string_view::npos) {
        found.push_back(program);
      }
    }
  }
  return found;
}

// Why a step must not run under the test or demo root in force: a service program it
// starts is not a stand-in inside that root, so it would act on the whole machine.
std::optional<std::string> outside_the_root(const ShellStep& step) {
  const std::string root = platform::root();
  if (root.empty()) return std::nullopt;
  std::error_code error;
  const std::filesystem::path inside = std::filesystem::weakly_canonical(root, error);
  if (error || inside.empty()) return "the root " + root + " cannot be resolved";
  for (std::string_view program : service_programs(step.script)) {
    const auto found = platform::find_program(program);
    if (!found) {
      return std::string(program) + " has no stand-in inside the root " + root;
    }
    // A stand-in may be a link to a shared stub program: where it is found counts.
    const std::filesystem::path at(*found);
    const std::filesystem::path real =
        std::filesystem::weakly_canonical(at.parent_path(), error) / at.filename();
    const auto [root_end, real_at] = std::ranges::mismatch(inside, real);
    if (root_end != inside.end()) {
      return std::string(program) + " resolves to " + real.string() + ", outside the root " + root;
    }
  }
  return std::nullopt;
}

// A table that changed while the apply ran keeps its staged rows for the next one.
void defer(ApplyReport& report, const char* table) {
  report.deferred_tables.emplace_back(table);
  (void)logging::log_event(
      logging::log_file_path(), "APPLY",
      std::string(table) + " changed during the apply; its staged rows stay staged");
}

}  // namespace

std::optional<std::string> FlagFailures::set_message() const {
  if (!set_error) return std::nullopt;
  return "error setting /tmp/applying-updates: " + *set_error;
}

std::optional<std::string> FlagFailures::clear_message() const {
  if (!clear_error) return std::nullopt;
  return "error clearing /tmp/applying-updates: " + *clear_error;
}

IcliLines apply_nothing(ConfigDb&, bool) { return {}; }

ShellSteps apply_no_steps(ConfigDb&, bool) { return {}; }

bool has_pending_changes(ConfigDb& db) {
  for (const auto& pair : multi_row_pending_handlers()) {
    if (pair.has_staged_changes(db)) return true;
  }
  for (const auto& pair : single_row_pending_handlers()) {
    if (pair.has_staged_changes(db)) return true;
  }
  return false;
}

std::vector<std::string> run_shell_steps(const ShellSteps& steps) {
  std::vector<std::string> failures;
  for (const auto& step : steps) {
    if (const auto refused = outside_the_root(step)) {
      failures.push_back("Refused system command: " + shown_text(step) + ". Error: " + *refused);
      continue;
    }
    platform::RunFailure failure{};
    // Once started, a step runs to its end: a Ctrl-C typed at the CLI is not its own.
    auto result =
        platform::run({"sh"}, {.stdin_text = step.script, .own_process_group = true}, &failure);
    if (!result) {
      failures.push_back("Failed to execute system command: " + shown_text(step) +
                         ". Error: " + failure.detail);
    } else if (result->exit_status != 0) {
      failures.push_back("System command failed with exit status " +
                         std::to_string(result->exit_status) + ": " + shown_text(step));
    }
  }
  return failures;
}

ApplyBuild build_apply(ConfigDb& db, const std::vector<ApplyHandlerSet>& handlers) {
  ApplyBuild built;
  // The web server's steps end with its restart, which ends the web server's own
  // apply: they go last, whatever the handler order.
  ShellSteps web_server_steps;
  {
    // One read transaction in which each table is read once: the builders share the
    // rows, and the newest ids below are those of the rows the lines are built from. The
    // board's model is read once too.
    const SharedReads reads(db);
    const switch_access::ModelReadOnce model_once;
    // A row staged while the apply runs shows up as a change of its table and is never
    // committed without having been sent.
    built.newest_before.reserve(handlers.size());
    for (const auto& h : handlers) built.newest_before.push_back(h.newest_row_id(db));

    for (const auto& h : handlers) {
      built.batch.append(h.apply_icli(db, false));
    }
    for (const auto& h : handlers) {
      auto more = h.apply_system(db, false);
      auto& into =
          std::string_view(h.table) == WebServerConfig::kTable ? web_server_steps : built.steps;
      into.insert(into.end(), std::make_move_iterator(more.begin()),
                  std::make_move_iterator(more.end()));
    }
  }
  built.steps.insert(built.steps.end(), std::make_move_iterator(web_server_steps.begin()),
                     std::make_move_iterator(web_server_steps.end()));
  return built;
}

namespace {

using Switch = SingleRowConfig<SwitchConfig>;

// The applied configuration version; 0 without an applied switch row.
std::expected<int32_t, std::string> applied_version(ConfigDb& db) {
  auto rows = sql::fetch<SwitchConfig>(db, Switch::newest_query(false));
  if (!rows) return std::unexpected(rows.error().to_string());
  return rows->empty() ? 0 : rows->front().config_version;
}

// Makes the applied configuration version later than `before`, unless the committed
// switch row carries a later one already: whatever was committed, a page loaded at
// `before` is no longer current. Versions are unsigned 32-bit numbers that wrap.
std::expected<void, std::string> raise_applied_version(ConfigDb& db, int32_t before) {
  auto rows = sql::fetch<SwitchConfig>(db, Switch::newest_query(false));
  if (!rows) return std::unexpected(rows.error().to_string());
  if (rows->empty()) return {};
  const SwitchConfig& row = rows->front();
  const uint32_t ahead = static_cast<uint32_t>(row.config_version) - static_cast<uint32_t>(before);
  if (ahead != 0 && ahead < (uint32_t{1} << 31)) return {};
  auto updated = sql::execute_update(
      db, sql::update<SwitchConfig>()
              .set(sql::column<SwitchConfig>("config_version"),
                   static_cast<int32_t>(static_cast<uint32_t>(before) + uint32_t{1}))
              .filter(sql::eq(sql::column<SwitchConfig>("id"), int64_t{stored_id(row)})));
  if (!updated) return std::unexpected(updated.error().to_string());
  return {};
}

}  // namespace

void commit_apply(ConfigDb& db, const std::vector<ApplyHandlerSet>& handlers,
                  const std::vector<std::optional<int64_t>>& newest_before, ApplyReport& report) {
  // Logged, and asked of the switch application, before the transaction: nobody else
  // can stage while it runs. A table that changed is neither logged nor committed; the
  // check is made again inside the transaction, which alone is sure.
  std::vector<std::optional<PreparedCommit>> commits(handlers.size());
  for (size_t i = 0; i < handlers.size(); ++i) {
    const auto& h = handlers[i];
    if (h.newest_row_id(db) != newest_before[i]) {
      defer(report, h.table);
      continue;
    }
    h.log_applied_changes(db);
    if (h.prepare_commit != nullptr) {
      commits[i] = h.prepare_commit(db, newest_before[i]);
    } else {
      commits[i] = [&h, sent = newest_before[i]](ConfigDb& into) {
        return h.commit_staged(into, sent);
      };
    }
  }
  // One transaction for every table and the version: a page's staging sees all of the
  // apply's commits or none of them.
  const auto failed = [&](const std::string& why) {
    report.commit_failures.assign(1, "nothing was committed: " + why);
  };
  auto tx = sql::Transaction::begin(db);
  if (!tx) return failed(tx.error().to_string());
  const auto before = applied_version(db);
  if (!before) return failed(before.error());
  const std::int64_t changes_before = sqlite3_total_changes64(db.handle());
  for (size_t i = 0; i < handlers.size(); ++i) {
    if (!commits[i]) continue;
    auto committed = (*commits[i])(db);
    if (!committed) {
      report.commit_failures.push_back(std::string(handlers[i].table) + ": " + committed.error());
    } else if (*committed == config_traits::CommitOutcome::Deferred) {
      defer(report, handlers[i].table);
    }
  }
  // Rows the commits inserted, updated or deleted: something became applied.
  if (sqlite3_total_changes64(db.handle()) != changes_before) {
    if (auto raised = raise_applied_version(db, *before); !raised) return failed(raised.error());
  }
  if (auto done = tx->commit(); !done) return failed(done.error().to_string());
  report.committed = true;
}

namespace {

ApplyReport apply_under_flag(ConfigDb& db, ShellStepsAt steps_at,
                             const std::vector<ApplyHandlerSet>& handlers, ApplyingFlag& flag) {
  ApplyReport report;
  ApplyBuild built = build_apply(db, handlers);
  auto sent = icli_access::deliver(built.batch);
  // The batch is the apply's largest piece: it goes before the commit reads the tables.
  built.batch = IcliLines();
  if (!sent) {
    // The switch has not confirmed that it ran the lines: nothing is committed, no
    // service touched, and the next apply sends them again.
    report.icli_error = sent.error();
    return report;
  }
  if (steps_at == ShellStepsAt::BeforeCommit) {
    report.step_failures = run_shell_steps(built.steps);
    // A service left unchanged must not be recorded as applied: all stays staged.
    if (!report.step_failures.empty()) return report;
  }
  commit_apply(db, handlers, built.newest_before, report);
  // The web server's own restart is among the steps: the flag must be gone first.
  flag.clear();
  if (steps_at == ShellStepsAt::AfterCommit) report.step_failures = run_shell_steps(built.steps);
  return report;
}

}  // namespace

ApplyReport apply_staged_changes(ConfigDb& db, ShellStepsAt steps_at,
                                 const std::vector<ApplyHandlerSet>& handlers) {
  ApplyLock lock;
  FlagFailures flag_failures;
  ApplyReport report;
  {
    ApplyingFlag flag(flag_failures);
    report = apply_under_flag(db, steps_at, handlers, flag);
  }
  report.flag = std::move(flag_failures);
  return report;
}

ReapplyReport reapply_stored_config(ConfigDb& db) {
  ApplyLock lock;
  ReapplyReport report;
  ApplyingFlag flag(report.flag);
  auto [batch, steps] = build_boot_apply(db, BootLines::Reapply);
  report.icli_lines = batch.size();
  report.shell_steps = steps.size();
  if (auto sent = icli_access::deliver(batch); !sent) report.icli_error = sent.error();
  // As after a commit: the web server's restart is among the steps.
  flag.clear();
  report.step_failures = run_shell_steps(steps);
  return report;
}

TableResult discard_all(ConfigDb& db) {
  TableResult result;
  for (auto discard : discard_handlers()) {
    if (auto r = discard(db); !r && result) result = r;
  }
  return result;
}

}  // namespace quarvel::storage
