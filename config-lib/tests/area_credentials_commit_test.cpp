/*
 * Follows an account change from the staged row to the applied one. The builders turn the row into
 * a batch, the fake switch runs it, query_icli_hash reads the switch's encrypted form of the
 * password back with "show user-privilege", and commit_staged stores that form with a password
 * digest as the single applied row. The batch must have run before the commit, or the switch still
 * shows the old form. The first fixture calls the query directly, the second adds the database.
 * Counting the queries the switch received shows when the code tries again and when it gives up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "area_test_db.hpp"
#include "areas/credentials.hpp"
#include "areas/provisioning.hpp"
#include "fake_switch/fake_switch.hpp"
#include "simulator_process.hpp"
#include "switch_access/icli_access.hpp"
#include "tables/config_traits.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

using credentials::CommitError;
using fake_switch::FakeSwitch;
using fake_switch::Match;
using fake_switch::SwitchState;

// Three attempts with a 10 ms wait, so tests that expect a failure end quickly and their number of
// queries is known.
const credentials::CommitOptions kQuick{3, std::chrono::milliseconds(10)};

// The applied factory account as the first commit leaves it.
CredentialsConfig applied_admin() {
  CredentialsConfig row;
  row.name = "admin";
  // The row holds no clear password: the digest serves the login check, and the form below is what
  // the switch itself shows for the same password.
  row.hashed_password = credentials::password_digest("admin");
  row.icli_hash = fake_switch::encrypt("admin");
  row.applied_status = 1;
  return row;
}

// Starts from the applied row, so a staged row still carries the old digest and the old switch
// form until a commit replaces them. An empty password means that no new password is pending.
CredentialsConfig staged(std::string name, std::string password) {
  CredentialsConfig row = applied_admin();
  row.name = std::move(name);
  row.password = std::move(password);
  row.applied_status = 0;
  return row;
}

long queries(const FakeSwitch& sw) {
  const auto lines = sw.lines();
  return std::count(lines.begin(), lines.end(), "show user-privilege");
}

// Starts no switch: each test builds its own FakeSwitch, which lets one test run with nothing to
// connect to.
class CredentialsCommitTest : public ::testing::Test {
 protected:
  testing::TempRoot root;
};

using namespace std::chrono_literals;

TEST_F(CredentialsCommitTest, HashComesFromTheLineNamingTheConfiguredUser) {
  FakeSwitch sw;
  const CredentialsConfig row = staged("ops", "n3w");
  // Keep both users, so that the reply holds two user lines.
  ASSERT_TRUE(icli_access::run_commands(
      {"conf t", "username ops privilege 15 password unencrypted n3w", "end"}));
  auto hash = credentials::query_icli_hash(row, applied_admin());
  ASSERT_TRUE(hash) << hash.error().to_string();
  EXPECT_EQ(*hash, fake_switch::encrypt("n3w"));

  // The renamed account: the line of "admin" is not taken though it comes first.
  ASSERT_TRUE(
      icli_access::run_commands({"conf t", "username ops privilege 15 password unencrypted n3w",
                                 "no username admin", "end"}));
  EXPECT_EQ(credentials::query_icli_hash(row, applied_admin()).value_or(""),
            fake_switch::encrypt("n3w"));
}

TEST_F(CredentialsCommitTest, WaitsForABatchThatRunsLate) {
  FakeSwitch sw;
  sw.update([](SwitchState& s) { s.execute_delay = std::chrono::milliseconds(400); });
  ASSERT_TRUE(icli_access::run_commands(
      {"conf t", "username admin privilege 15 password unencrypted n3w", "end"}));
  // The delay may be cleared only once the switch has accepted the batch's connection; cleared
  // earlier, the batch might run without any delay.
  ASSERT_TRUE(sw.wait_for([](const SwitchState& s) { return s.accepted_connections == 1; }));
  sw.update([](SwitchState& s) { s.execute_delay = {}; });

  // Twenty attempts 50 ms apart cover about one second, well beyond the 400 ms by which the batch
  // is late.
  auto hash = credentials::query_icli_hash(staged("admin", "n3w"), applied_admin(),
                                           {20, std::chrono::milliseconds(50)});
  ASSERT_TRUE(hash) << hash.error().to_string();
  EXPECT_EQ(*hash, fake_switch::encrypt("n3w"));
  // More than one query proves that a reply with the old form was turned down and asked for again.
  EXPECT_GT(queries(sw), 1);
}

TEST_F(CredentialsCommitTest, UnchangedPasswordTakesTheFirstReply) {
  FakeSwitch sw;
  // The first set-up: no applied row, the factory record stands for the previous one.
  CredentialsConfig factory = staged("admin", "admin");
  // Without a digest, only the clear password can show that the row and its predecessor have the
  // same password. An unchanged password makes the old form the right one, so there is nothing to
  // wait for.
  factory.hashed_password.clear();
  auto hash = credentials::query_icli_hash(factory, factory, kQuick);
  ASSERT_TRUE(hash);
  EXPECT_EQ(*hash, fake_switch::encrypt("admin"));
  // The same password staged again, checked against the applied digest.
  EXPECT_EQ(
      credentials::query_icli_hash(staged("admin", "admin"), applied_admin(), kQuick).value_or(""),
      fake_switch::encrypt("admin"));
  // Two calls with one query each: neither of them retried.
  EXPECT_EQ(queries(sw), 2);
}

TEST_F(CredentialsCommitTest, NoUsableLineIsNoHash) {
  FakeSwitch sw;
  // The switch never ran the batch: it shows no user "ops" and the old form of "admin".
  EXPECT_EQ(credentials::query_icli_hash(staged("ops", "n3w"), applied_admin(), kQuick),
            std::unexpected(CommitError{CommitError::Kind::NoIcliHash}));
  EXPECT_EQ(credentials::query_icli_hash(staged("admin", "n3w"), applied_admin(), kQuick),
            std::unexpected(CommitError{CommitError::Kind::NoIcliHash}));
  // Two failed calls of three attempts each. Here the switch answers but shows nothing usable,
  // which is worth asking again.
  EXPECT_EQ(queries(sw), 6);

  // A line that ends in a blank holds no form.
  sw.script(Match::exact("show user-privilege"),
            "username admin privilege 15 password encrypted \n");
  EXPECT_EQ(credentials::query_icli_hash(staged("admin", "n3w"), applied_admin(), kQuick),
            std::unexpected(CommitError{CommitError::Kind::NoIcliHash}));
}

TEST_F(CredentialsCommitTest, AbsentSocketFailsAtOnce) {
  // With no FakeSwitch alive the connection itself fails, which is reported as a different kind
  // from a switch that answers without a usable line.
  EXPECT_EQ(credentials::query_icli_hash(staged("admin", "n3w"), applied_admin()),
            std::unexpected(CommitError{CommitError::Kind::IcliUnreachable}));
}

// A switch application that gives its prompt and then says nothing is asked once, not
// once per attempt with the reply limit each time.
TEST_F(CredentialsCommitTest, ASwitchThatDoesNotAnswerIsAskedOnce) {
  FakeSwitch sw;
  sw.script(Match::exact("show user-privilege"),
            fake_switch::Reply("x").with(fake_switch::Fault::NoReply));
  // Shortens the wait for a reply while this object lives, so it has to stay in scope during the
  // query.
  const testing::ShortIcliLimits limits({.reply = 200ms});
  EXPECT_EQ(credentials::query_icli_hash(staged("admin", "n3w"), applied_admin()),
            std::unexpected(CommitError{CommitError::Kind::IcliUnreachable}));
  EXPECT_EQ(queries(sw), 1);
}

using Table = SingleRowConfig<CredentialsConfig>;

class CredentialsDbTest : public ::testing::Test, public testing::AreaDb {
 protected:
  CredentialsDbTest() : AreaDb(testing::kModel14) {}

  // Returns staged and applied rows alike, so a test can see rows that a commit should have
  // removed.
  std::vector<CredentialsConfig> rows() {
    return sql::fetch<CredentialsConfig>(db, sql::select<CredentialsConfig>()).value();
  }

  // The one row a commit must leave.
  static CredentialsConfig committed(std::string name, std::string_view password,
                                     std::string icli_hash) {
    // The clear password stays empty, so comparing with this row also checks that the commit
    // dropped it.
    CredentialsConfig row;
    row.name = std::move(name);
    row.hashed_password = credentials::password_digest(password);
    row.icli_hash = std::move(icli_hash);
    row.applied_status = 1;
    return row;
  }

  CredentialsConfig only_row() {
    auto all = rows();
    // An ASSERT macro cannot be used in a function that returns a value, hence the separate check
    // for an empty table before the first element is touched.
    EXPECT_EQ(all.size(), 1u);
    if (all.empty()) return {};
    // The database assigns the id, while the expected rows have none.
    all[0].id.reset();
    return all[0];
  }
};

TEST_F(CredentialsDbTest, LoginChecksTheAppliedAccount) {
  using K = credentials::CredentialsError::Kind;
  EXPECT_EQ(credentials::check_login("admin", "admin").error().kind, K::NoCredentials);
  CredentialsConfig row = applied_admin();
  row.name = "ops";
  add(row, true);
  add(staged("admin", "n3w"), false);  // pending: not yet valid
  // Blanks around both values are ignored, and so is the case of the user name.
  EXPECT_TRUE(credentials::check_login(" OPS ", " admin "));
  EXPECT_EQ(credentials::check_login("admin", "admin").error().kind, K::UnknownUser);
  // This password belongs to the pending row, so it must not open the applied account.
  EXPECT_EQ(credentials::check_login("ops", "n3w").error().kind, K::WrongPassword);
  EXPECT_EQ(credentials::check_login("ops", "wrong").error().to_string(),
            "User name or password incorrect");

  // A failed read must be reported as such and not be taken for a table without an account.
  drop_table("credentialsconfigs");
  EXPECT_EQ(credentials::check_login("ops", "admin").error().to_string(),
            "Error occurred accessing data");
}

TEST_F(CredentialsDbTest, BuildersReadTheStagedRowOrAtBootTheAppliedOne) {
  EXPECT_TRUE(credentials::apply_icli(db, false).empty());
  EXPECT_TRUE(credentials::apply_system(db, false).empty());
  // No applied row yet: the factory account is the one to replace.
  add(staged("ops", ""), false);
  // With no password pending, the stored form is sent as it is. The new user is created before the
  // old one is removed, so the switch is not without an account between the two lines.
  EXPECT_EQ(credentials::apply_icli(db, false),
            (IcliLines{"conf t",
                       "username ops privilege 15 password encrypted " + applied_admin().icli_hash,
                       "no username admin", "end"}));
  EXPECT_TRUE(credentials::apply_system(db, false).empty());  // no pending password

  add(applied_admin(), true);
  // The earlier staged row is still in the table; the newest one decides. It has a clear password,
  // so the batch sends that and the switch makes its own form from it.
  add(staged("ops", "n3w"), false);
  EXPECT_EQ(credentials::apply_icli(db, false),
            (IcliLines{"conf t", "username ops privilege 15 password unencrypted n3w",
                       "no username admin", "end"}));
  EXPECT_EQ(credentials::apply_system(db, false),
            ShellSteps{credentials::password_file_step("n3w")});
  EXPECT_EQ(
      credentials::apply_icli(db, true),
      (IcliLines{"conf t",
                 "username admin privilege 15 password encrypted " + applied_admin().icli_hash,
                 "end"}));
  // The applied row has no clear password, so there is nothing to write to the password file.
  EXPECT_TRUE(credentials::apply_system(db, true).empty());
}

TEST_F(CredentialsDbTest, CommitStoresTheNewFormAndDropsTheClearPassword) {
  FakeSwitch sw;
  add(applied_admin(), true);
  add(staged("ops", "n3w"), false);
  ASSERT_TRUE(icli_access::run_commands(credentials::apply_icli(db, false)));
  ASSERT_TRUE(credentials::commit_staged(db));
  EXPECT_EQ(only_row(), committed("ops", "n3w", fake_switch::encrypt("n3w")));
  EXPECT_TRUE(credentials::check_login("ops", "n3w"));
  EXPECT_TRUE(root.switch_log_entries().empty());

  // Nothing staged: nothing changes.
  ASSERT_TRUE(credentials::commit_staged(db));
  EXPECT_EQ(only_row(), committed("ops", "n3w", fake_switch::encrypt("n3w")));
}

TEST_F(CredentialsDbTest, FirstCommitOfTheFactoryRow) {
  const std::string& password = provisioning::build_values().factory_password;
  // The switch must start with the build's factory password, or the form it shows would not match
  // the row being committed.
  FakeSwitch sw(fake_switch::Options{.provisioning_password = password});
  add(credentials::default_config(), false);
  ASSERT_TRUE(credentials::commit_staged(db));
  EXPECT_EQ(only_row(), committed("admin", password, fake_switch::encrypt(password)));
}

TEST_F(CredentialsDbTest, WithoutAPendingPasswordTheSentFormIsKept) {
  FakeSwitch sw;
  add(applied_admin(), true);
  CredentialsConfig row = staged("admin", "");
  row.console_login = true;
  add(row, false);
  ASSERT_TRUE(credentials::commit_staged(db));
  // Neither the digest nor the switch form changes; only the console setting is new.
  CredentialsConfig expected = committed("admin", "admin", applied_admin().icli_hash);
  expected.console_login = true;
  EXPECT_EQ(only_row(), expected);
  // The switch form is already known, so the switch is not asked at all.
  EXPECT_EQ(queries(sw), 0);
}

TEST_F(CredentialsDbTest, WithoutTheNewFormThePreviousOneIsKeptAndTheFailureReported) {
  CredentialsConfig previous = applied_admin();
  // A form of its own lets the test tell keeping the previous form from falling back to the
  // factory one.
  previous.icli_hash = std::string(128, 'b');  // not the factory form
  add(previous, true);
  {
    FakeSwitch sw;  // the batch never reached it: it shows no user "ops"
    add(staged("ops", "n3w"), false);
    EXPECT_EQ(credentials::commit_staged(db, kQuick),
              std::unexpected(CommitError{CommitError::Kind::NoIcliHash}));
    // The error does not undo the commit: the new name and digest are applied, and only the switch
    // form stays the previous one.
    EXPECT_EQ(only_row(), committed("ops", "n3w", previous.icli_hash));
  }
  // No switch application at all.
  add(staged("ops", "0ther"), false);
  EXPECT_EQ(credentials::commit_staged(db, kQuick),
            std::unexpected(CommitError{CommitError::Kind::IcliUnreachable}));
  EXPECT_EQ(only_row(), committed("ops", "0ther", previous.icli_hash));
  EXPECT_EQ(root.switch_log_entries(),
            (std::vector<std::string>{"APPLY CREDENTIALS Failed to retrieve icli hash",
                                      "APPLY CREDENTIALS Failed to access icli for icli hash"}));
}

TEST_F(CredentialsDbTest, APasswordStagedWhileTheSwitchIsAskedStaysStaged) {
  FakeSwitch sw;
  add(applied_admin(), true);
  add(staged("admin", "n3w"), false);
  std::expected<void, CommitError> result;
  // The commit blocks while it polls, so it runs in its own thread on its own connection and
  // leaves db free for staging the next change.
  std::thread commit([&] {
    auto own = storage::open_config_db(false);
    // 400 attempts 5 ms apart give about two seconds, enough for the steps below to happen while
    // the commit is still polling.
    result = credentials::commit_staged(own, {400, std::chrono::milliseconds(5)});
  });
  // The switch shows the old form until the batch runs, which is after the next change.
  EXPECT_TRUE(sw.wait_for_lines(1));
  add(staged("admin", "l8r"), false);
  EXPECT_TRUE(icli_access::run_commands(
      {"conf t", "username admin privilege 15 password unencrypted n3w", "end"}));
  commit.join();

  // The form for "n3w" does arrive, but a newer row is staged by then, so the commit leaves the
  // table as it was: the applied row and both staged ones.
  EXPECT_EQ(result, std::unexpected(CommitError{CommitError::Kind::Deferred}));
  CredentialsConfig kept = applied_admin();
  // The applied row was the first one inserted.
  kept.id = 1;
  EXPECT_EQ(Table::load_staged_or_applied(db, false), kept);
  EXPECT_EQ(Table::load_staged_or_applied(db, true).value_or(CredentialsConfig{}).password, "l8r");
  EXPECT_EQ(rows().size(), 3u);
}

TEST_F(CredentialsDbTest, WithoutAnAppliedAccountAFailedQueryKeepsTheRowStaged) {
  add(staged("ops", "n3w"), false);
  // There is no previous form to keep here, so the row cannot be applied without one and has to
  // wait for a later commit.
  EXPECT_EQ(credentials::commit_staged(db, kQuick),
            std::unexpected(CommitError{CommitError::Kind::IcliUnreachable}));
  {
    FakeSwitch sw;  // shows only the factory account
    EXPECT_EQ(credentials::commit_staged(db, kQuick),
              std::unexpected(CommitError{CommitError::Kind::NoIcliHash}));
  }
  EXPECT_FALSE(Table::load_staged_or_applied(db, false));
  EXPECT_EQ(Table::load_staged_or_applied(db, true).value_or(CredentialsConfig{}).password, "n3w");

  // The factory password's form is the factory one: that row is committed with it.
  const CredentialsConfig factory = credentials::default_config();
  add(factory, false);
  EXPECT_EQ(credentials::commit_staged(db, kQuick),
            std::unexpected(CommitError{CommitError::Kind::IcliUnreachable}));
  // The unreachable switch is still reported, but the row brings its own form and is applied. The
  // older staged "ops" row goes with the same commit.
  EXPECT_EQ(only_row(), committed("admin", factory.password, factory.icli_hash));
}

TEST_F(CredentialsDbTest, AFailedStoreKeepsThePendingRowStaged) {
  FakeSwitch sw;
  add(applied_admin(), true);
  // The same password as the applied one, so the first reply is accepted and the commit gets as
  // far as storing.
  add(staged("admin", "admin"), false);
  auto busy_db = storage::open_config_db(storage::OpenOptions{.busy_timeout = 20ms});
  // Takes SQLite's write lock on this connection. The other one can still read the rows, but its
  // write fails after the 20 ms timeout.
  ASSERT_TRUE(db.run_statement("BEGIN IMMEDIATE", {}));
  EXPECT_EQ(credentials::commit_staged(busy_db),
            std::unexpected(CommitError{CommitError::Kind::Database}));
  ASSERT_TRUE(db.run_statement("COMMIT", {}));

  EXPECT_EQ(rows().size(), 2u);
  EXPECT_EQ(Table::load_staged_or_applied(db, false)->icli_hash, applied_admin().icli_hash);
  EXPECT_EQ(Table::load_staged_or_applied(db, true)->password, "admin");
  ASSERT_EQ(root.switch_log_entries().size(), 1u);
  // Searching backwards from position 0 is a prefix test; the rest of the entry is the database's
  // own error text.
  EXPECT_EQ(
      root.switch_log_entries()[0].rfind("APPLY CREDENTIALS Failed to store the credentials: ", 0),
      0u);
}

}  // namespace
}  // namespace quarvel
