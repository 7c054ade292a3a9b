#include "areas/credentials.hpp"

#include <fmt/format.h>

#include <thread>

#include "areas/area_support.hpp"
#include "areas/provisioning.hpp"
#include "areas/shell_text.hpp"
#include "platform/platform.hpp"
#include "switch_access/icli_access.hpp"
#include "tables/config_traits.hpp"
#include "text/text.hpp"

namespace quarvel::credentials {
namespace {

using Table = SingleRowConfig<CredentialsConfig>;

void log(std::string_view message) { area_support::log_apply_event("APPLY CREDENTIALS", message); }

// True when `password` is the one `previous` already had: the switch application then
// shows a valid form of it before and after the batch.
bool same_password(const CredentialsConfig& previous, std::string_view password) {
  if (!previous.password.empty()) return previous.password == password;
  const std::string_view digest = text::trim(previous.hashed_password);
  return !digest.empty() && verify_password(digest, password);
}

}  // namespace

CredentialsConfig default_config() {
  const provisioning::Values values = provisioning::current();
  CredentialsConfig row;
  row.name = "admin";
  row.password = values.factory_password;
  row.icli_hash = values.factory_icli_hash;
  return row;
}

std::expected<void, CredentialsError> check_login(std::string_view user,
                                                  std::string_view password) {
  std::optional<CredentialsConfig> row;
  try {
    auto db = storage::open_config_db(false);
    row = Table::load_staged_or_applied(db, false);
  } catch (const TaskAbort&) {
    // No database: nobody can log in, and the prompt says so.
  }
  if (!row) return std::unexpected(CredentialsError{CredentialsError::Kind::NoCredentials});
  return check_login(row->name, row->hashed_password, user, password);
}

IcliLines icli_lines(const CredentialsConfig& row, const CredentialsConfig& previous) {
  // The values were written behind the writers' checks (a restored backup): a control
  // character would break the batch, so the account is left as the switch has it.
  if (text::has_control_char(row.name)) {
    log("User name holds a control character; not applied");
    return {};
  }
  // A name the switch splits would set no account, and the removal of the previous one
  // could leave none that works.
  if (!is_one_word(row.name)) {
    log("User name is not one word; not applied");
    return {};
  }
  std::string account = "username " + row.name + " privilege 15 password ";
  if (!row.password.empty()) {
    if (text::has_control_char(row.password)) {
      log("Password holds a control character; not applied");
      return {};
    }
    account += "unencrypted " + row.password;
  } else {
    if (text::has_control_char(row.icli_hash)) {
      log("ICLI hash holds a control character; not applied");
      return {};
    }
    account += "encrypted " + row.icli_hash;
  }
  IcliLines lines{"conf t", std::move(account)};
  if (previous.name != row.name) {
    if (text::has_control_char(previous.name)) {
      log("Previous user name holds a control character; not removed");
    } else if (!is_one_word(previous.name)) {
      log("Previous user name is not one word; not removed");
    } else {
      lines.push_back("no username " + previous.name);
    }
  }
  lines.push_back("end");
  return lines;
}

IcliLines apply_icli(storage::ConfigDb& db, bool boot) {
  auto row = Table::load_staged_or_applied(db, !boot);
  if (!row) return {};
  return icli_lines(*row, Table::load_staged_or_applied(db, false).value_or(default_config()));
}

ShellStep password_file_step(std::string_view password) {
  // The hash holds "/" and "$": it stays in a shell variable and reaches the file
  // through the printf builtin, never through an editing expression or an argument.
  constexpr std::string_view kScript =
      R"(hash=$(printf '%s' {password} | openssl passwd -6 -stdin) || exit 1
case $hash in ''|*:*|*'
'*) exit 1 ;; esac
umask 077
src={shadow}
[ -e "$src" ] || src={etc_shadow}
edit() {{
  while IFS= read -r line || [ -n "$line" ]; do
    case $line in
      root:*|admin:*)
        rest=${{line#*:}}
        case $rest in *:*) tail=:${{rest#*:}} ;; *) tail= ;; esac
        printf '%s:%s%s\n' "${{line%%:*}}" "$hash" "$tail" || return 1 ;;
      *) printf '%s\n' "$line" || return 1 ;;
    esac
  done
}}
if edit < "$src" > {fresh}; then
  mv -f {fresh} {shadow} && chmod 600 {shadow}
else
  rm -f {fresh}
  exit 1
fi
)";
  return {fmt::format(kScript, fmt::arg("password", shell_text::quote(password)),
                      fmt::arg("shadow", shell_text::system_path("/switch/shadow")),
                      fmt::arg("etc_shadow", shell_text::system_path("/etc/shadow")),
                      fmt::arg("fresh", shell_text::system_path("/switch/shadow.new"))),
          true};
}

ShellSteps apply_system(storage::ConfigDb& db, bool boot) {
  if (boot) return {};
  auto row = Table::load_staged_or_applied(db, true);
  if (!row || row->password.empty()) return {};
  if (text::has_control_char(row->password)) {
    log("Password holds a control character; not applied");
    return {};
  }
  return {password_file_step(row->password)};
}

std::optional<std::string> icli_hash_from_reply(std::span<const std::string> lines,
                                                std::string_view name) {
  const std::string prefix = "username " + std::string(name) + " ";
  std::optional<std::string> hash;
  for (const std::string_view line : lines) {
    const auto start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos || !line.substr(start).starts_with(prefix)) continue;
    // After the last blank of the line as received: a line ending in a blank has none.
    const std::string_view found = text::trim(line.substr(line.rfind(' ') + 1));
    if (found.empty() || text::has_control_char(found)) {
      hash.reset();
    } else {
      hash = std::string(found);
    }
  }
  return hash;
}

