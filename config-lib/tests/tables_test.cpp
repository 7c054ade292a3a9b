/*
 * These tests put rows straight into a database opened under a temporary root, run the commit,
 * discard, diff and log operations on them, and read the tables back. A row's applied_status tells
 * staged (0) from applied (1), and within one state the row with the highest id is the newest.
 * Single-row tables hold one configuration, while multi-row tables repeat the same rules for each
 * conf_mark_no and add marked_delete for staged deletions. Because ids follow insertion, the order
 * of the put calls is part of each test's input.
 */
#include <gtest/gtest.h>

#include <sqlite3.h>

#include "db/config_db.hpp"
#include "sql/executor.hpp"
#include "tables/config_traits.hpp"
#include "tables/records.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

class TablesTest : public ::testing::Test {
 protected:
  // Members are built in declaration order and destroyed in reverse, so the root exists before the
  // database is opened and outlives the connection.
  testing::TempRoot root;
  storage::ConfigDb db = storage::open_config_db(true);

  template <class R>
  int64_t put(R record) {
    // A failed insert is recorded without stopping the test, and put then returns -1, so the
    // checks after it may fail as a consequence.
    auto id = sql::insert(db, record);
    EXPECT_TRUE(id) << id.error().to_string();
    return id.value_or(-1);
  }

  template <class R>
  std::vector<R> all_rows() {
    return sql::fetch<R>(db, sql::select<R>()).value();
  }
};

// Only the state and buffer_size vary, so buffer_size identifies a row in the checks and is the
// only field that differs between two of these rows. The fields not named here keep their
// defaults.
SyslogConfig syslog_row(int32_t state, int32_t buffer) {
  return SyslogConfig{.enable = true,
                      .host = "10.0.0.1",
                      .port = "514",
                      .buffer_size = buffer,
                      .applied_status = state};
}

using Syslog = SingleRowConfig<SyslogConfig>;

// The rows get ids 1 to 5 in the order of the puts. Staged picks id 5 (300) over id 2 (200), and
// applied picks id 3 (150) over id 1 (100). The row with state 2 is newer than both applied rows
// but is never returned.
TEST_F(TablesTest, SingleRowReadsTheNewestRowOfEachState) {
  EXPECT_FALSE(Syslog::load_staged_or_applied(db, true));
  EXPECT_FALSE(Syslog::load_staged_or_applied(db, false));
  put(syslog_row(1, 100));
  put(syslog_row(0, 200));
  put(syslog_row(1, 150));  // applied newer than staged: both states read apart
  put(syslog_row(2, 999));  // neither state
  put(syslog_row(0, 300));
  EXPECT_EQ(Syslog::load_staged_or_applied(db, true)->buffer_size, 300);
  EXPECT_EQ(Syslog::load_staged_or_applied(db, false)->buffer_size, 150);
}

TEST_F(TablesTest, SingleRowCommitKeepsOnlyTheNewestStagedRow) {
  put(syslog_row(1, 100));
  put(syslog_row(1, 110));
  put(syslog_row(0, 200));
  const int64_t newest = put(syslog_row(0, 300));
  ASSERT_TRUE(Syslog::commit_staged(db));
  auto rows = all_rows<SyslogConfig>();
  ASSERT_EQ(rows.size(), 1u);
  // The staged row is promoted in place: it keeps its id and only its state changes. The older
  // staged row and both applied rows are gone.
  EXPECT_EQ(rows[0].id, newest);
  EXPECT_EQ(rows[0].applied_status, 1);
  EXPECT_EQ(rows[0].buffer_size, 300);
  EXPECT_FALSE(Syslog::load_staged_or_applied(db, true));

  // Nothing staged: a second commit changes nothing, several applied rows included.
  put(syslog_row(1, 400));
  // The applied rows with 300 and 400 both survive, because old applied rows are removed only when
  // a staged row takes their place. Without that condition, a commit with nothing staged could
  // lose configuration.
  ASSERT_TRUE(Syslog::commit_staged(db));
  EXPECT_EQ(all_rows<SyslogConfig>().size(), 2u);
}

// The staged row has the lower id here. Commit must pick among staged rows only, since the highest
// id across both states would keep the applied row and lose the change.
TEST_F(TablesTest, SingleRowCommitOfAnOlderStagedRowStillWins) {
  const int64_t staged = put(syslog_row(0, 200));
  put(syslog_row(1, 100));
  ASSERT_TRUE(Syslog::commit_staged(db));
  auto rows = all_rows<SyslogConfig>();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, staged);
}

