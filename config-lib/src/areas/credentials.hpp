#pragma once

// The administrator account: factory record, login check against the database, the
// ICLI lines and password-file step of an apply, and the commit that replaces the
// pending clear password by its digests.

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "areas/credentials_check.hpp"
#include "batch/apply_types.hpp"
#include "tables/records.hpp"

namespace quarvel::credentials {

// User "admin" with the provisioned password and its encrypted form in the switch
// application; no login digest yet (the commit after its insertion makes it).
CredentialsConfig default_config();

// Checks an entered user name and password against the applied account, read on a
// connection of its own. No account, or no database: NoCredentials.
std::expected<void, CredentialsError> check_login(std::string_view user, std::string_view password);

// The account lines for `row`: "username ... password unencrypted <password>" while a
// password is pending, else "... password encrypted <icli_hash>"; "no username <old>"
// when `previous` had another name. A value holding a control character is never sent
// (logged instead).
IcliLines icli_lines(const CredentialsConfig& row, const CredentialsConfig& previous);

// The lines for the staged row (applied row at boot); none without a row.
IcliLines apply_icli(storage::ConfigDb& db, bool boot);

// Rewrites the hash of "root" and "admin" in "/switch/shadow" (made from "/etc/shadow"
// the first time) with openssl's SHA-512 crypt of `password`. The password reaches
// openssl on its standard input only; the file is replaced only once the edit is
// complete.
ShellStep password_file_step(std::string_view password);

// The step for a staged pending password; nothing at boot.
ShellSteps apply_system(storage::ConfigDb& db, bool boot);

// The switch application's encrypted form of `name`'s password in the reply lines of
// "show user-privilege": the text after the last blank of the last line that names the
// user. Nothing when no line names the user or the text is empty or unusable.
std::optional<std::string> icli_hash_from_reply(std::span<const std::string> lines,
                                                std::string_view name);

// Why a commit could not store everything it should.
struct CommitError {
  // Deferred: a row came or went while the commit ran; the staged rows stay staged.
  enum class Kind { IcliUnreachable, NoIcliHash, Database, Deferred };
  Kind kind;

  std::string to_string() const;
  bool operator==(const CommitError&) const = default;
};

// How long the commit waits for the switch application to show the new password's
// encrypted form (the apply batch runs on another connection, possibly late).
struct CommitOptions {
  int attempts = 20;
  std::chrono::milliseconds pause{250};
};

// The switch application's encrypted form of `staged`'s password, once "show
// user-privilege" shows that the apply batch has run: the line naming the user holds a
// form other than `previous`'s (any form when the password did not change).
std::expected<std::string, CommitError> query_icli_hash(const CredentialsConfig& staged,
                                                        const CredentialsConfig& previous,
                                                        const CommitOptions& options = {});

// Makes the staged account the only, applied row: the clear password goes, the login
// digest and the switch application's encrypted form come in. When that form cannot
// be had, the previous applied one is kept, the failure logged and reported. Nothing
// changes and the staged row stays staged when there is no applied form to keep (no
// applied account, and a password other than the factory one), when the row cannot be
// stored, or when a row came or went while the switch was asked (Deferred).
std::expected<void, CommitError> commit_staged(storage::ConfigDb& db,
                                               const CommitOptions& options = {});

// What the commit of the account learned before writing: the table's newest row id when
// it was read, the row to store (none: nothing staged) and a failure to report once it
// is stored.
struct PreparedCommit {
  std::optional<int64_t> newest;
  std::optional<CredentialsConfig> row;
  std::optional<CommitError> failure;
};

// The first half of commit_staged: reads the rows and asks the switch application,
// writes nothing. With `sent_newest` set, Deferred when the table's newest row id is
// no longer that one.
std::expected<PreparedCommit, CommitError> prepare_commit(
    storage::ConfigDb& db, std::optional<std::optional<int64_t>> sent_newest,
    const CommitOptions& options = {});

// The last half: stores the prepared row as the only, applied one, unless a row came or
// went since it was read (Deferred). Asks nothing, so it may run inside a caller's
// transaction.
std::expected<void, CommitError> store_commit(storage::ConfigDb& db,
                                              const PreparedCommit& prepared);

// commit_staged at the end of an apply that read `sent_newest` as the table's newest row
// id before building its lines: Deferred when the table changed since.
std::expected<void, CommitError> commit_if_unchanged(storage::ConfigDb& db,
                                                     std::optional<int64_t> sent_newest,
                                                     const CommitOptions& options = {});

}  // namespace quarvel::credentials
