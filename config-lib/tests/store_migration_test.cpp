/*
 * Tests the schema migration that runs when the configuration database is opened with true. A test
 * shapes an old file through the raw connection, calls migrate(), and compares the notices, the
 * CREATE text or column order in the file, and the rows read back as records. The expected layout
 * comes from the table models themselves, so it follows a change of a model, while the old layouts
 * are spelled out by hand. Several tests end with a second migrate() that may log only the opening
 * notice, because a migration that does not settle would change tables again at each start.
 */
#include <gtest/gtest.h>

#include "areas/table_list.hpp"
#include "db/config_db.hpp"
#include "sql/executor.hpp"
#include "store_test_support.hpp"
#include "temp_root.hpp"

namespace quarvel::storage {
namespace {

using testing::LogCapture;
using testing::RawDb;
using Lines = std::vector<std::string>;

// Lines are captured as level, bar, message. A run that logs this line and nothing more found the
// schema up to date.
constexpr const char* kEnsuring = "info|Ensuring database is up to date...";

class StoreMigrationTest : public ::testing::Test {
 protected:
  // Members are built in the order they are declared, so the temporary root is in place before
  // config_db_path() is called for the raw connection.
  testing::TempRoot root;
  RawDb raw{config_db_path()};

  // Opens with migration; the notices it wrote.
  Lines migrate() {
    // The capture must exist before the database is opened, or the notices would be missed. The
    // returned handle is dropped at the end of the next line, before the test looks at the file.
    LogCapture log(platform::diag());
    (void)open_config_db(true);
    return log.lines();
  }

  // The schema as the file holds it: table name and its CREATE text.
  std::vector<std::vector<std::string>> schema() const {
    // Sorted by name, so that two snapshots can be compared even if a rebuild has moved a table's
    // entry within sqlite_master.
    return raw.rows("SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name");
  }

  // Gives the names in table order, so a comparison with names() checks the column order as well
  // as the set. The table name goes into the SQL as it is and must not contain a quote.
  Lines columns(const std::string& table) const {
    return raw.column("SELECT name FROM pragma_table_info('" + table + "')");
  }

  // A rebuilt table keeps its CREATE text, with the name quoted by the RENAME.
  static std::string rebuilt_sql(const TableModel& model) {
    return "CREATE TABLE \"" + model.name + "\" (" + definition_list(model) + ")";
  }

  static Lines names(const TableModel& model) {
    Lines out;
    for (const auto& c : model.columns) out.push_back(c.name);
    return out;
  }

