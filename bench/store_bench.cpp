// The store's executors beside the same statements done with bare sqlite3 calls:
// open, newest-row select, insert and a commit cycle.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "db/config_db.hpp"
#include "sql/executor.hpp"
#include "sql/transaction.hpp"
#include "tables/records.hpp"
#include "temp_root.hpp"

namespace {

using namespace quarvel;

// Run by bare_open on each bare connection. WAL mode is stored in the database file, but the other
// four settings belong to one connection and must be repeated at every open. The negative
// cache_size counts KiB, so -8192 allows 8 MiB.
constexpr const char* kPragmas =
    "PRAGMA journal_mode = WAL;PRAGMA synchronous = NORMAL;PRAGMA temp_store = MEMORY;"
    "PRAGMA cache_size = -8192;PRAGMA foreign_keys = ON;";
constexpr int kPorts = 10;
// Rows seeded per port: 20 versions of 10 ports give 200 rows.
constexpr int kVersions = 20;

// One database with every table for the whole run.
struct Fixture {
  testing::TempRoot root;
  Fixture() {
    auto db = storage::open_config_db(true);
    auto tx = sql::Transaction::begin(db);
    // The status alternates with v, so each port gets ten rows of status 0 and ten of status 1.
    // The last pass, v = 19, writes status 1, which makes the row the selects look for the last
    // one inserted for its port.
    for (int v = 0; v < kVersions; ++v) {
      for (int p = 1; p <= kPorts; ++p) {
        (void)sql::insert(db, port(p, v % 2));
      }
    }
    (void)tx->commit();
  }

  static PortConfig port(int number, int status) {
    return PortConfig{.conf_mark_no = number,
                      .name = "Port " + std::to_string(number),
                      .enable = true,
                      .link = "auto",
                      .poe = "48V",
                      .flow_control = "off",
                      .mtu = 1518,
                      .tx_limit = 1000000,
                      .rx_limit = 1000000,
                      .stp_path_cost = "auto",
                      .allowed_vlans = "1-4094",
                      .shutdown_time = "00:00",
                      .startup_time = "00:00",
                      .boot_start_delay = "0",
                      .qos_sched = "strict",
                      .lag_timeout = "fast",
                      .lag_role = "active",
                      .applied_status = status};
  }
};

// Built on the first call and then reused. Every benchmark calls it before its timing loop,
// because a name filter can make any of them the first to run, and the seeding must not be timed.
Fixture& fixture() {
  static Fixture f;
  return f;
}

// Opens the file named by config_db_path. The caller owns the handle and must close it. NOMUTEX
// drops SQLite's own locking of the connection, so one thread at a time may use it.
sqlite3* bare_open() {
  sqlite3* db = nullptr;
  sqlite3_open_v2(
      storage::config_db_path().c_str(), &db,
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, 5000);
  sqlite3_exec(db, kPragmas, nullptr, nullptr, nullptr);
  return db;
}

struct BareDb {
  sqlite3* db = bare_open();
  ~BareDb() { sqlite3_close_v2(db); }
};

// Reads a row into a record with unchecked column calls.
template <class R>
R bare_row(sqlite3_stmt* stmt) {
  R r{};
  // Columns are read by position, so SELECT * must return them in the order in which
  // for_each_field visits the members.
  int i = 0;
  for_each_field<R>([&](const auto& field) {
    auto& m = r.*(field.member);
    using M = std::decay_t<decltype(m)>;
    if constexpr (std::is_same_v<M, std::string>) {
      // The pointer from SQLite is valid only until the statement moves on, so the text is copied
      // at once, with its length taken from the column and not from a terminator.
      m.assign(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)),
               sqlite3_column_bytes(stmt, i));
    } else if constexpr (std::is_same_v<M, bool>) {
      m = sqlite3_column_int64(stmt, i) != 0;
    } else if constexpr (std::is_same_v<M, std::optional<int32_t>>) {
      // The optional comes out with a value even for a NULL column, which reads as 0.
      // BM_CommitCycle_Bare relies on a value being there when it dereferences the id.
      m = static_cast<int32_t>(sqlite3_column_int64(stmt, i));
    } else {
      m = static_cast<M>(sqlite3_column_int64(stmt, i));
    }
    ++i;
  });
  return r;
}

void bare_exec(sqlite3* db, const char* text) { sqlite3_exec(db, text, nullptr, nullptr, nullptr); }

