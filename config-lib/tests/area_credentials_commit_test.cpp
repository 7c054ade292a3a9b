#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "configs/credentials.hpp"
#include "fake_switch/fake_switch.hpp"
#include "temp_root.hpp"
#include "utils/icli_access.hpp"

namespace quarvel {
namespace {

using credentials::CommitError;
using fake_switch::FakeSwitch;
using fake_switch::Match;
using fake_switch::SwitchState;

const credentials::CommitOptions kQuick{3, std::chrono::milliseconds(10)};

// The applied factory account as the first commit leaves it.
CredentialsConfig applied_admin() {
  CredentialsConfig row;
  row.name = "admin";
  row.hashed_password = credentials::password_digest("admin");
  row.icli_hash = fake_switch::encrypt("admin");
  row.applied_status = 1;
  return row;
}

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

class CredentialsCommitTest : public ::testing::Test {
 protected:
  testing::TempRoot root;
};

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
  ASSERT_TRUE(sw.wait_for([](const SwitchState& s) { return s.accepted_connections == 1; }));
  sw.update([](SwitchState& s) { s.execute_delay = {}; });

  auto hash = credentials::query_icli_hash(staged("admin", "n3w"), applied_admin(),
                                           {20, std::chrono::milliseconds(50)});
  ASSERT_TRUE(hash) << hash.error().to_string();
  EXPECT_EQ(*hash, fake_switch::encrypt("n3w"));
  EXPECT_GT(queries(sw), 1);
}

TEST_F(CredentialsCommitTest, UnchangedPasswordTakesTheFirstReply) {
  FakeSwitch sw;
  // The first set-up: no applied row, the factory record stands for the previous one.
  CredentialsConfig factory = staged("admin", "admin");
  factory.hashed_password.clear();
  auto hash = credentials::query_icli_hash(factory, factory, kQuick);
  ASSERT_TRUE(hash);
  EXPECT_EQ(*hash, fake_switch::encrypt("admin"));
  // The same password staged again, checked against the applied digest.
  EXPECT_EQ(
      credentials::query_icli_hash(staged("admin", "admin"), applied_admin(), kQuick).value_or(""),
      fake_switch::encrypt("admin"));
  EXPECT_EQ(queries(sw), 2);
}

TEST_F(CredentialsCommitTest, NoUsableLineIsNoHash) {
  FakeSwitch sw;
  // The switch never ran the batch: it shows no user "ops" and the old form of "admin".
  EXPECT_EQ(credentials::query_icli_hash(staged("ops", "n3w"), applied_admin(), kQuick),
            std::unexpected(CommitError{CommitError::Kind::NoIcliHash}));
  EXPECT_EQ(credentials::query_icli_hash(staged("admin", "n3w"), applied_admin(), kQuick),
            std::unexpected(CommitError{CommitError::Kind::NoIcliHash}));
  EXPECT_EQ(queries(sw), 6);

  // A line that ends in a blank holds no form.
  sw.script(Match::exact("show user-privilege"),
            "username admin privilege 15 password encrypted \n");
  EXPECT_EQ(credentials::query_icli_hash(staged("admin", "n3w"), applied_admin(), kQuick),
            std::unexpected(CommitError{CommitError::Kind::NoIcliHash}));
}

TEST_F(CredentialsCommitTest, AbsentSocketFailsAtOnce) {
  EXPECT_EQ(credentials::query_icli_hash(staged("admin", "n3w"), applied_admin()),
            std::unexpected(CommitError{CommitError::Kind::IcliUnreachable}));
}

}  // namespace
}  // namespace quarvel