std::string CommitError::to_string() const {
  switch (kind) {
    case Kind::IcliUnreachable:
      return "Failed to access icli for icli hash";
    case Kind::NoIcliHash:
      return "Failed to retrieve icli hash";
    case Kind::Database:
      return "Failed to store the credentials";
    case Kind::Deferred:
      return "The credentials changed during the commit; they stay staged";
  }
  return {};
}

std::expected<std::string, CommitError> query_icli_hash(const CredentialsConfig& staged,
                                                        const CredentialsConfig& previous,
                                                        const CommitOptions& options) {
  // The batch went over another connection and may not have run yet: until the reply
  // shows the new form, it shows the old password's.
  const bool unchanged = same_password(previous, staged.password);
  for (int attempt = 1;; ++attempt) {
    auto reply = icli_access::run_and_collect({"show user-privilege"});
    if (!reply) return std::unexpected(CommitError{CommitError::Kind::IcliUnreachable});
    auto hash = icli_hash_from_reply(*reply, staged.name);
    if (hash && (unchanged || *hash != previous.icli_hash)) return *std::move(hash);
    if (attempt >= options.attempts) break;
    std::this_thread::sleep_for(options.pause);
  }
  return std::unexpected(CommitError{CommitError::Kind::NoIcliHash});
}

namespace {

std::unexpected<CommitError> store_failure(const sql::DbError& error) {
  log("Failed to store the credentials: " + error.to_string());
  return std::unexpected(CommitError{CommitError::Kind::Database});
}

}  // namespace

std::expected<PreparedCommit, CommitError> prepare_commit(
    storage::ConfigDb& db, std::optional<std::optional<int64_t>> sent_newest,
    const CommitOptions& options) {
  constexpr CommitError kDeferred{CommitError::Kind::Deferred};
  PreparedCommit prepared;
  // Read before the staged row: a row staged after this read makes the final check fail.
  auto newest = config_traits::newest_row_id<CredentialsConfig>(db);
  if (!newest) return store_failure(newest.error());
  if (sent_newest && *sent_newest != *newest) return std::unexpected(kDeferred);
  prepared.newest = *newest;
  auto staged_rows = sql::fetch<CredentialsConfig>(db, Table::newest_query(true));
  if (!staged_rows) return store_failure(staged_rows.error());
  if (staged_rows->empty()) return prepared;
  auto applied_rows = sql::fetch<CredentialsConfig>(db, Table::newest_query(false));
  if (!applied_rows) return store_failure(applied_rows.error());
  const CredentialsConfig& staged = staged_rows->front();
  const bool has_applied = !applied_rows->empty();
  const CredentialsConfig previous = has_applied ? applied_rows->front() : default_config();

  CredentialsConfig row = staged;
  row.id.reset();
  row.password.clear();
  row.applied_status = 0;
  // Without a pending password the batch sent the staged row's own encrypted form.
  if (!staged.password.empty()) {
    row.hashed_password = password_digest(staged.password);
    auto hash = query_icli_hash(staged, previous, options);
    if (hash) {
      row.icli_hash = *std::move(hash);
    } else {
      prepared.failure = hash.error();
      log(prepared.failure->to_string());
      // The previous form stands for the previous password. Without an applied account
      // that is the factory one: stored with another password's digest, the next boot
      // would give the switch the factory password.
      if (!has_applied && !same_password(previous, staged.password)) {
        log("No applied account to keep; the new one stays staged");
        return std::unexpected(*prepared.failure);
      }
      row.icli_hash = previous.icli_hash;
    }
  }
  prepared.row = std::move(row);
  return prepared;
}

std::expected<void, CommitError> store_commit(storage::ConfigDb& db,
                                              const PreparedCommit& prepared) {
  if (!prepared.row) return {};
  // The polling took time: only when no row came or went since the reads does the row
  // read stand for what was sent. One transaction, so a failed insert never leaves the
  // row with the clear password to be committed.
  auto stored = sql::in_transaction(db, [&]() -> std::expected<bool, sql::DbError> {
    auto now = config_traits::newest_row_id<CredentialsConfig>(db);
    if (!now) return std::unexpected(std::move(now.error()));
    if (*now != prepared.newest) return false;
    auto id = sql::insert(db, *prepared.row);
    if (!id) return std::unexpected(id.error());
    // Every other row is older than the one read: nothing newer came meanwhile.
    auto made = config_traits::make_only_applied_row<CredentialsConfig>(db, *id, std::nullopt);
    if (!made) return std::unexpected(made.error());
    return true;
  });
  if (!stored) return store_failure(stored.error());
  if (!*stored) return std::unexpected(CommitError{CommitError::Kind::Deferred});
  if (prepared.failure) return std::unexpected(*prepared.failure);
  return {};
}

namespace {

// With `sent_newest` set, the commit of an apply that read it as the table's newest row
// id before building its lines.
std::expected<void, CommitError> commit(storage::ConfigDb& db, const CommitOptions& options,
                                        std::optional<std::optional<int64_t>> sent_newest) {
  auto prepared = prepare_commit(db, sent_newest, options);
  if (!prepared) return std::unexpected(prepared.error());
  return store_commit(db, *prepared);
}

}  // namespace

std::expected<void, CommitError> commit_staged(storage::ConfigDb& db,
                                               const CommitOptions& options) {
  return commit(db, options, std::nullopt);
}

std::expected<void, CommitError> commit_if_unchanged(storage::ConfigDb& db,
                                                     std::optional<int64_t> sent_newest,
                                                     const CommitOptions& options) {
  return commit(db, options, sent_newest);
}

}  // namespace quarvel::credentials