TEST_F(TablesTest, SingleRowDiscardKeepsAppliedRows) {
  put(syslog_row(1, 100));
  put(syslog_row(1, 120));
  put(syslog_row(0, 200));
  put(syslog_row(0, 300));
  ASSERT_TRUE(Syslog::discard_staged(db));
  EXPECT_EQ(all_rows<SyslogConfig>().size(), 2u);
  EXPECT_FALSE(Syslog::has_staged_changes(db));
  // With the staged rows discarded this commit has nothing to promote, so both applied rows stay.
  ASSERT_TRUE(Syslog::commit_staged(db));
  EXPECT_EQ(all_rows<SyslogConfig>().size(), 2u);
}

TEST_F(TablesTest, SingleRowDiffTexts) {
  // The heading row with the table name is there even when no field differs, so an empty diff has
  // one row and not zero.
  EXPECT_EQ(Syslog::diff_rows(db), (ChangeRows{{"syslogconfigs"}}));
  // Staged without applied: every non-empty staged text against an empty one.
  put(syslog_row(0, 256));
  // Numbers and flags left at zero still have the text "0", which is not empty, so log_logins and
  // log_name are listed. A field whose staged text is empty would compare equal to the missing
  // applied row and drop out.
  EXPECT_EQ(Syslog::diff_rows(db), (ChangeRows{{"syslogconfigs"},
                                               {"enable", "", "1"},
                                               {"host", "", "10.0.0.1"},
                                               {"port", "", "514"},
                                               {"buffer_size", "", "256"},
                                               {"log_logins", "", "0"},
                                               {"log_name", "", "0"}}));
  put(syslog_row(1, 128));
  // This newer staged row replaces the one with 256 in the comparison. Texts are compared exactly,
  // so the blank at the end of host counts as a change, while port is equal on both sides and is
  // left out.
  auto staged = syslog_row(0, -5);
  staged.enable = false;
  staged.host = "10.0.0.1 ";
  put(staged);
  EXPECT_EQ(Syslog::diff_rows(db), (ChangeRows{{"syslogconfigs"},
                                               {"enable", "1", "0"},
                                               {"host", "10.0.0.1", "10.0.0.1 "},
                                               {"buffer_size", "128", "-5"}}));
  EXPECT_TRUE(Syslog::has_staged_changes(db));

  // A staged row equal to the applied one is no change, yet still commits.
  put(syslog_row(0, 128));
  EXPECT_FALSE(Syslog::has_staged_changes(db));

  // id and applied_status are skipped by name wherever they stand.
  put(IPv6Config{.applied_status = 1, .enable = true, .mode = "auto"});
  put(IPv6Config{.applied_status = 0, .enable = false, .mode = "auto"});
  EXPECT_EQ(SingleRowConfig<IPv6Config>::diff_rows(db),
            (ChangeRows{{"ipv6configs"}, {"enable", "1", "0"}}));
}

TEST_F(TablesTest, SingleRowApplyLogWithRedaction) {
  put(syslog_row(1, 128));
  put(syslog_row(0, 256));
  Syslog::log_applied_changes(db);
  // allow_passwords is treated as a secret because of its name, although it is a flag: its text is
  // "0" or "1", hence one char on both sides. The field keys is not, so its value is logged in
  // clear.
  put(SSHConfig{.allow_passwords = false, .applied_status = 1});
  put(SSHConfig{.allow_passwords = true, .keys = "k", .applied_status = 0});
  SingleRowConfig<SSHConfig>::log_applied_changes(db);
  put(CredentialsConfig{.name = "admin", .icli_hash = "aa", .applied_status = 1});
  // The redacted length counts bytes: the five letters of this password take six in UTF-8, as the
  // ä needs two. The unchanged name gives no line, and an emptied icli_hash is shown as empty
  // instead of as a redaction of length zero.
  put(CredentialsConfig{
      .name = "admin", .password = "pässw", .icli_hash = "", .applied_status = 0});
  SingleRowConfig<CredentialsConfig>::log_applied_changes(db);
  SingleRowConfig<LocationConfig>::log_applied_changes(db);  // nothing staged: no line
  // A stored secret that reads "None" is a secret like any other.
  put(RadiusConfig{.secret = "None", .applied_status = 1});
  put(RadiusConfig{.secret = "x", .applied_status = 0});
  SingleRowConfig<RadiusConfig>::log_applied_changes(db);

  // The entries stand in the order of the calls above. A single-row table logs one heading line
  // and then a line for each changed field.
  EXPECT_EQ(root.switch_log_entries(),
            (std::vector<std::string>{
                "APPLY SYSLOGCONFIGS",
                "APPLY BUFFER_SIZE buffer_size: 128 => 256",
                "APPLY SSHCONFIGS",
                "APPLY ALLOW_PASSWORDS allow_passwords: <redacted 1 chars> => <redacted 1 chars>",
                "APPLY KEYS keys:  => k",
                "APPLY CREDENTIALSCONFIGS",
                "APPLY PASSWORD password:  => <redacted 6 chars>",
                "APPLY ICLI_HASH icli_hash: <redacted 2 chars> => ",
                "APPLY RADIUSCONFIGS",
                "APPLY SECRET secret: <redacted 4 chars> => <redacted 1 chars>",
            }));
}

