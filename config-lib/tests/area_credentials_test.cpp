/*
 * Checks how a stored account becomes switch command lines, how its hash is read back from the
 * switch's reply, and how a new password reaches the password file. The line builder and the reply
 * parser are called directly and their results compared whole, while refused values also show up
 * in the switch log under the temporary root. The password file step runs as a shell step on files
 * there, with openssl stubbed except in the last test.
 */
#include <crypt.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "areas/credentials.hpp"
#include "areas/provisioning.hpp"
#include "shell_step_runner.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

const std::string kHash(128, 'c');

CredentialsConfig account(std::string name, std::string password, std::string icli_hash) {
  CredentialsConfig row;
  row.name = std::move(name);
  row.password = std::move(password);
  row.icli_hash = std::move(icli_hash);
  return row;
}

// default_config() is called twice in one process: before the provisioning file exists it gives
// the build values, afterwards the file's. A result cached from the first call would fail the
// second check.
TEST(CredentialsArea, DefaultHoldsTheProvisioningValues) {
  testing::TempRoot root;
  const auto& built = provisioning::build_values();
  CredentialsConfig expected = account("admin", built.factory_password, built.factory_icli_hash);
  EXPECT_EQ(credentials::default_config(), expected);

  root.write_file("/switch/provisioning", "factory_password=s3cret\nfactory_icli_hash=" + kHash);
  EXPECT_EQ(credentials::default_config(), account("admin", "s3cret", kHash));
}

