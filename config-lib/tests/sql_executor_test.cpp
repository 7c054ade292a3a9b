/*
 * Runs the builders against a real SQLite database under a temporary root and checks stored rows,
 * counts and errors. The fixture gives each test a freshly migrated database and a second, raw
 * connection to the same path, used to look at what was really committed, to drop a table or to
 * hold a lock. Two kinds of failure are kept apart: what SQLite or the parameter check refuses
 * comes back as a DbError, while a row that does not fit its record type throws TaskAbort.
 */
#include <gtest/gtest.h>

#include "areas/table_list.hpp"
#include "db/config_db.hpp"
#include "sql/executor.hpp"
#include "sql/transaction.hpp"
#include "store_test_support.hpp"
#include "temp_root.hpp"

namespace quarvel::sql {
namespace {

using namespace std::chrono_literals;
using testing::LogCapture;
using testing::RawDb;

// The capture lives only for this call and is set to err, so the lines that a migration writes at
// lower levels do not clutter the test output. The timeout can be shortened for tests that run
// into a lock.
storage::ConfigDb open_migrated(std::chrono::milliseconds busy = storage::kBusyTimeout) {
  LogCapture quiet(platform::diag(), spdlog::level::err);
  return storage::open_config_db(storage::OpenOptions{.migrate = true, .busy_timeout = busy});
}

// A record whose every field holds a value that tells the columns apart.
template <class R>
R sample(int seed) {
  // The id stays unset: it is optional, and none of the branches below handles that type.
  R r{};
  int k = 0;
  for_each_field<R>([&](const auto& field) {
    auto& m = r.*(field.member);
    using M = std::decay_t<decltype(m)>;
    if constexpr (std::is_same_v<M, int32_t>) {
      // Seeds 1 and 2 start at 50 and 150, and k adds one for each field, so swapped columns or
      // mixed-up rows show.
      m = seed * 100 + k - 50;
    } else if constexpr (std::is_same_v<M, int64_t>) {
      // Always above the 32-bit range, so a value cut short on its way to or from the table would
      // not compare equal.
      m = int64_t{5000000000} * seed + k;
    } else if constexpr (std::is_same_v<M, bool>) {
      // Alternates from field to field and flips between the two seeds.
      m = (k + seed) % 2 == 0;
    } else if constexpr (std::is_same_v<M, std::string>) {
      // The two bytes at the end form one UTF-8 character outside ASCII, so texts must survive by
      // byte length and encoding.
      m = std::string(field.name) + "-" + std::to_string(seed) + "-\xc3\xbc";
    }
    ++k;
  });
  return r;
}

// The order of the members matters: the root must exist before the database is opened, and the
// database before raw connects to its path. They are destroyed in reverse, so both connections
// close before the root goes.
class SqlExecutorTest : public ::testing::Test {
 protected:
  testing::TempRoot root;
  storage::ConfigDb db = open_migrated();
  RawDb raw{storage::config_db_path()};

