// A child process is killed in the middle of a row change of the set-up or of the
// commits; the next start and the checks below must find a whole configuration.

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "areas/credentials.hpp"
#include "areas/table_list.hpp"
#include "boot_fixture.hpp"
#include "db/config_db.hpp"
#include "fake_switch/fake_switch.hpp"
#include "sql/executor.hpp"
#include "store/apply.hpp"
#include "store/boot.hpp"
#include "switch_access/icli_access.hpp"
#include "tables/config_traits.hpp"
#include "tables/records.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

// In the child: the row changes made so far, and the one to die in (0: none).
long changes = 0;
long kill_at = 0;

void count_change(void*, int, const char*, const char*, sqlite3_int64) {
  if (++changes == kill_at) ::raise(SIGKILL);
}

int hook_connection(sqlite3* db, char**, const sqlite3_api_routines*) {
  sqlite3_update_hook(db, &count_change, nullptr);
  return SQLITE_OK;
}

struct ChildEnd {
  bool killed = false;
  long changes = -1;  // made by a child that ended by itself
};

// Runs `body` in a child process that dies by SIGKILL during its `die_at`-th row change.
template <class F>
ChildEnd run_child(long die_at, F&& body) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    kill_at = die_at;
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&hook_connection));
    int status = 0;
    try {
      body();
    } catch (...) {
      status = 2;
    }
    const long made = changes;
    if (::write(fds[1], &made, sizeof made) != sizeof made) status = 3;
    ::_exit(status);
  }
  ::close(fds[1]);
  ChildEnd end;
  long made = -1;
  if (::read(fds[0], &made, sizeof made) == sizeof made) end.changes = made;
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  end.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  if (!end.killed && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) end.changes = -1;
  return end;
}

template <class R>
std::vector<R> all_rows(storage::ConfigDb& db) {
  return sql::fetch<R>(db, sql::select<R>()).value_or(std::vector<R>{});
}

// Every list entry has at most one applied row; every one-record table exactly one.
void expect_one_applied_row_per_entry(storage::ConfigDb& db) {
  for_each_record_type([&]<class R>() {
    std::map<int32_t, int> applied;
    for (const R& row : all_rows<R>(db)) {
      if (row.applied_status != 1) continue;
      if constexpr (ListRecord<R>) {
        ++applied[row.conf_mark_no];
      } else {
        ++applied[0];
      }
    }
    for (const auto& [key, count] : applied) EXPECT_EQ(count, 1) << R::kTable << " " << key;
    if constexpr (!ListRecord<R>) {
      EXPECT_EQ(applied[0], 1) << R::kTable;
    }
  });
}

void remove_database(const testing::TempRoot& root) {
  for (const char* name : {"/switch/config.db", "/switch/config.db-wal", "/switch/config.db-shm"}) {
    if (root.exists(name)) root.remove(name);
  }
}

void set_up_quietly() {
  // The child's output would mix with the test's.
  std::fflush(stdout);
  (void)std::freopen("/dev/null", "w", stdout);
  if (!storage::setup_config_db()) throw std::runtime_error("set-up failed");
}

TEST(StoreCrash, ASetUpKilledAtAnyRowChangeIsCompletedByTheNextStart) {
  testing::TempRoot root;
  root.write_file("/tmp/switch_model", "ZP8-14-600-AC");
  // The tables without rows, so that the children need not create them each time.
  { auto created = storage::open_config_db(true); }
  const std::string empty_tables = root.read_file("/switch/config.db");
  const ChildEnd whole = run_child(0, set_up_quietly);
  ASSERT_FALSE(whole.killed);
  ASSERT_GT(whole.changes, 50);
  const long total = whole.changes;

  // The last changes commit the last tables; the others are drawn at random.
  std::mt19937 random(14);
  const long points[] = {total, total - 1, std::uniform_int_distribution<long>(1, total)(random)};
  for (const long point : points) {
    SCOPED_TRACE("killed in row change " + std::to_string(point) + " of " + std::to_string(total));
    remove_database(root);
    root.write_file("/switch/config.db", empty_tables);
    ASSERT_TRUE(run_child(point, set_up_quietly).killed);

    auto db = storage::setup_config_db();
    ASSERT_TRUE(db) << db.error();
    expect_one_applied_row_per_entry(*db);
    EXPECT_FALSE(storage::has_pending_changes(*db));
    EXPECT_EQ(MultiRowConfig<PortConfig>::applied_mark_nos(*db).size(), 14u);
    EXPECT_EQ(MultiRowConfig<STPMstiConfig>::applied_mark_nos(*db).size(), 7u);
    EXPECT_EQ(MultiRowConfig<VlanConfig>::applied_mark_nos(*db), std::vector<int32_t>{1});
  }
}