// The new account is set before the old one is removed. A password is sent as "unencrypted" and
// takes the place of the hash; with an empty password the hash goes out as "encrypted". The
// removal line appears just when the two names differ.
TEST(CredentialsArea, IcliLines) {
  testing::TempRoot root;
  const CredentialsConfig admin = account("admin", "", kHash);
  const struct {
    CredentialsConfig row;
    CredentialsConfig previous;
    IcliLines lines;
  } cases[] = {
      {account("ops", "n3w pw", kHash),
       admin,
       {"conf t", "username ops privilege 15 password unencrypted n3w pw", "no username admin",
        "end"}},
      {admin, admin, {"conf t", "username admin privilege 15 password encrypted " + kHash, "end"}},
      {account("admin", "", "dd"),
       admin,
       {"conf t", "username admin privilege 15 password encrypted dd", "end"}},
      // A name that differs only in letter case is another user for the switch.
      {account("Admin", "", kHash),
       admin,
       {"conf t", "username Admin privilege 15 password encrypted " + kHash, "no username admin",
        "end"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(credentials::icli_lines(c.row, c.previous), c.lines) << c.row.name;
  }
  EXPECT_TRUE(root.switch_log_entries().empty());
}

// A bad value in the new row gives an empty list, so not even "conf t" is sent. A bad previous
// name costs just its removal line, because the new account is still valid and has to be set.
TEST(CredentialsArea, ValuesWithControlCharactersAreNeverSent) {
  testing::TempRoot root;
  const CredentialsConfig admin = account("admin", "", kHash);
  // Unchecked, the newline would end the username line and leave "reload cold" as a command of its
  // own.
  EXPECT_TRUE(credentials::icli_lines(account("ops\nreload cold", "", kHash), admin).empty());
  EXPECT_TRUE(credentials::icli_lines(account("admin", "pw\rx", kHash), admin).empty());
  EXPECT_TRUE(credentials::icli_lines(account("admin", "", "h\n"), admin).empty());
  EXPECT_EQ(
      credentials::icli_lines(admin, account("old\x1b", "", kHash)),
      (IcliLines{"conf t", "username admin privilege 15 password encrypted " + kHash, "end"}));
  EXPECT_EQ(root.switch_log_entries(),
            (std::vector<std::string>{
                "APPLY CREDENTIALS User name holds a control character; not applied",
                "APPLY CREDENTIALS Password holds a control character; not applied",
                "APPLY CREDENTIALS ICLI hash holds a control character; not applied",
                "APPLY CREDENTIALS Previous user name holds a control character; not removed"}));
}

// "username a b privilege ..." sets no account on the switch: the removal of the previous
// one would leave none that works.
TEST(CredentialsArea, NamesTheSwitchWouldSplitAreNeverSent) {
  testing::TempRoot root;
  const CredentialsConfig admin = account("admin", "", kHash);
  EXPECT_TRUE(credentials::icli_lines(account("new admin", "pw", kHash), admin).empty());
  EXPECT_TRUE(credentials::icli_lines(account(" ops", "pw", kHash), admin).empty());
  EXPECT_EQ(
      credentials::icli_lines(admin, account("old admin", "", kHash)),
      (IcliLines{"conf t", "username admin privilege 15 password encrypted " + kHash, "end"}));
  EXPECT_EQ(root.switch_log_entries(),
            (std::vector<std::string>{
                "APPLY CREDENTIALS User name is not one word; not applied",
                "APPLY CREDENTIALS User name is not one word; not applied",
                "APPLY CREDENTIALS Previous user name is not one word; not removed"}));
}

// The whole name must match, so "ops" does not pick up "ops2". Among several lines for that name
// the last decides, even without a usable hash: "aa" followed by an empty hash gives nothing, not
// "aa". A carriage return at the end is dropped, but in "aa \r" a blank remains and the hash is
// refused.
TEST(CredentialsArea, IcliHashFromReply) {
  const std::string echo = "# show user-privilege\n";
  auto line = [](std::string name, std::string hash) {
    return "username " + name + " privilege 15 password encrypted " + hash + "\n";
  };
  const struct {
    std::vector<std::string> lines;
    std::string_view name;
    std::optional<std::string> hash;
  } cases[] = {
      {{echo, line("admin", "aa"), "# \n"}, "admin", "aa"},
      {{echo, line("admin", "aa"), line("admin", "bb")}, "admin", "bb"},
      // The line naming the configured user counts, not the last user line.
      {{echo, line("ops", "aa"), line("admin", "bb")}, "ops", "aa"},
      {{echo, line("ops", "aa"), line("ops2", "bb")}, "ops", "aa"},
      {{echo, line("my ops", "aa\r")}, "my ops", "aa"},
      {{echo, line("admin", "aa \r")}, "admin", std::nullopt},
      {{echo, line("admin", "")}, "admin", std::nullopt},  // ends in a blank
      {{echo, line("admin", "aa"), line("admin", "")}, "admin", std::nullopt},
      {{echo, "", "# \n"}, "admin", std::nullopt},  // a non-UTF-8 line reads as empty
      {{echo, line("admin",
                   "a\x01"
                   "b")},
       "admin",
       std::nullopt},
      {{}, "admin", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(credentials::icli_hash_from_reply(c.lines, c.name), c.hash)
        << ::testing::PrintToString(c.lines);
  }
}

TEST(CredentialsArea, CommitErrorTexts) {
  using K = credentials::CommitError::Kind;
  EXPECT_EQ(credentials::CommitError{K::IcliUnreachable}.to_string(),
            "Failed to access icli for icli hash");
  EXPECT_EQ(credentials::CommitError{K::NoIcliHash}.to_string(), "Failed to retrieve icli hash");
  EXPECT_EQ(credentials::CommitError{K::Database}.to_string(), "Failed to store the credentials");
}

// The shadow file of a board: "root" and "admin" get the new hash, the rest stays.
const std::string kShadow =
    "root:$6$old$roothash:19000:0:99999:7:::\n"
    "daemon:*:19000:0:99999:7:::\n"
    "admin:$6$old$adminhash:19000:0:99999:7:::\n"
    "rootless:!:19000::::::\n"
    "admin2:x\n";

// "rootless" and "admin2" begin with the changed names yet stay as they are, so an edit that
// matched without the colon would not give this text.
std::string shadow_with(std::string_view hash) {
  return "root:" + std::string(hash) +
         ":19000:0:99999:7:::\n"
         "daemon:*:19000:0:99999:7:::\n"
         "admin:" +
         std::string(hash) +
         ":19000:0:99999:7:::\n"
         "rootless:!:19000::::::\n"
         "admin2:x\n";
}

TEST(CredentialsArea, PasswordFileStepHandsThePasswordToOpensslOnStdinOnly) {
  testing::TempRoot root;
  // A hash holding every character that an editing expression would mangle.
  const std::string hash = "$6$sa/lt$ab/c&d\\e|f";
  root.add_stub("openssl", hash + "\n");
  root.write_file("/etc/shadow", kShadow, 0640);
  // Pasted into a shell command, this text would be unquoted and expanded. It ends in a backslash
  // and an n, not in a newline.
  const std::string password = "it's $HOME `id` \\n";

  const ShellStep step = credentials::password_file_step(password);
  EXPECT_TRUE(step.carries_secret);
  ASSERT_EQ(testing::run_step(step), 0);

  const auto calls = root.stub_calls("openssl");
  ASSERT_EQ(calls.size(), 1u);
  // Arguments can show up in the process list, so the password must not be among them.
  EXPECT_EQ(calls[0].args, (std::vector<std::string>{"passwd", "-6", "-stdin"}));
  EXPECT_EQ(calls[0].stdin_text, password);
  EXPECT_EQ(root.read_file("/switch/shadow"), shadow_with(hash));
  EXPECT_EQ(root.file_mode("/switch/shadow"), 0600u);
  EXPECT_FALSE(root.exists("/switch/shadow.new"));
  EXPECT_EQ(root.read_file("/etc/shadow"), kShadow);

  // Once it exists, "/switch/shadow" is the file that is edited.
  root.write_file("/switch/shadow", "admin:old:1\nroot:\n", 0600);
  ASSERT_EQ(testing::run_step(step), 0);
  // A line with an empty hash and nothing after it is filled as well.
  EXPECT_EQ(root.read_file("/switch/shadow"), "admin:" + hash + ":1\nroot:" + hash + "\n");
}

// The outputs are a hash with a failing exit code, nothing, a blank line, and a hash holding a
// colon, which would shift the fields after it. Each time the step has to fail and leave the old
// file whole.
TEST(CredentialsArea, PasswordFileStepChangesNothingWithoutAHash) {
  const struct {
    std::string_view out;
    int exit;
  } cases[] = {{"$6$a$b\n", 1}, {"", 0}, {"\n", 0}, {"$6$a:b$c\n", 0}};
  for (const auto& c : cases) {
    testing::TempRoot root;
    root.add_stub("openssl", c.out, c.exit);
    root.write_file("/switch/shadow", kShadow, 0600);
    EXPECT_NE(testing::run_step(credentials::password_file_step("pw")), 0) << c.out;
    EXPECT_EQ(root.read_file("/switch/shadow"), kShadow);
    EXPECT_FALSE(root.exists("/switch/shadow.new"));
  }
  // No password file at all: nothing is created.
  testing::TempRoot root;
  root.add_stub("openssl", "$6$a$b\n");
  EXPECT_NE(testing::run_step(credentials::password_file_step("pw")), 0);
  EXPECT_FALSE(root.exists("/switch/shadow"));
  EXPECT_FALSE(root.exists("/switch/shadow.new"));
}

// openssl picks a random salt, so no fixed hash can be expected. The test takes the hash from the
// file and computes it again from the password.
TEST(CredentialsArea, PasswordFileStepWithTheRealOpenssl) {
  testing::TempRoot root;
  root.write_file("/etc/shadow", kShadow, 0640);
  const std::string password = "n3w 'pass'";
  ASSERT_EQ(testing::run_step(credentials::password_file_step(password)), 0);

  const std::string shadow = root.read_file("/switch/shadow");
  const std::string first = shadow.substr(0, shadow.find('\n'));
  // "root:" is 5 characters long, so the hash starts at index 5 and ends before the next colon.
  const std::string hash = first.substr(5, first.find(':', 5) - 5);
  ASSERT_TRUE(hash.starts_with("$6$")) << hash;
  EXPECT_EQ(shadow, shadow_with(hash));
  auto data = std::make_unique<crypt_data>();
  // The whole hash serves as the setting: crypt takes method and salt from its front, so the same
  // password gives the same text. A null result means failure and is ruled out before a string is
  // built from it.
  const char* again = crypt_rn(password.c_str(), hash.c_str(), data.get(), sizeof(crypt_data));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(std::string(again), hash);
}

}  // namespace
}  // namespace quarvel