TEST(ConfigTraits, RedactionAndSectionNames) {
  struct Case {
    const char* field;
    const char* value;
    const char* shown;
  };
  // The name decides, not the value. "key" is matched as a whole, so keys and lag_key stay
  // readable, and the match is case-sensitive, so Community does too. An empty value is never
  // marked, since there is nothing to hide.
  for (const Case& c :
       {Case{"community", "harbor", "<redacted 6 chars>"},
        Case{"secret", "s", "<redacted 1 chars>"}, Case{"key", "None", "<redacted 4 chars>"},
        Case{"hashed_password", "", ""}, Case{"icli_hash", "abc", "<redacted 3 chars>"},
        Case{"keys", "abc", "abc"}, Case{"lag_key", "7", "7"}, Case{"Community", "x", "x"}}) {
    EXPECT_EQ(config_traits::redact_value(c.field, c.value), c.shown) << c.field;
  }
  // Every occurrence of "configs" is removed in one pass, not just one at the end. In the last
  // case taking out the middle leaves "con" + "figs", which joins to "configs" and is not scanned
  // again. A name without it, such as sshkeyss, comes back unchanged.
  EXPECT_EQ(config_traits::strip_configs("qosruleconfigs"), "qosrule");
  EXPECT_EQ(config_traits::strip_configs("sshkeyss"), "sshkeyss");
  EXPECT_EQ(config_traits::strip_configs("configsconfigs"), "");
  EXPECT_EQ(config_traits::strip_configs("conconfigsfigs"), "configs");
}

// The name is derived from the key, so two rows of one key differ only in enable, marked_delete
// and state. The diffs below rely on this to show a single changed field.
PortConfig port_row(int32_t key, int32_t state, bool enable, int32_t marked_delete = 0) {
  return PortConfig{.conf_mark_no = key,
                    .name = "p" + std::to_string(key),
                    .enable = enable,
                    .applied_status = state,
                    .marked_delete = marked_delete};
}

using Ports = MultiRowConfig<PortConfig>;

TEST_F(TablesTest, MultiRowReadsAndKeyLists) {
  EXPECT_FALSE(Ports::load_staged_or_applied(true, 1));
  // With no applied row the result itself tests false; it is not an empty list.
  EXPECT_FALSE(Ports::list_applied(db));
  EXPECT_TRUE(Ports::mark_nos(db).empty());
  EXPECT_FALSE(Ports::has_staged_changes(db));

  put(port_row(1, 1, true));
  put(port_row(2, 1, true));
  put(port_row(2, 1, false));  // two applied rows of one key
  put(port_row(3, 1, true));
  put(port_row(3, 0, false));
  put(port_row(1, 0, false));
  put(port_row(3, 0, true, 1));
  // The newest applied row of key 2 is the second one, with enable off. This look-up takes no
  // connection, yet it has to see what was written through db.
  EXPECT_FALSE(Ports::load_staged_or_applied(false, 2)->enable);
  EXPECT_EQ(Ports::list_applied(db)->size(), 4u);
  // Applied keys are listed once per row, so key 2 appears twice. Staged keys are listed once
  // although key 3 has two staged rows, and they come sorted although key 3 was staged first.
  // mark_nos joins both states without duplicates.
  EXPECT_EQ(Ports::applied_mark_nos(db), (std::vector<int32_t>{1, 2, 2, 3}));
  EXPECT_EQ(Ports::staged_mark_nos(db), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(Ports::mark_nos(db), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(Ports::load_staged_or_applied(true, 3)->marked_delete, 1);
  EXPECT_TRUE(Ports::has_staged_changes(db));
}

TEST_F(TablesTest, MultiRowCommitCarriesOutDeleteMarkers) {
  put(port_row(1, 1, true));
  put(port_row(1, 0, false));
  put(port_row(1, 0, true));
  const int64_t third = put(port_row(1, 0, false));  // changed three times
  put(port_row(2, 1, true));
  put(port_row(2, 0, true, 1));  // deleted
  put(port_row(3, 0, true));
  put(port_row(3, 0, true, 1));  // new and deleted again
  put(port_row(4, 1, true));
  put(port_row(4, 0, true, 1));
  const int64_t recreated = put(port_row(4, 0, false));  // deleted, then created again
  put(port_row(5, 1, true));                             // untouched

  // For each key the newest staged row decides. Key 1 keeps id 4, keys 2 and 3 end in a delete
  // marker and vanish with all their rows, and key 4 keeps id 11, because the row after the marker
  // overrides it. Key 5 has nothing staged and keeps id 12.
  ASSERT_TRUE(Ports::commit_staged(db));
  auto rows = all_rows<PortConfig>();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].id, third);
  EXPECT_FALSE(rows[0].enable);
  EXPECT_EQ(rows[1].id, recreated);
  EXPECT_EQ(rows[2].conf_mark_no, 5);
  for (const auto& r : rows) EXPECT_EQ(r.applied_status, 1);

  put(port_row(5, 0, false));
  ASSERT_TRUE(Ports::discard_staged(db));
  EXPECT_FALSE(Ports::has_staged_changes(db));
  EXPECT_EQ(all_rows<PortConfig>().size(), 3u);
}

