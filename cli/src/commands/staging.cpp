#include "commands/staging.hpp"

#include <signal.h>

#include "sql/transaction.hpp"
#include "text/text.hpp"

namespace quarvel::cli {

namespace {

// For its lifetime the signals that end or stop the session are blocked on this thread;
// one that arrives meanwhile takes effect when they are unblocked. A session stopped or
// ended halfway through its write transaction would hold the write lock, or leave the
// connection with the transaction open.
class SignalsDeferred {
 public:
  SignalsDeferred() {
    sigset_t held;
    sigemptyset(&held);
    for (int signal : {SIGINT, SIGQUIT, SIGTSTP, SIGHUP, SIGTERM}) sigaddset(&held, signal);
    (void)::pthread_sigmask(SIG_BLOCK, &held, &mask_);
  }
  SignalsDeferred(const SignalsDeferred&) = delete;
  SignalsDeferred& operator=(const SignalsDeferred&) = delete;
  ~SignalsDeferred() { (void)::pthread_sigmask(SIG_SETMASK, &mask_, nullptr); }

 private:
  sigset_t mask_{};
};

}  // namespace

bool run_staging_transaction(const std::function<void(std::string_view reason)>& failed,
                             const std::function<bool(StagingDb&)>& stage) {
  const SignalsDeferred held;
  StagingDb db(storage::open_config_db(false));
  // Dropped before the connection: a throw from `stage` rolls back, then closes.
  auto tx = sql::Transaction::begin(db);
  if (!tx) {
    failed(tx.error().to_string());
    return false;
  }
  const bool staged = stage(db);
  if (auto committed = tx->commit(); !committed) {
    failed(committed.error().to_string());
    return false;
  }
  return staged;
}

std::string refusal_line(std::string_view text) { return "\n " + std::string(text) + "\n"; }

void report_insert_failure(Output& out, std::string_view insert_failure, std::string_view reason) {
  out.write(insert_failure);
  out.write(" " + std::string(reason) + "\n");
}

void print_change_list(Output& out, const ChangeRows& rows) {
  for (const auto& row : rows) {
    if (row.size() == 1) {
      out.write("\n" + text::ascii_upper(row[0]) + "\n\n--------------\n");
    } else if (row.size() == 3) {
      // The change rows come with their secrets already redacted.
      out.write("\n" + row[0] + ": " + row[1] + " => " + row[2] + "\n");
    }
  }
}

void show_changes(Output& out, const ChangeRows& rows) {
  if (rows.size() <= 1) {
    out.write("\nNo pending changes\n");
    return;
  }
  print_change_list(out, rows);
}

}  // namespace quarvel::cli