// Runs a statement that returns no rows and takes only integers. The values fill the placeholders
// from left to right, so {1, id} binds 1 to the first ? and id to the second. One step is enough
// to complete an UPDATE or DELETE.
void bare_run(sqlite3* db, const char* text, std::initializer_list<int64_t> values) {
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, text, -1, &stmt, nullptr);
  int i = 1;
  for (int64_t v : values) sqlite3_bind_int64(stmt, i++, v);
  sqlite3_step(stmt);
  sqlite3_reset(stmt);
  sqlite3_finalize(stmt);
}

// ---- open -------------------------------------------------------------------------

void BM_Open_Store(benchmark::State& state) {
  fixture();
  for (auto _ : state) {
    // The connection goes out of scope at the end of the pass, so its teardown is timed with the
    // open, as the bare version times its close.
    auto db = storage::open_config_db(false);
    benchmark::DoNotOptimize(db.handle());
  }
}
BENCHMARK(BM_Open_Store);

void BM_Open_Bare(benchmark::State& state) {
  fixture();
  for (auto _ : state) {
    sqlite3* db = bare_open();
    benchmark::DoNotOptimize(db);
    sqlite3_close_v2(db);
  }
}
BENCHMARK(BM_Open_Bare);

// ---- newest row of one list entry ---------------------------------------------------