TEST_F(TablesTest, MultiRowDiffAndApplyLog) {
  put(port_row(3, 1, true));
  put(port_row(3, 0, false));
  // The heading is the table name without "configs", followed by the key. marked_delete is
  // compared like any other field, so it appears only when it differs, as for the deleted VLAN
  // below.
  EXPECT_EQ(Ports::diff_rows(db), (ChangeRows{{"port 3"}, {"enable", "1", "0"}}));

  put(VlanConfig{.applied_status = 1, .conf_mark_no = 10, .enable = true});
  put(VlanConfig{.applied_status = 0, .marked_delete = 1, .conf_mark_no = 10, .enable = true});
  EXPECT_EQ(MultiRowConfig<VlanConfig>::diff_rows(db),
            (ChangeRows{{"vlan 10"}, {"marked_delete", "0", "1"}}));

  // Without an applied row a multi-row diff shows "None" as the old text, where a single-row diff
  // shows an empty one. That placeholder is not redacted, while the new key is, by its length of
  // 16. The default marked_delete is listed too, as 0 differs from "None".
  put(SSHKeys{.key = "ssh-ed25519 AAAA", .applied_status = 0, .conf_mark_no = 2});
  EXPECT_EQ(
      MultiRowConfig<SSHKeys>::diff_rows(db),
      (ChangeRows{
          {"sshkeyss 2"}, {"key", "None", "<redacted 16 chars>"}, {"marked_delete", "None", "0"}}));

  Ports::log_applied_changes(db);
  MultiRowConfig<VlanConfig>::log_applied_changes(db);
  MultiRowConfig<SSHKeys>::log_applied_changes(db);
  MultiRowConfig<QosRuleConfig>::log_applied_changes(db);  // no staged key: nothing
  // Multi-row entries have no heading line. Table and key are repeated on each line instead, so a
  // line can be read alone.
  EXPECT_EQ(root.switch_log_entries(), (std::vector<std::string>{
                                           "APPLY PORT 3 enable: 1 => 0",
                                           "APPLY VLAN 10 marked_delete: 0 => 1",
                                           "APPLY SSHKEYSS 2 key: None => <redacted 16 chars>",
                                           "APPLY SSHKEYSS 2 marked_delete: None => 0",
                                       }));
}

// The whole table's change list comes from one read: keys in order, whatever order the
// rows came in, each compared by its newest staged and newest applied row.
TEST_F(TablesTest, MultiRowDiffTakesEachKeysNewestRows) {
  put(port_row(3, 1, true));
  put(port_row(2, 1, true));
  put(port_row(2, 1, false));  // the newest applied row of key 2
  put(port_row(3, 0, false));
  put(port_row(2, 0, false));
  put(port_row(2, 0, true));  // the newest staged row of key 2
  put(port_row(1, 1, true));
  put(port_row(4, 1, true));  // nothing staged: not listed
  put(port_row(1, 0, false));
  // Key 2 tells newest from oldest: its newest rows give 0 to 1, whereas its first applied and
  // first staged row would give 1 to 0.
  EXPECT_EQ(Ports::diff_rows(db), (ChangeRows{{"port 1"},
                                              {"enable", "1", "0"},
                                              {"port 2"},
                                              {"enable", "0", "1"},
                                              {"port 3"},
                                              {"enable", "1", "0"}}));
}