  // A select text of our own, read as records of R.
  template <class R>
  std::expected<std::vector<R>, DbError> read(std::string text, std::vector<SqlValue> values = {}) {
    // Skips the builders, so a test can give fetch a row of any shape and any number of values.
    return fetch<R>(db, SelectQuery{.sql = std::move(text), .params = std::move(values)});
  }
};

TEST_F(SqlExecutorTest, EveryRecordTypeRoundTripsThroughItsTable) {
  for_each_record_type([&]<class R>() {
    R first = sample<R>(1);
    R second = sample<R>(2);
    // Each table starts empty, so its first two ids are 1 and 2. A failed assertion returns only
    // from the lambda; the remaining record types are still tried.
    ASSERT_EQ(insert(db, first), 1) << R::kTable;
    ASSERT_EQ(insert(db, second), 2) << R::kTable;
    // Set only after both inserts, so that SQLite chooses the ids and the records can still be
    // compared whole.
    first.id = 1;
    second.id = 2;
    auto rows = fetch<R>(db, select<R>());
    ASSERT_TRUE(rows) << rows.error().to_string();
    EXPECT_EQ(*rows, (std::vector<R>{first, second})) << R::kTable;
  });
}

TEST_F(SqlExecutorTest, NewestRowOfAState) {
  // The rows get ids 1 to 5 in this order, which makes 4 the newest row with status 1 and 5 the
  // newest with status 0.
  for (int status : {1, 0, 1, 1, 0}) {
    ASSERT_TRUE(
        insert(db, LocationConfig{.name = std::to_string(status), .applied_status = status}));
  }
  auto newest = [&](int32_t status) {
    return fetch<LocationConfig>(db,
                                 select<LocationConfig>()
                                     .filter(eq(column(&LocationConfig::applied_status), status))
                                     .order_by(desc(column(&LocationConfig::id)))
                                     .limit(1));
  };
  auto applied = newest(1);
  ASSERT_TRUE(applied);
  ASSERT_EQ(applied->size(), 1u);
  EXPECT_EQ(applied->front().id, 4);
  EXPECT_EQ(newest(0)->front().id, 5);
  // Finding no row is a success with an empty list, not an error.
  EXPECT_TRUE(newest(7)->empty());
  EXPECT_EQ(count<PortConfig>().fetch_count(db), 0);
  EXPECT_EQ(count<LocationConfig>().fetch_count(db), 5);
}

// Nothing is converted to fit: a fraction, a digit in quotes, NULL, a blob or invalid UTF-8 in a
// field ends the task, and so does an integer one past either 32-bit limit. Surplus columns at the
// end are ignored, but a missing one is fatal.
TEST_F(SqlExecutorTest, RowsAreReadByTheStrictRules) {
  // LocationConfig: id, name, latitude, longitude, applied_status.
  const struct {
    std::string row;
    bool ok;
  } location[] = {
      {"SELECT 7, 'n', '', 'x', -1", true},
      {"SELECT 7, 'n', 'a', 'b', 2147483647, 'ignored'", true},
      {"SELECT 7, 'n', 'a', 'b', 2147483648", false},
      {"SELECT 7, 'n', 'a', 'b', -2147483649", false},
      {"SELECT 7, 'n', 'a', 'b', 1.5", false},
      {"SELECT 7, 'n', 'a', 'b', '1'", false},
      {"SELECT 7, 'n', 'a', 'b', NULL", false},
      {"SELECT 7, 'n', 'a', 'b'", false},
      {"SELECT 7, NULL, 'a', 'b', 1", false},
      {"SELECT 7, 5, 'a', 'b', 1", false},
      {"SELECT 7, X'41', 'a', 'b', 1", false},
      {"SELECT 7, CAST(X'C328' AS TEXT), 'a', 'b', 1", false},
  };
  for (const auto& c : location) {
    if (c.ok) {
      auto rows = read<LocationConfig>(c.row);
      ASSERT_TRUE(rows) << c.row;
      EXPECT_EQ(rows->size(), 1u);
    } else {
      // The failure is an exception and not a DbError, because the query itself succeeded and only
      // the row does not fit the record.
      EXPECT_THROW((void)read<LocationConfig>(c.row), TaskAbort) << c.row;
    }
  }
  EXPECT_EQ(read<LocationConfig>("SELECT 7, 'n', '', 'x', -1")->front(),
            (LocationConfig{
                .id = 7, .name = "n", .latitude = "", .longitude = "x", .applied_status = -1}));

  // The id alone is read tolerantly.
  for (const char* id : {"2147483648", "NULL", "'7'", "1.0"}) {
    auto rows = read<LocationConfig>(std::string("SELECT ") + id + ", 'n', 'a', 'b', 1");
    ASSERT_TRUE(rows);
    // An id beyond 32 bits, NULL, a text or a fraction leaves the id empty while the rest of the
    // row is still read.
    EXPECT_FALSE(rows->front().id.has_value()) << id;
  }

  // A short row fails at its first missing column.
  EXPECT_THROW((void)read<IgmpSnoopingConfig>("SELECT 1, 1"), TaskAbort);

  // ipv6configs: column 0 is applied_status, column 1 the id.
  const std::string v6_rest = ", 1, 'm', 'a', 'n', 'g', 'p', 's'";
  // The tolerance belongs to the id and not to the first column: NULL fails here at
  // applied_status, yet is accepted one place further on.
  EXPECT_THROW((void)read<IPv6Config>("SELECT NULL, 3" + v6_rest), TaskAbort);
  auto v6 = read<IPv6Config>("SELECT 1, NULL" + v6_rest);
  ASSERT_TRUE(v6);
  EXPECT_FALSE(v6->front().id);
  EXPECT_EQ(v6->front().applied_status, 1);

  // Booleans: any non-zero integer is true; int64 columns take any integer.
  auto sw = read<SwitchConfig>(
      "SELECT 1, 'n', 'h', 2, 0, 0, 0, 0, 0, 0 UNION ALL SELECT 2, 'n', 'h', -1, 0, 0, 0, 0, 0, 1");
  ASSERT_TRUE(sw);
  ASSERT_EQ(sw->size(), 2u);
  // Stored as 2 here and as -1 in the second row; both read as true.
  EXPECT_TRUE((*sw)[0].loop_protection);
  EXPECT_FALSE((*sw)[0].pause_frame);
  EXPECT_TRUE((*sw)[1].loop_protection);

  // A bad third row discards the rows read before it.
  EXPECT_THROW((void)read<LocationConfig>("SELECT 1, 'a', 'b', 'c', 0 UNION ALL "
                                          "SELECT 2, 'a', 'b', 'c', 0 UNION ALL "
                                          "SELECT 3, 'a', 'b', 'c', 1.5"),
               TaskAbort);
}

// Reading starts at column 2, so the text and the number in front are skipped and 9 becomes the
// id. This allows a record to be read from the later columns of a wider row.
TEST_F(SqlExecutorTest, RowsFromAStartIndex) {
  auto stmt = prepare(db.handle(), "SELECT 'skip', 0, 9, 'n', 'a', 'b', 1");
  ASSERT_TRUE(stmt);
  auto rows = from_rows<LocationConfig>(stmt->get(), 2);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0],
            (LocationConfig{
                .id = 9, .name = "n", .latitude = "a", .longitude = "b", .applied_status = 1}));
}