  // Opens without migration, so that reading the rows back cannot repair what the test is about to
  // check. A failed query is reported as a test failure and yields an empty list.
  template <class R>
  std::vector<R> all() {
    auto db = open_config_db(false);
    auto rows = sql::fetch<R>(db, sql::select<R>());
    EXPECT_TRUE(rows) << rows.error().to_string();
    return rows ? *rows : std::vector<R>{};
  }
};

// The expected list is built in the order of for_each_record_type, with a debug and then a warning
// line for each table, so the comparison also fixes the order in which tables are created.
TEST_F(StoreMigrationTest, CreatesEveryTableInAnEmptyFileThenOnlyReads) {
  Lines expected{kEnsuring};
  for_each_record_type([&]<class R>() {
    const auto& model = table_model<R>();
    expected.push_back("debug|Created table using: " + create_table_sql(model));
    expected.push_back("warning|Created table " + model.name +
                       " as it has not been found in current database.");
  });
  EXPECT_EQ(migrate(), expected);

  for_each_record_type([&]<class R>() {
    EXPECT_EQ(
        raw.value("SELECT sql FROM sqlite_master WHERE name = '" + std::string(R::kTable) + "'"),
        create_table_sql(table_model<R>()));
  });
  const auto before = schema();
  // The second run finds each table matching its model, so it tells nothing more and leaves the
  // schema text unchanged.
  EXPECT_EQ(migrate(), Lines{kEnsuring});
  EXPECT_EQ(schema(), before);
}

TEST_F(StoreMigrationTest, DropsUnregisteredTablesAndColumns) {
  (void)migrate();
  raw.exec("CREATE TABLE oldstuff (a); INSERT INTO oldstuff VALUES (1)");
  // The doubled quotes stand for one quote inside the name. Dropping this table works only if the
  // migration quotes identifiers in the same way, while the notice shows the plain name.
  raw.exec("CREATE TABLE \"odd \"\"name\" (x)");
  raw.exec("ALTER TABLE ntpconfigs ADD COLUMN \"le\"\"gacy\" TEXT");
  // ADD COLUMN puts the extra column last, so 'old' belongs to it and the five values before it
  // are the model's columns, which must survive the drop.
  raw.exec("INSERT INTO ntpconfigs VALUES (5, 1, 'pool', 'UTC', 1, 'old')");

  // The tables are reported in the order they were created; by name, odd would come before
  // oldstuff.
  EXPECT_EQ(migrate(), (Lines{kEnsuring, "warning|Dropped table oldstuff.",
                              "warning|Dropped table odd \"name.",
                              "warning|Dropped column le\"gacy from table ntpconfigs."}));
  EXPECT_EQ(raw.column("SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'o%'"),
            Lines{});
  // SQLite keeps this table itself for AUTOINCREMENT and does not let it be dropped, so the
  // removal of unregistered tables has to pass over it.
  EXPECT_EQ(raw.value("SELECT COUNT(*) FROM sqlite_master WHERE name = 'sqlite_sequence'"), "1");
  EXPECT_EQ(all<NtpConfig>(),
            (std::vector<NtpConfig>{
                {.id = 5, .enable = true, .host = "pool", .zone = "UTC", .applied_status = 1}}));
  EXPECT_EQ(migrate(), Lines{kEnsuring});
}

TEST_F(StoreMigrationTest, AddsMissingColumnsKeepingRowsAndColumnOrder) {
  // Four starting points for a missing column: at the end of a table with a row, in the middle of
  // one with a row (twice, for a text and a number), and in the middle of an empty table. The
  // first can be added in place; the others need a rebuild to get the model's order.
  raw.exec(
      "CREATE TABLE quarvelprocsconfigs (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,"
      "applied_status INTEGER NOT NULL);"
      "INSERT INTO quarvelprocsconfigs VALUES (3, 1);"
      // A NOT NULL column in the middle of a table with rows.
      "CREATE TABLE ntpconfigs (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,"
      "enable INTEGER NOT NULL,host TEXT NOT NULL,applied_status INTEGER NOT NULL);"
      "INSERT INTO ntpconfigs VALUES (8, 1, 'pool', 1);"
      "CREATE TABLE powerconfigs (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,"
      "hibernate_voltage INTEGER NOT NULL,wakeup_voltage INTEGER NOT NULL,"
      "applied_status INTEGER NOT NULL);"
      "INSERT INTO powerconfigs VALUES (2, 40, 44, 0);"
      // An empty table: the column can be added, but lands last.
      "CREATE TABLE locationconfigs (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,"
      "name TEXT NOT NULL,longitude TEXT NOT NULL,applied_status INTEGER NOT NULL)");

  const Lines notices = migrate();
  const auto has = [&](const std::string& line) {
    return std::find(notices.begin(), notices.end(), line) != notices.end();
  };
  for (const char* c :
       {"stats_enable", "fans_enable", "poe_enable", "power_enable", "watchdog_enable"}) {
    EXPECT_TRUE(has(std::string("warning|Added column ") + c +
                    " to table quarvelprocsconfigs without migrating data."))
        << c;
  }
  // SQLite cannot add a NOT NULL column without a default to a table that has rows, so the rebuild
  // supplies a value that suits the column's type.
  EXPECT_TRUE(has("warning|Added column zone to table ntpconfigs, filling existing rows with ''."));
  EXPECT_TRUE(has(
      "warning|Added column warning_voltage to table powerconfigs, filling existing rows with 0."));
  // Two notices for one table: latitude is first added behind applied_status, and then the table
  // is rebuilt to move it between name and longitude.
  EXPECT_TRUE(
      has("warning|Added column latitude to table locationconfigs without migrating data."));
  EXPECT_TRUE(
      has("warning|Migrated whole table to restore the column order of table locationconfigs."));

  for (const auto* model : {&table_model<QuarvelProcsConfig>(), &table_model<NtpConfig>(),
                            &table_model<PowerConfig>(), &table_model<LocationConfig>()}) {
    EXPECT_EQ(columns(model->name), names(*model));
  }
  // The first table of the loop above is left out here because its columns were added in place, so
  // its CREATE text does not have the form that a rebuild leaves.
  for (const auto* model :
       {&table_model<NtpConfig>(), &table_model<PowerConfig>(), &table_model<LocationConfig>()}) {
    EXPECT_EQ(raw.value("SELECT sql FROM sqlite_master WHERE name = '" + model->name + "'"),
              rebuilt_sql(*model));
  }
  EXPECT_EQ(all<QuarvelProcsConfig>(),
            (std::vector<QuarvelProcsConfig>{{.id = 3,
                                              .applied_status = 1,
                                              .stats_enable = true,
                                              .fans_enable = true,
                                              .poe_enable = true,
                                              .power_enable = true,
                                              .watchdog_enable = true}}));
  // The expected record does not set zone, so the value filled in by the migration has to equal
  // the record's own default. The same holds for warning_voltage below.
  EXPECT_EQ(
      all<NtpConfig>(),
      (std::vector<NtpConfig>{{.id = 8, .enable = true, .host = "pool", .applied_status = 1}}));
  EXPECT_EQ(all<PowerConfig>(),
            (std::vector<PowerConfig>{{.id = 2, .hibernate_voltage = 40, .wakeup_voltage = 44}}));
  // Ids go on from where the table was.
  {
    // Row 8 was copied with its id, so the next insert gets 9 and does not start again at 1.
    auto db = open_config_db(false);
    EXPECT_EQ(sql::insert(db, NtpConfig{}), 9);
  }

  const auto before = schema();
  EXPECT_EQ(migrate(), Lines{kEnsuring});
  EXPECT_EQ(schema(), before);
}

TEST_F(StoreMigrationTest, RebuildsAChangedOrReorderedTableKeepingValuesInTheirColumns) {
  (void)migrate();
  // Three reasons for a rebuild: revert_timer has another type, the columns of locationconfigs are
  // in another order, and the key of lagconfigs is on another column. The lower-case type of
  // loop_protection is not a fourth: declared types are compared without regard to case, and the
  // notice names revert_timer instead.
  raw.exec(
      "DROP TABLE switchconfigs;"
      "CREATE TABLE switchconfigs (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,"
      "name TEXT NOT NULL,host_name TEXT NOT NULL,loop_protection integer NOT NULL,"
      "pause_frame INTEGER NOT NULL,revert_timer TEXT NOT NULL,mac_aging_time INTEGER NOT NULL,"
      "port_count INTEGER NOT NULL,config_version INTEGER NOT NULL,"
      "applied_status INTEGER NOT NULL);"
      "INSERT INTO switchconfigs VALUES (4, 'sw', 'host', 1, 0, '30', 300, 10, 2, 1);"
      "DROP TABLE locationconfigs;"
      "CREATE TABLE locationconfigs (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,"
      "applied_status INTEGER NOT NULL,longitude TEXT NOT NULL,latitude TEXT NOT NULL,"
      "name TEXT NOT NULL);"
      "INSERT INTO locationconfigs VALUES (1, 1, 'lon', 'lat', 'office');"
      "INSERT INTO locationconfigs VALUES (2, 0, 'lon2', 'lat2', 'lab');"
      // A primary key the model does not have.
      "DROP TABLE lagconfigs;"
      "CREATE TABLE lagconfigs (id INTEGER NOT NULL,destination_mac INTEGER NOT NULL,"
      "source_mac INTEGER NOT NULL PRIMARY KEY,source_destination_ip INTEGER NOT NULL,"
      "source_destination_port INTEGER NOT NULL,applied_status INTEGER NOT NULL);"
      "INSERT INTO lagconfigs VALUES (1, 1, 0, 1, 0, 1)");

  const Lines notices = migrate();
  // The last notice reads from INTEGER to INTEGER because it prints only the declared types, while
  // the difference lies in the primary key.
  EXPECT_EQ(notices,
            (Lines{kEnsuring,
                   "warning|Migrated whole table while altering column revert_timer in table "
                   "switchconfigs from 'TEXT' to 'INTEGER'.",
                   "warning|Migrated whole table to restore the column order of table "
                   "locationconfigs.",
                   "warning|Migrated whole table while altering column source_mac in table "
                   "lagconfigs from 'INTEGER' to 'INTEGER'."}))
      << ::testing::PrintToString(notices);

  // The text '30' arrives as the number 30, converted on its way into the INTEGER column.
  EXPECT_EQ(all<SwitchConfig>(), (std::vector<SwitchConfig>{{.id = 4,
                                                             .name = "sw",
                                                             .host_name = "host",
                                                             .loop_protection = true,
                                                             .revert_timer = 30,
                                                             .mac_aging_time = 300,
                                                             .port_count = 10,
                                                             .config_version = 2,
                                                             .applied_status = 1}}));
  // The old rows hold longitude, latitude, name in that order. A copy by position would put 'lon'
  // into name; the copy has to go by column name.
  EXPECT_EQ(
      all<LocationConfig>(),
      (std::vector<LocationConfig>{
          {.id = 1, .name = "office", .latitude = "lat", .longitude = "lon", .applied_status = 1},
          {.id = 2, .name = "lab", .latitude = "lat2", .longitude = "lon2"}}));
  EXPECT_EQ(
      all<LagConfig>(),
      (std::vector<LagConfig>{
          {.id = 1, .destination_mac = true, .source_destination_ip = true, .applied_status = 1}}));
  for (const auto* model :
       {&table_model<SwitchConfig>(), &table_model<LocationConfig>(), &table_model<LagConfig>()}) {
    EXPECT_EQ(raw.value("SELECT sql FROM sqlite_master WHERE name = '" + model->name + "'"),
              rebuilt_sql(*model));
  }
  EXPECT_EQ(migrate(), Lines{kEnsuring});
}

TEST_F(StoreMigrationTest, AFailedTableMigrationEndsTheTaskAndLeavesTheTableAsItWas) {
  (void)migrate();
  // A changed type forces a rebuild, whose copy then meets an id that is no integer.
  const std::string create =
      "CREATE TABLE locationconfigs (id TEXT PRIMARY KEY NOT NULL,name TEXT NOT NULL,"
      "latitude INTEGER NOT NULL,longitude TEXT NOT NULL,applied_status INTEGER NOT NULL)";
  // The id 'one' fits the old TEXT key, but SQLite refuses it in an INTEGER PRIMARY KEY, so the
  // failure comes during the copy, when the new table already exists.
  raw.exec("DROP TABLE locationconfigs;" + create +
           ";INSERT INTO locationconfigs VALUES ('one', 'n', 5, 'x', 1)");
  {
    LogCapture log(platform::diag());
    EXPECT_THROW((void)open_config_db(true), TaskAbort);
    EXPECT_EQ(log.lines(), Lines{kEnsuring});  // nothing was done, so nothing is told
  }
  // The CREATE text, the row and the absence of a temp_ table together show that the step is
  // undone as a whole: neither a half-filled copy nor a renamed table stays behind.
  EXPECT_EQ(raw.value("SELECT sql FROM sqlite_master WHERE name = 'locationconfigs'"), create);
  EXPECT_EQ(raw.rows("SELECT * FROM locationconfigs"),
            (std::vector<std::vector<std::string>>{{"one", "n", "5", "x", "1"}}));
  EXPECT_EQ(raw.value("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'temp_%'"), "0");

  // A declared type outside the five words ends the task too.
  raw.exec(
      "DROP TABLE locationconfigs; CREATE TABLE locationconfigs (id INTEGER PRIMARY KEY,"
      "name VARCHAR(20) NOT NULL)");
  EXPECT_THROW(migrate(), TaskAbort);
}

// A restored backup may come from a file whose columns allowed NULL, or that carries a
// column of its own which is a key, UNIQUE or indexed: SQLite can drop none of those.
TEST_F(StoreMigrationTest, NullsAndConstrainedExtraColumnsDoNotBlockTheMigration) {
  (void)migrate();
  // The first table has NULLs in columns that the model declares NOT NULL. In the next three the
  // extra column is a primary key, UNIQUE or indexed, and the last has an ordinary extra column
  // for comparison.
  raw.exec(
      "DROP TABLE locationconfigs;"
      "CREATE TABLE locationconfigs (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,name TEXT,"
      "latitude INTEGER,longitude TEXT NOT NULL,applied_status INTEGER);"
      "INSERT INTO locationconfigs VALUES (1, NULL, NULL, 'x', NULL);"
      "DROP TABLE ntpconfigs;"
      "CREATE TABLE ntpconfigs (id INTEGER NOT NULL,enable INTEGER NOT NULL,host TEXT NOT NULL,"
      "zone TEXT NOT NULL,applied_status INTEGER NOT NULL,tag TEXT PRIMARY KEY);"
      "INSERT INTO ntpconfigs VALUES (3, 1, 'pool', 'UTC', 1, 'a');"
      "DROP TABLE powerconfigs;"
      "CREATE TABLE powerconfigs (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,"
      "hibernate_voltage INTEGER NOT NULL,wakeup_voltage INTEGER NOT NULL,"
      "warning_voltage INTEGER NOT NULL,applied_status INTEGER NOT NULL,serial TEXT UNIQUE);"
      "INSERT INTO powerconfigs VALUES (2, 40, 44, 42, 1, 's1');"
      "ALTER TABLE serialconfigs ADD COLUMN note TEXT;"
      "CREATE INDEX serial_note ON serialconfigs (note);"
      "ALTER TABLE lagconfigs ADD COLUMN plain TEXT");

  const Lines notices = migrate();
  // Each line is searched for by itself, so further notices and their order do not matter here.
  for (const char* line : {"warning|Dropped column tag from table ntpconfigs.",
                           "warning|Dropped column serial from table powerconfigs.",
                           "warning|Dropped column note from table serialconfigs.",
                           "warning|Dropped column plain from table lagconfigs."}) {
    EXPECT_NE(std::find(notices.begin(), notices.end(), line), notices.end()) << line;
  }
  // Only id and longitude are named: the three NULLs must come back as the record's defaults, not
  // stop the copy or lose the row.
  EXPECT_EQ(all<LocationConfig>(), (std::vector<LocationConfig>{{.id = 1, .longitude = "x"}}));
  EXPECT_EQ(all<NtpConfig>(),
            (std::vector<NtpConfig>{
                {.id = 3, .enable = true, .host = "pool", .zone = "UTC", .applied_status = 1}}));
  EXPECT_EQ(all<PowerConfig>(), (std::vector<PowerConfig>{{.id = 2,
                                                           .hibernate_voltage = 40,
                                                           .wakeup_voltage = 44,
                                                           .warning_voltage = 42,
                                                           .applied_status = 1}}));
  for (const auto* model :
       {&table_model<LocationConfig>(), &table_model<NtpConfig>(), &table_model<PowerConfig>(),
        &table_model<SerialConfig>(), &table_model<LagConfig>()}) {
    EXPECT_EQ(columns(model->name), names(*model)) << model->name;
  }
  // The index made above and the ones SQLite creates for UNIQUE and for a TEXT primary key are
  // gone along with the columns they served.
  EXPECT_EQ(raw.value("SELECT COUNT(*) FROM sqlite_master WHERE type = 'index'"), "0");
  EXPECT_EQ(migrate(), Lines{kEnsuring});
}

TEST_F(StoreMigrationTest, ALeftoverRebuildTableDoesNotBlockTheMigration) {
  (void)migrate();
  // This is the name the rebuild of ntpconfigs uses for its new table, so creating that table
  // would fail while the leftover is there.
  raw.exec("CREATE TABLE temp_ntpconfigs_new (x)");
  // Leaves an ntpconfigs whose enable column is TEXT, which forces the rebuild. The rename frees
  // the name for the new table before the old one is dropped.
  raw.exec(
      "ALTER TABLE ntpconfigs RENAME TO aaa_ntp; CREATE TABLE ntpconfigs (id INTEGER "
      "PRIMARY KEY AUTOINCREMENT NOT NULL, enable TEXT NOT NULL, host TEXT NOT NULL, zone "
      "TEXT NOT NULL, applied_status INTEGER NOT NULL); DROP TABLE aaa_ntp");
  const Lines notices = migrate();
  // Directly after the opening notice, so the leftover is dropped before the rebuild needs its
  // name. With a shorter list at() throws and the test fails, where an index would read past the
  // end.
  EXPECT_EQ(notices.at(1), "warning|Dropped table temp_ntpconfigs_new.");
  EXPECT_EQ(columns("ntpconfigs"), names(table_model<NtpConfig>()));
  EXPECT_EQ(raw.value("SELECT sql FROM sqlite_master WHERE name = 'ntpconfigs'"),
            rebuilt_sql(table_model<NtpConfig>()));
}

}  // namespace
}  // namespace quarvel::storage