// Under StagingReads each key's newest row comes from one read of the table and follows
// the rows the gate stages meanwhile: it answers as the look-ups by key do.
TEST_F(TablesTest, StagingReadsAnswerAsTheLookUpsByKey) {
  put(port_row(1, 0, false));
  put(port_row(1, 1, true));  // applied after staged: the staged row still wins
  put(port_row(2, 1, true));
  put(port_row(2, 1, false));    // the newest applied row
  put(port_row(3, 0, true, 1));  // a staged deletion only
  put(port_row(4, 2, true));     // neither state
  // The look-up has two layers, an error and an absent row, and both come out as nullopt here, but
  // an error also fails the test. Staged rows are preferred, and the newest applied row is the
  // fallback.
  const auto newest_id = [&](int32_t key) -> std::optional<int32_t> {
    auto row = config_traits::newest_of_key<PortConfig>(db, key);
    EXPECT_TRUE(row) << row.error().to_string();
    return row && *row ? (*row)->id : std::nullopt;
  };
  const std::vector<int32_t> keys = {1, 2, 3, 4, 5};
  std::vector<std::optional<int32_t>> by_key;
  // These answers are taken before the scope opens and serve as the reference inside it. Keys 4
  // and 5 both give nullopt: one has only a row in neither state, the other has no row.
  for (const int32_t key : keys) by_key.push_back(newest_id(key));
  EXPECT_EQ(by_key[0], 1);
  EXPECT_EQ(by_key[1], 4);
  EXPECT_EQ(by_key[3], std::nullopt);

  std::optional<int64_t> restaged;
  {
    // The object is never used by name. Its lifetime alone changes how newest_of_key reads, which
    // is why the same lambda can be compared inside and outside the block.
    const storage::StagingReads reads(db);
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(newest_id(keys[i]), by_key[i]);
    auto id = config_traits::stage_row(db, port_row(2, 1, true));
    ASSERT_TRUE(id) << id.error().to_string();
    restaged = *id;
    // A snapshot that was not updated by stage_row would still answer 4 for key 2.
    EXPECT_EQ(newest_id(2), restaged);
    // A second row of the key staged in the same scope is the newest in turn.
    auto again = config_traits::stage_row(db, port_row(2, 0, true));
    ASSERT_TRUE(again);
    EXPECT_EQ(newest_id(2), *again);
    restaged = *again;
  }
  // After the scope the look-up by key must find the same last row, which shows that the rows were
  // really stored and not only remembered.
  EXPECT_EQ(newest_id(2), restaged);
  EXPECT_EQ(newest_id(1), by_key[0]);
}

// A commit that meets a database locked by another connection fails as a whole and
// leaves the applied row in place.
TEST_F(TablesTest, CommitAgainstALockedDatabaseKeepsTheAppliedRow) {
  put(syslog_row(1, 128));
  put(syslog_row(0, 256));
  put(port_row(1, 1, true));
  put(port_row(1, 0, false));

  storage::ConfigDb holder = storage::open_config_db(false);
  // BEGIN IMMEDIATE takes the write lock at once, without waiting for a first write, so the
  // commits below are sure to meet it.
  ASSERT_EQ(sqlite3_exec(holder.handle(), "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  // The short timeout makes the commits give up after about 50 milliseconds, which keeps the test
  // quick.
  storage::ConfigDb impatient =
      storage::open_config_db(storage::OpenOptions{.busy_timeout = std::chrono::milliseconds(50)});
  auto single = Syslog::commit_staged(impatient);
  auto multi = Ports::commit_staged(impatient);
  ASSERT_FALSE(single);
  ASSERT_FALSE(multi);
  EXPECT_EQ(single.error().primary_code(), SQLITE_BUSY);
  // The lock has to go before the last commit through db, which needs to write. The holder changed
  // nothing, so the rollback only releases it.
  ASSERT_EQ(sqlite3_exec(holder.handle(), "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);

  EXPECT_EQ(Syslog::load_staged_or_applied(db, false)->buffer_size, 128);
  // The staged row survives the failed commit as well, so the same change can be committed again
  // once the lock is gone.
  EXPECT_EQ(Syslog::load_staged_or_applied(db, true)->buffer_size, 256);
  EXPECT_TRUE(Ports::load_staged_or_applied(false, 1)->enable);
  ASSERT_TRUE(Syslog::commit_staged(db));
  EXPECT_EQ(Syslog::load_staged_or_applied(db, false)->buffer_size, 256);
}

}  // namespace
}  // namespace quarvel