// Counting stops at the first surplus value, so four values for two placeholders are reported as
// "Got 3", the same as three values.
TEST_F(SqlExecutorTest, PlaceholderCountMustMatch) {
  const std::string two = "SELECT * FROM locationconfigs WHERE id = ? AND applied_status = ?";
  const std::string none = "SELECT * FROM locationconfigs";
  const std::string one = "SELECT * FROM locationconfigs WHERE id = ?";
  const struct {
    std::string sql;
    std::vector<SqlValue> values;
    int given, needed;
  } cases[] = {
      {two, {1}, 1, 2},  {two, {1, 1, 1}, 3, 2}, {two, {1, 1, 1, 1}, 3, 2},
      {none, {1}, 1, 0}, {one, {}, 0, 1},
  };
  // Gives the statements a row they could touch; the count at the end shows that the refused
  // DELETE left it in place.
  ASSERT_TRUE(insert(db, LocationConfig{.applied_status = 1}));
  for (const auto& c : cases) {
    auto rows = read<LocationConfig>(c.sql, c.values);
    ASSERT_FALSE(rows) << c.sql;
    EXPECT_EQ(rows.error().kind, DbError::Kind::WrongParameterCount);
    EXPECT_EQ(rows.error().to_string(), "Wrong number of parameters passed to query. Got " +
                                            std::to_string(c.given) + ", needed " +
                                            std::to_string(c.needed));
  }
  // Statements that return no rows go through the same check.
  auto run = db.run_statement("DELETE FROM locationconfigs WHERE id = ?", {});
  ASSERT_FALSE(run);
  EXPECT_EQ(run.error().kind, DbError::Kind::WrongParameterCount);
  EXPECT_EQ(raw.value("SELECT COUNT(*) FROM locationconfigs"), "1");
}