void BM_SelectNewest_Store(benchmark::State& state) {
  fixture();
  auto db = storage::open_config_db(false);
  int key = 0;
  for (auto _ : state) {
    // Cycles through 1 to 10: from 0 it gives 1, and from 10 it gives 10 % 10 + 1 = 1 again.
    key = key % kPorts + 1;
    // Ten seeded rows match each key; the descending id and the limit keep the newest. The query
    // is built inside the loop, so its cost is counted too.
    auto rows = sql::fetch<PortConfig>(
        db, sql::select<PortConfig>()
                .filter(sql::eq(sql::column(&PortConfig::applied_status), 1)
                            .and_(sql::eq(sql::column(&PortConfig::conf_mark_no), key)))
                .order_by(sql::desc(sql::column(&PortConfig::id)))
                .limit(1));
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_SelectNewest_Store);

void BM_SelectNewest_Bare(benchmark::State& state) {
  fixture();
  BareDb bare;
  int key = 0;
  for (auto _ : state) {
    key = key % kPorts + 1;
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(bare.db,
                       "SELECT * FROM portconfigs WHERE portconfigs.applied_status = ? AND "
                       "portconfigs.conf_mark_no = ? ORDER BY id DESC LIMIT ?",
                       -1, &stmt, nullptr);
    sqlite3_bind_int64(stmt, 1, 1);
    sqlite3_bind_int64(stmt, 2, key);
    sqlite3_bind_int64(stmt, 3, 1);
    std::vector<PortConfig> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) rows.push_back(bare_row<PortConfig>(stmt));
    sqlite3_reset(stmt);
    sqlite3_finalize(stmt);
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK(BM_SelectNewest_Bare);

// ---- insert (into a table nothing else here reads, so the selects stay comparable) ----

PingWatchdogConfig watchdog() {
  // The columns missing here, notify_on_bounce, link, applied_status and marked_delete, keep the
  // record's defaults but are still written by the bare INSERT.
  return PingWatchdogConfig{.conf_mark_no = 3,
                            .port = 3,
                            .description = "camera",
                            .enable = true,
                            .hostname = "192.168.1.20",
                            .startup_delay = 60,
                            .ping_interval = 10,
                            .failure_threshold = 3,
                            .cut_power_for = 15,
                            .action = "bounce"};
}

void BM_Insert_Store(benchmark::State& state) {
  fixture();
  auto db = storage::open_config_db(false);
  const PingWatchdogConfig record = watchdog();
  for (auto _ : state) {
    auto id = sql::insert(db, record);
    benchmark::DoNotOptimize(id);
  }
}
BENCHMARK(BM_Insert_Store);

void BM_Insert_Bare(benchmark::State& state) {
  fixture();
  BareDb bare;
  const PingWatchdogConfig r = watchdog();
  // No explicit transaction is open, so each INSERT commits by itself, and the table grows by one
  // row per pass.
  for (auto _ : state) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(bare.db,
                       "INSERT INTO pingwatchdogconfigs (conf_mark_no, port, description, enable, "
                       "notify_on_bounce, hostname, startup_delay, ping_interval, "
                       "failure_threshold, cut_power_for, link, action, applied_status, "
                       "marked_delete) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &stmt, nullptr);
    // Counts bound placeholders, not members: an optional<int32_t> member is passed over without
    // moving it, in line with the column list, which has no id. The remaining members must come in
    // the order of that list.
    int i = 1;
    for_each_field<PingWatchdogConfig>([&](const auto& field) {
      const auto& m = r.*(field.member);
      using M = std::decay_t<decltype(m)>;
      if constexpr (std::is_same_v<M, std::string>) {
        sqlite3_bind_text(stmt, i++, m.c_str(), static_cast<int>(m.size()), SQLITE_TRANSIENT);
      } else if constexpr (!std::is_same_v<M, std::optional<int32_t>>) {
        sqlite3_bind_int64(stmt, i++, static_cast<int64_t>(m));
      }
    });
    sqlite3_step(stmt);
    sqlite3_reset(stmt);
    sqlite3_finalize(stmt);
    benchmark::DoNotOptimize(sqlite3_last_insert_rowid(bare.db));
  }
}
BENCHMARK(BM_Insert_Bare);

// ---- commit cycle of a one-record table: stage, find it, drop the rest, apply -------

void BM_CommitCycle_Store(benchmark::State& state) {
  fixture();
  auto db = storage::open_config_db(false);
  for (auto _ : state) {
    // Each pass inserts a row of status 0, finds it, deletes the other rows and sets it to 1. A
    // completed pass thus leaves one row, which the next pass deletes after staging its own.
    auto done = sql::in_transaction(db, [&]() -> std::expected<int, sql::DbError> {
      auto staged_id = sql::insert(
          db, LocationConfig{
                  .name = "office", .latitude = "47.1", .longitude = "8.5", .applied_status = 0});
      if (!staged_id) return std::unexpected(staged_id.error());
      auto staged = sql::fetch<LocationConfig>(
          db, sql::select<LocationConfig>()
                  .filter(sql::eq(sql::column(&LocationConfig::applied_status), 0))
                  .order_by(sql::desc(sql::column(&LocationConfig::id)))
                  .limit(1));
      if (!staged || staged->empty()) return std::unexpected(sql::DbError::rows_returned());
      const int64_t id = stored_id(staged->front());
      auto dropped = sql::delete_query<LocationConfig>()
                         .filter(sql::ne(sql::column(&LocationConfig::id), id))
                         .execute(db);
      if (!dropped) return dropped;
      return sql::execute_update(db, sql::update<LocationConfig>()
                                         .set(sql::column(&LocationConfig::applied_status), 1)
                                         .filter(sql::eq(sql::column(&LocationConfig::id), id)));
    });
    if (!done) state.SkipWithError(done.error().to_string().c_str());
  }
}
BENCHMARK(BM_CommitCycle_Store);

void BM_CommitCycle_Bare(benchmark::State& state) {
  fixture();
  BareDb bare;
  for (auto _ : state) {
    // IMMEDIATE takes the write lock at the start, so any wait for another writer happens here and
    // not at the INSERT.
    bare_exec(bare.db, "BEGIN IMMEDIATE");
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(bare.db,
                       "INSERT INTO locationconfigs (name, latitude, longitude, applied_status) "
                       "VALUES (?, ?, ?, ?)",
                       -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, "office", 6, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, "47.1", 4, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 3, "8.5", 3, SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 4, 0);
    sqlite3_step(stmt);
    sqlite3_reset(stmt);
    sqlite3_finalize(stmt);

    sqlite3_prepare_v2(bare.db,
                       "SELECT * FROM locationconfigs WHERE locationconfigs.applied_status = ? "
                       "ORDER BY id DESC LIMIT ?",
                       -1, &stmt, nullptr);
    // Looks for status 0; the row just inserted is visible although not yet committed, because the
    // same connection wrote it.
    sqlite3_bind_int64(stmt, 1, 0);
    sqlite3_bind_int64(stmt, 2, 1);
    std::vector<LocationConfig> staged;
    while (sqlite3_step(stmt) == SQLITE_ROW) staged.push_back(bare_row<LocationConfig>(stmt));
    sqlite3_reset(stmt);
    sqlite3_finalize(stmt);
    const int64_t id = *staged.front().id;

    bare_run(bare.db, "DELETE FROM locationconfigs WHERE locationconfigs.id != ?", {id});
    bare_run(bare.db, "UPDATE locationconfigs SET applied_status=? WHERE locationconfigs.id = ?",
             {1, id});
    bare_exec(bare.db, "COMMIT");
  }
}
BENCHMARK(BM_CommitCycle_Bare);

}  // namespace

BENCHMARK_MAIN();
