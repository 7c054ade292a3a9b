/*
 * Follows SSH keys from stored rows to the authorized_keys file. Applied and staged rows are
 * merged by mark into the resulting keys, those become prefixed lines, and one shell step writes
 * the lines to the file. The steps are really run below a temporary root with chown stubbed, so
 * content, mode and failure behaviour are checked on disk. The database tests join these stages
 * and add the cases where the file must stay untouched.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "area_test_db.hpp"
#include "areas/ssh_keys.hpp"
#include "shell_step_runner.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

// The mark, not the id, says which key a row belongs to: a staged row replaces or deletes the
// applied row with the same mark. The argument order differs from the field order of SSHKeys.
SSHKeys key_row(int32_t id, int32_t mark, std::string key, int32_t applied, int32_t deleted = 0) {
  return SSHKeys{id, std::move(key), applied, mark, deleted};
}

std::vector<std::string> key_texts(const std::vector<SSHKeys>& keys) {
  std::vector<std::string> texts;
  for (const auto& k : keys) texts.push_back(k.key);
  return texts;
}

// Stands before each written key. In authorized_keys, command= makes a login with that key run
// this command instead of one chosen by the client.
const std::string kForced = "command=\"quarvel_cli pre-authed\" ";

TEST(SshKeysArea, NewEntryAndCheck) {
  EXPECT_EQ(ssh_keys::new_config(3), (SSHKeys{std::nullopt, "", 0, 3, 0}));
  EXPECT_TRUE(ssh_keys::check_key("ssh-ed25519 AAAAC3Nza me@host"));
  // A line break would start a second entry in the key file, one without the forced command.
  EXPECT_EQ(ssh_keys::check_key("ssh-ed25519 AAAA\nssh-rsa BBBB").error().to_string(),
            "SSH key must not contain control characters");
  // The two bytes are U+0085 in UTF-8, a control character above the ASCII range. The literal is
  // split because b is a hex digit and would otherwise be read as part of the escape.
  EXPECT_FALSE(
      ssh_keys::check_key("a\xc2\x85"
                          "b"));
}

TEST(SshKeysArea, ResultingKeysKeepEveryKeyThatIsNotChanged) {
  // Applied keys 1, 2, 3; staged: key 2 changed, key 3 deleted, key 4 added. Key 2 was
  // staged twice: the newer row counts.
  const std::vector<SSHKeys> rows = {
      key_row(1, 1, "k1", 1),        key_row(2, 2, "k2", 1),    key_row(3, 3, "k3", 1),
      key_row(4, 2, "k2 first", 0),  key_row(5, 3, "k3", 0, 1), key_row(6, 4, "k4", 0),
      key_row(7, 2, "k2 second", 0),
  };
  // "k2 second" takes the place of mark 2 although its row comes last in the input.
  EXPECT_EQ(key_texts(ssh_keys::resulting_keys(rows, false)),
            (std::vector<std::string>{"k1", "k2 second", "k4"}));
  // With true the staged rows are ignored, the deletion of key 3 included.
  EXPECT_EQ(key_texts(ssh_keys::resulting_keys(rows, true)),
            (std::vector<std::string>{"k1", "k2", "k3"}));
  // Deleting every key leaves none.
  const std::vector<SSHKeys> all_gone = {key_row(1, 1, "k1", 1), key_row(2, 1, "k1", 0, 1)};
  EXPECT_TRUE(ssh_keys::resulting_keys(all_gone, false).empty());
}

TEST(SshKeysArea, KeyLinesTrimAndLeaveOutEmptyAndControlKeys) {
  // Key 2 is empty once trimmed. Key 3 is dropped as a whole, not cut at its line break.
  const std::vector<SSHKeys> keys = {
      key_row(1, 1, "  ssh-ed25519 AAAA one  ", 1), key_row(2, 2, "   ", 1),
      key_row(3, 3, "ssh-rsa BBBB\nQUARVEL_AUTHKEYS_EOF", 1), key_row(4, 4, "ssh-rsa CCCC two", 1)};
  EXPECT_EQ(ssh_keys::key_lines(keys),
            kForced + "ssh-ed25519 AAAA one\n" + kForced + "ssh-rsa CCCC two");
  EXPECT_EQ(ssh_keys::key_lines({}), "");
}

TEST(SshKeysArea, KeyFileStepRunsForReal) {
  // The step's path lies below this root although the root is not passed in, so it must exist
  // before the step is built.
  testing::TempRoot root;
  root.add_stub("chown");
  const std::string file = root.dir() + "/switch/.ssh/authorized_keys";
  // Quotes, the dollar sign and backticks have special meaning in a shell; they must reach the
  // file unchanged.
  const std::vector<SSHKeys> keys = {key_row(1, 1, "ssh-ed25519 AAAA 'a' $HOME `id`", 1),
                                     key_row(2, 2, "ssh-rsa BBBB", 1)};
  const ShellStep step = ssh_keys::key_file_step(keys);
  EXPECT_FALSE(step.carries_secret);
  ASSERT_EQ(testing::run_step(step), 0);
  EXPECT_EQ(root.read_file("/switch/.ssh/authorized_keys"),
            kForced + "ssh-ed25519 AAAA 'a' $HOME `id`\n" + kForced + "ssh-rsa BBBB\n");
  EXPECT_EQ(root.file_mode("/switch/.ssh/authorized_keys"), 0600u);
  EXPECT_EQ(root.stub_calls("chown").at(0).args, (std::vector<std::string>{"root:root", file}));

  // No key left: the file holds one empty line.
  ASSERT_EQ(testing::run_step(ssh_keys::key_file_step({})), 0);
  EXPECT_EQ(root.read_file("/switch/.ssh/authorized_keys"), "\n");
}

TEST(SshKeysArea, FailedWriteKeepsTheOldFile) {
  testing::TempRoot root;
  root.add_stub("chown");
  root.write_file("/switch/.ssh/authorized_keys", "old\n", 0600);
  // The new file cannot be created.
  root.write_file("/switch/.ssh/authorized_keys.new/x", "");
  const std::vector<SSHKeys> keys = {key_row(1, 1, "ssh-rsa BBBB", 1)};
  // The new content goes to authorized_keys.new first. A directory of that name is in the way, so
  // the step fails before the old file is replaced and before chown runs.
  EXPECT_NE(testing::run_step(ssh_keys::key_file_step(keys)), 0);
  EXPECT_EQ(root.read_file("/switch/.ssh/authorized_keys"), "old\n");
  EXPECT_TRUE(root.stub_calls("chown").empty());
}

class SshKeysDbTest : public ::testing::Test, public testing::AreaDb {
 protected:
  SshKeysDbTest() : AreaDb(testing::kModel14) {}

  void add_key(int32_t mark, std::string key, bool applied, int32_t deleted = 0) {
    add(SSHKeys{std::nullopt, std::move(key), 0, mark, deleted}, applied);
  }
};

TEST_F(SshKeysDbTest, AddingOneKeyKeepsTheOthers) {
  add_key(1, "ssh-rsa AAAA one", true);
  add_key(2, "ssh-rsa BBBB two", true);
  // Nothing staged: the key file is not touched outside boot.
  EXPECT_TRUE(ssh_keys::apply_system(db, false).empty());

  add_key(3, "ssh-rsa CCCC three", false);
  // A deletion needs only the mark; its key text may be empty. Merged with the applied keys 1 and
  // 2 and the staged key 3, this leaves 2 and 3.
  add_key(1, "", false, 1);
  const ShellSteps steps = ssh_keys::apply_system(db, false);
  ASSERT_EQ(steps.size(), 1u);
  root.add_stub("chown");
  ASSERT_EQ(testing::run_step(steps[0]), 0);
  EXPECT_EQ(root.read_file("/switch/.ssh/authorized_keys"),
            kForced + "ssh-rsa BBBB two\n" + kForced + "ssh-rsa CCCC three\n");

  // At boot the applied keys, staged ones aside.
  ASSERT_EQ(testing::run_steps(ssh_keys::apply_system(db, true)), 1u);
  EXPECT_EQ(root.read_file("/switch/.ssh/authorized_keys"),
            kForced + "ssh-rsa AAAA one\n" + kForced + "ssh-rsa BBBB two\n");
}

TEST_F(SshKeysDbTest, UnreadableKeysLeaveTheFileAlone) {
  // A failed read must not pass for "no keys", which would overwrite the file with an empty line
  // and lock out every key holder. No step is built and the error is logged.
  drop_table("sshkeyss");
  EXPECT_TRUE(ssh_keys::apply_system(db, true).empty());
  ASSERT_EQ(root.switch_log_entries().size(), 1u);
  EXPECT_TRUE(
      root.switch_log_entries()[0].starts_with("APPLY SSH KEYS Failed to read the SSH keys: "))
      << root.switch_log_entries()[0];
}

}  // namespace
}  // namespace quarvel