TEST_F(SqlExecutorTest, DatabaseErrorsCarrySqlitesCodeAndMessage) {
  auto missing = read<LocationConfig>("SELECT * FROM nosuchtable");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, DbError::Kind::Sqlite);
  EXPECT_EQ(missing.error().primary_code(), SQLITE_ERROR);
  EXPECT_EQ(missing.error().to_string(), "no such table: nosuchtable");

  // Two WHERE clauses are refused at prepare.
  auto twice = fetch<NtpConfig>(db, select<NtpConfig>()
                                        .filter(eq(column(&NtpConfig::applied_status), 0))
                                        .filter(eq(column(&NtpConfig::applied_status), 1)));
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().kind, DbError::Kind::Sqlite);

  // Without a message from a connection, the text is made from the code number and SQLite's
  // general description of it.
  EXPECT_EQ(DbError::sqlite(SQLITE_TOOBIG, std::nullopt).to_string(),
            "Error code 18: string or blob too big");

  // run_statement is meant for statements without results, so a SELECT that yields a row is an
  // error here.
  auto rows = db.run_statement("SELECT 1", {});
  ASSERT_FALSE(rows);
  EXPECT_EQ(rows.error().to_string(), "Execute returned results - did you mean to call query?");
}

// Statements are kept per text; one whose table went away (here on another connection)
// fails with the very error a fresh prepare gives, and works again once the table is back.
TEST_F(SqlExecutorTest, KeptStatementsFailAsAFreshPrepareWould) {
  // These four calls run each text once on db, so that its statements are already kept when the
  // table disappears.
  ASSERT_TRUE(insert(db, NtpConfig{.host = "a"}));
  ASSERT_EQ(fetch<NtpConfig>(db, select<NtpConfig>())->size(), 1u);
  ASSERT_EQ(count<NtpConfig>().fetch_count(db), 1);
  ASSERT_TRUE(db.run_statement("UPDATE ntpconfigs SET host = ?", {SqlValue("b")}));

  // Dropped through the other connection, so db learns of the change only when it next uses one of
  // its kept statements.
  raw.exec("DROP TABLE ntpconfigs");
  // This connection has kept nothing yet, so its error is the reference for the four checks below.
  // Opening it does not bring the table back, as the message shows.
  storage::ConfigDb fresh = storage::open_config_db(false);
  const auto expected = fetch<NtpConfig>(fresh, select<NtpConfig>());
  ASSERT_FALSE(expected);
  ASSERT_EQ(expected.error().to_string(), "no such table: ntpconfigs");
  // Kind, code and message must all match; a stale statement reporting some other code would fail
  // here even if its text looked right.
  const auto same = [&](const DbError& e) {
    return std::tie(e.kind, e.code, e.message) ==
           std::tie(expected.error().kind, expected.error().code, expected.error().message);
  };

  auto rows = fetch<NtpConfig>(db, select<NtpConfig>());
  ASSERT_FALSE(rows);
  EXPECT_TRUE(same(rows.error())) << rows.error().code << " " << rows.error().to_string();
  auto counted = count<NtpConfig>().fetch_count(db);
  ASSERT_FALSE(counted);
  EXPECT_TRUE(same(counted.error())) << counted.error().to_string();
  auto updated = db.run_statement("UPDATE ntpconfigs SET host = ?", {SqlValue("c")});
  ASSERT_FALSE(updated);
  EXPECT_TRUE(same(updated.error())) << updated.error().to_string();
  auto inserted = insert(db, NtpConfig{.host = "d"});
  ASSERT_FALSE(inserted);
  EXPECT_TRUE(same(inserted.error())) << inserted.error().to_string();

  // Made again by a migration, the table is read through the same texts.
  (void)open_migrated();
  // Still the same db as before the drop, so the texts it kept must work again without reopening
  // it.
  ASSERT_TRUE(insert(db, NtpConfig{.host = "e"}));
  const auto again = fetch<NtpConfig>(db, select<NtpConfig>());
  ASSERT_TRUE(again);
  // Only the new row exists, since the earlier one went away with the dropped table.
  ASSERT_EQ(again->size(), 1u);
  EXPECT_EQ(again->front().host, "e");
  EXPECT_EQ(count<NtpConfig>().fetch_count(db), 1);
}

