#include "startup/session_start.hpp"

#include <cstdio>
#include <string>
#include <utility>

#include "engine/interrupt.hpp"
#include "session/cli_state.hpp"
#include "session/key_loop.hpp"
#include "session/tree_engine.hpp"
#include "sql/executor.hpp"
#include "startup/boot_work.hpp"
#include "startup/console_login.hpp"
#include "store/boot.hpp"
#include "switch_access/switch_access.hpp"
#include "tables/config_traits.hpp"
#include "tables/records.hpp"

namespace quarvel::cli {

namespace {

// Input that ends before a login is like a session that ends: nothing more to do. A
// console that cannot be written to is a failure.
int login_failure_status(LoginOutcome outcome) {
  if (outcome == LoginOutcome::InputEnded) return 0;
  std::fprintf(stderr, "quarvel_cli: cannot write to standard output\n");
  return 1;
}

// Without an account the factory record holds, which asks for no login. An account
// that cannot be read might ask for one: the console does not open without it.
bool wants_console_login(storage::ConfigDb& db) {
  auto rows =
      sql::fetch<CredentialsConfig>(db, SingleRowConfig<CredentialsConfig>::newest_query(false));
  if (!rows) return true;
  return !rows->empty() && rows->front().console_login;
}

}  // namespace

int start_session(SessionStart start) {
  // The login shell outlives every Ctrl-C, from its start on.
  note_interrupts();
  const bool console = start == SessionStart::Console;
  if (console) {
    // Only the set-up is wanted here; the session opens a handle without migration.
    auto setup = storage::setup_config_db();
    if (!setup) {
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", setup.error().c_str());
      return 1;
    }
  }
  storage::ConfigDb db = storage::open_config_db(false);
  if (switch_access::is_warm_boot()) log_boot("Warm boot detected");
  if (console) run_boot_work(db);

  // No switch record (a database never set up): the prompt goes without a name.
  std::string name = read_switch_name(db).value_or("");
  if (console && wants_console_login(db)) {
    if (auto outcome = console_login(); outcome != LoginOutcome::LoggedIn) {
      return login_failure_status(outcome);
    }
  }

  CliState state(std::move(db), std::move(name));
  state.session().mode_maps = standard_mode_maps();
  TreeEngine engine;
  KeyReader keys;
  return run_key_loop(state, engine, keys);
}

}  // namespace quarvel::cli