// Stages and commits a syslog size, a port MTU and a password, `rounds` times; every
// value is new (from `first` on).
void stage_and_commit(int first, int rounds) {
  auto db = storage::open_config_db(false);
  const credentials::CommitOptions quick{40, std::chrono::milliseconds(5)};
  for (int n = first; n < first + rounds; ++n) {
    auto syslog = *SingleRowConfig<SyslogConfig>::load_staged_or_applied(db, false);
    syslog.id.reset();
    syslog.applied_status = 0;
    syslog.buffer_size = n;
    (void)sql::insert(db, syslog);
    (void)SingleRowConfig<SyslogConfig>::commit_staged(db);

    const int32_t key = 1 + n % 14;
    auto port = *MultiRowConfig<PortConfig>::load_staged_or_applied(db, false, key);
    port.id.reset();
    port.applied_status = 0;
    port.mtu = n;
    (void)sql::insert(db, port);
    (void)MultiRowConfig<PortConfig>::commit_staged(db);

    auto account = *SingleRowConfig<CredentialsConfig>::load_staged_or_applied(db, false);
    account.id.reset();
    account.applied_status = 0;
    account.password = "p" + std::to_string(n);
    (void)sql::insert(db, account);
    (void)icli_access::run_commands(credentials::apply_icli(db, false));
    (void)credentials::commit_staged(db, quick);
  }
}

TEST(StoreCrash, CommitsKilledAtAnyRowChangeLeaveOneWholeAppliedRowPerEntry) {
  testing::TempRoot root;
  fake_switch::FakeSwitch sw;
  (void)testing::set_up(root, "ZP8-14-600-AC");

  constexpr int kRounds = 3;
  const ChildEnd whole = run_child(0, [] { stage_and_commit(2000, kRounds); });
  ASSERT_FALSE(whole.killed);
  ASSERT_GT(whole.changes, 4 * kRounds);

  std::set<std::string> passwords = {"admin", "p2000", "p2001", "p2002"};
  std::mt19937 random(11);
  for (int run = 1; run <= 3; ++run) {
    const long point = std::uniform_int_distribution<long>(1, whole.changes)(random);
    SCOPED_TRACE("run " + std::to_string(run) + " killed in row change " + std::to_string(point));
    const int first = 2000 + 100 * run;
    for (int n = first; n < first + kRounds; ++n) passwords.insert("p" + std::to_string(n));
    ASSERT_TRUE(run_child(point, [&] { stage_and_commit(first, kRounds); }).killed);

    auto db = storage::open_config_db(false);
    expect_one_applied_row_per_entry(db);
    // The applied account's login digest and switch form belong to one password.
    auto account = SingleRowConfig<CredentialsConfig>::load_staged_or_applied(db, false);
    ASSERT_TRUE(account);
    EXPECT_TRUE(account->password.empty());
    bool matched = false;
    for (const auto& password : passwords) {
      matched = matched || (account->hashed_password == credentials::password_digest(password) &&
                            account->icli_hash == fake_switch::encrypt(password));
    }
    EXPECT_TRUE(matched) << account->hashed_password;
  }
}

}  // namespace
}  // namespace quarvel