TEST_F(SqlExecutorTest, InsertsUpdatesAndDeletes) {
  // Ids keep growing, also past a deleted newest row.
  EXPECT_EQ(insert(db, NtpConfig{.host = "a"}), 1);
  EXPECT_EQ(insert(db, NtpConfig{.host = "a"}), 2);
  EXPECT_EQ(insert(db, NtpConfig{.host = "a"}), 3);
  EXPECT_EQ(delete_query<NtpConfig>().filter(eq(column(&NtpConfig::id), 3)).execute(db), 1);
  // Id 3 was deleted but is not given out again. That is the effect of AUTOINCREMENT; without it
  // SQLite would reuse the number after the highest id left.
  EXPECT_EQ(insert(db, NtpConfig{}), 4);

  // A record that carries an id keeps it; a taken id is a primary-key failure.
  auto taken = insert(db, NtpConfig{.id = 2, .host = "dup"});
  ASSERT_FALSE(taken);
  // Compares the extended code, which tells a primary-key clash from other constraint failures;
  // primary_code() would show only the general one.
  EXPECT_EQ(taken.error().code, SQLITE_CONSTRAINT_PRIMARYKEY);
  EXPECT_EQ(insert(db, NtpConfig{.id = 10}), 10);
  EXPECT_EQ(raw.value("SELECT COUNT(*) FROM ntpconfigs WHERE host = 'dup'"), "0");

  // Empty texts are texts, never NULL; wide and negative integers keep their value.
  ASSERT_TRUE(insert(db, PortConfig{.conf_mark_no = -1, .tx_limit = 4294967296}));
  // typeof tells an empty text from NULL, which the value alone might not show.
  EXPECT_EQ(raw.rows("SELECT typeof(name), conf_mark_no, tx_limit FROM portconfigs"),
            (std::vector<std::vector<std::string>>{{"text", "-1", "4294967296"}}));

  // Returns the number of rows matched. Zero, as for id 99, is not an error, so a caller who needs
  // the row to exist has to check the count.
  auto commit = [&](int64_t id) {
    return execute_update(db, update<NtpConfig>()
                                  .set(column(&NtpConfig::applied_status), 1)
                                  .filter(eq(column(&NtpConfig::id), id)));
  };
  EXPECT_EQ(commit(4), 1);
  EXPECT_EQ(commit(4), 1);  // an unchanged value still counts the row
  EXPECT_EQ(commit(99), 0);
  EXPECT_EQ(raw.value("SELECT applied_status FROM ntpconfigs WHERE id = 4"), "1");

  // Ids 1, 2, 4 and 10 are left at this point, so sparing 4 deletes three rows.
  EXPECT_EQ(delete_query<NtpConfig>().filter(ne(column(&NtpConfig::id), 4)).execute(db), 3);
  EXPECT_EQ(delete_query<NtpConfig>().filter(eq(column(&NtpConfig::id), 4)).execute(db), 1);
  EXPECT_EQ(delete_query<NtpConfig>().filter(eq(column(&NtpConfig::id), 4)).execute(db), 0);
  ASSERT_TRUE(insert(db, NtpConfig{}));
  ASSERT_TRUE(insert(db, NtpConfig{}));
  // Without a filter the delete empties the table, here the two rows just inserted.
  EXPECT_EQ(delete_query<NtpConfig>().execute(db), 2);
}

// The logged text holds question marks where the values go, so the password cannot appear in it.
// The SELECT on a missing table is logged as well, although it fails.
TEST_F(SqlExecutorTest, DebugLineShowsTheTextNeverTheValues) {
  {
    LogCapture log(platform::diag("query"));
    ASSERT_TRUE(insert(db, CredentialsConfig{.password = "s3cret"}));
    (void)read<CredentialsConfig>("SELECT * FROM nosuch");
    (void)execute_update(db, update<CredentialsConfig>()
                                 .set(column(&CredentialsConfig::applied_status), 1)
                                 .filter(eq(column(&CredentialsConfig::id), 1)));
    (void)delete_query<CredentialsConfig>()
        .filter(eq(column(&CredentialsConfig::applied_status), 0))
        .execute(db);
    (void)count<PortConfig>().fetch_count(db);
    EXPECT_EQ(
        log.lines(),
        (std::vector<std::string>{
            "debug|Executing query: INSERT INTO credentialsconfigs (name, password, "
            "hashed_password, icli_hash, console_login, applied_status) VALUES (?, ?, ?, ?, ?, ?)",
            "debug|Executing query: SELECT * FROM nosuch",
            "debug|Executing query: UPDATE credentialsconfigs SET applied_status=? WHERE "
            "credentialsconfigs.id = ?",
            "debug|Executing query: DELETE FROM credentialsconfigs WHERE "
            "credentialsconfigs.applied_status = ?",
            "debug|Executing query: SELECT COUNT(*) FROM portconfigs"}));
  }
  // The first capture has ended with its block, so this one alone watches the logger. At info
  // level the debug line must vanish.
  LogCapture quiet(platform::diag("query"), spdlog::level::info);
  ASSERT_TRUE(insert(db, CredentialsConfig{}));
  EXPECT_TRUE(quiet.lines().empty());
}

TEST_F(SqlExecutorTest, AWriteLockHeldElsewhereFailsAfterTheBusyTimeout) {
  // Opened and migrated before the lock is taken. The 50 ms keep the test from waiting the full
  // default timeout at each blocked call.
  auto short_wait = open_migrated(50ms);
  // IMMEDIATE takes the write lock at once, without needing a write first.
  raw.exec("BEGIN IMMEDIATE");
  auto blocked = insert(short_wait, NtpConfig{});
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.error().primary_code(), SQLITE_BUSY);
  EXPECT_EQ(blocked.error().to_string(), "database is locked");
  // Begin itself already fails, so a transaction asks for the write lock at its start and not at
  // its first write.
  auto tx = Transaction::begin(short_wait);
  ASSERT_FALSE(tx);
  EXPECT_EQ(tx.error().primary_code(), SQLITE_BUSY);
  raw.exec("COMMIT");
  EXPECT_EQ(raw.value("SELECT COUNT(*) FROM ntpconfigs"), "0");
  // The same connection works again as soon as the lock is released; the earlier failures leave
  // nothing behind on it.
  EXPECT_TRUE(insert(short_wait, NtpConfig{}));
}

TEST_F(SqlExecutorTest, TransactionsNestAsSavepoints) {
  // Reads through the raw connection, which sees only what db has committed.
  auto hosts = [&] { return raw.column("SELECT host FROM ntpconfigs ORDER BY id"); };
  {
    auto outer = Transaction::begin(db);
    ASSERT_TRUE(outer);
    ASSERT_TRUE(insert(db, NtpConfig{.host = "outer"}));
    {
      // Ends without a commit, so only the work done since it began is undone; the outer
      // transaction and its row stay.
      auto inner = Transaction::begin(db);
      ASSERT_TRUE(inner);
      ASSERT_TRUE(insert(db, NtpConfig{.host = "dropped"}));
    }
    // in_transaction commits when the function returns a value, but inside another transaction the
    // row still waits for the outer commit.
    auto kept = in_transaction(db, [&] { return insert(db, NtpConfig{.host = "inner"}); });
    ASSERT_TRUE(kept);
    auto failed = in_transaction(db, [&]() -> std::expected<int64_t, DbError> {
      (void)insert(db, NtpConfig{.host = "failed"});
      // Id 1 already belongs to the "outer" row, so this insert fails. The returned error rolls
      // back the "failed" row as well, although its own insert succeeded.
      return insert(db, NtpConfig{.id = 1});
    });
    ASSERT_FALSE(failed);
    EXPECT_TRUE(hosts().empty());  // nothing is visible outside before the commit
    ASSERT_TRUE(outer->commit());
  }
  EXPECT_EQ(hosts(), (std::vector<std::string>{"outer", "inner"}));

  // An exception also rolls the work back and then travels on to the caller, so TaskAbort is not
  // swallowed.
  EXPECT_THROW(in_transaction(db,
                              [&]() -> std::expected<int64_t, DbError> {
                                (void)insert(db, NtpConfig{.host = "thrown"});
                                throw TaskAbort("stop");
                              }),
               TaskAbort);
  {
    // An outermost transaction that is never committed is undone at the end of its block, just
    // like a nested one.
    auto dropped = Transaction::begin(db);
    ASSERT_TRUE(insert(db, NtpConfig{.host = "rolled back"}));
  }
  EXPECT_EQ(hosts(), (std::vector<std::string>{"outer", "inner"}));
}

}  // namespace
}  // namespace quarvel::sql
