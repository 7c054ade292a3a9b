/*
 * Compares the text and bound values that the query builders produce, without opening a database.
 * Select and delete queries grow their text as each step is called, whereas updates and inserts
 * collect their parts first and are rendered by update_sql and insert_sql. Values never enter the
 * text: each becomes a question mark, and the params list must follow the placeholders from left
 * to right. The builders do not check that the result is valid SQL, so some expected texts are
 * ones SQLite would refuse.
 */
#include <gtest/gtest.h>

#include "sql/query.hpp"
#include "tables/records.hpp"

namespace quarvel::sql {
namespace {

using Values = std::vector<SqlValue>;

// Common form for select, delete and count queries, which are different types, so that a single
// table of cases can hold them all.
struct Shape {
  std::string sql;
  Values params;
};

// Takes the query by value and moves its text and params out, which works for a finished chain of
// calls as well as for a temporary.
Shape of(SelectQuery q) { return {std::move(q.sql), std::move(q.params)}; }
Shape of(DeleteQuery q) { return {std::move(q.sql), std::move(q.params)}; }
Shape of(CountQuery q) { return {std::move(q.sql), std::move(q.params)}; }

template <class R>
const ColumnDef& status() {
  return column(&R::applied_status);
}

// WHERE names a column with its table in front, ORDER BY without it. The limit is bound like any
// other value and comes last: the QosRuleConfig case binds status 1, mark 7 and limit 1, giving
// {1, 7, 1}.
TEST(SqlBuilders, EveryStatementShapeOfTheProgram) {
  // This is 2 to the power of 32; cut down to 32 bits it would become 0 and the comparison of
  // params would fail.
  const int64_t id = 4294967296;
  const int32_t key = 7;
  const struct {
    Shape got;
    std::string sql;
    Values params;
  } cases[] = {
      {of(select<LocationConfig>()
              .filter(eq(status<LocationConfig>(), 0))
              .order_by(desc(column(&LocationConfig::id)))
              .limit(1)),
       "SELECT * FROM locationconfigs WHERE locationconfigs.applied_status = ? ORDER BY id DESC "
       "LIMIT ?",
       {0, 1}},
      {of(select<QosRuleConfig>()
              .filter(eq(status<QosRuleConfig>(), 1)
                          .and_(eq(column(&QosRuleConfig::conf_mark_no), key)))
              .order_by(desc(column(&QosRuleConfig::id)))
              .limit(1)),
       "SELECT * FROM qosruleconfigs WHERE qosruleconfigs.applied_status = ? AND "
       "qosruleconfigs.conf_mark_no = ? ORDER BY id DESC LIMIT ?",
       {1, 7, 1}},
      {of(select<PortConfig>()
              .filter(eq(column(&PortConfig::marked_delete), 1).and_(eq(status<PortConfig>(), 0)))
              .order_by(desc(column(&PortConfig::id)))
              .limit(1)),
       "SELECT * FROM portconfigs WHERE portconfigs.marked_delete = ? AND "
       "portconfigs.applied_status = ? ORDER BY id DESC LIMIT ?",
       {1, 0, 1}},
      {of(select<VlanConfig>()
              .filter(eq(status<VlanConfig>(), 1))
              .order_by(asc(column<VlanConfig>("conf_mark_no")))),
       "SELECT * FROM vlanconfigs WHERE vlanconfigs.applied_status = ? ORDER BY conf_mark_no ASC",
       {1}},
      {of(select<SSHKeys>().filter(
           eq(status<SSHKeys>(), 1).and_(eq(column(&SSHKeys::marked_delete), 0)))),
       "SELECT * FROM sshkeyss WHERE sshkeyss.applied_status = ? AND sshkeyss.marked_delete = ?",
       {1, 0}},
      {of(delete_query<NtpConfig>().filter(eq(status<NtpConfig>(), 0))),
       "DELETE FROM ntpconfigs WHERE ntpconfigs.applied_status = ?",
       {0}},
      {of(delete_query<LocationConfig>().filter(ne(column(&LocationConfig::id), id))),
       "DELETE FROM locationconfigs WHERE locationconfigs.id != ?",
       {id}},
      {of(delete_query<PortConfig>().filter(
           ne(column(&PortConfig::id), 42).and_(eq(column(&PortConfig::conf_mark_no), key)))),
       "DELETE FROM portconfigs WHERE portconfigs.id != ? AND portconfigs.conf_mark_no = ?",
       {int64_t{42}, 7}},
      {of(delete_query<SSHKeys>().filter(eq(column(&SSHKeys::conf_mark_no), -1))),
       "DELETE FROM sshkeyss WHERE sshkeyss.conf_mark_no = ?",
       {-1}},
      {of(count<PortConfig>()), "SELECT COUNT(*) FROM portconfigs", {}},
      {of(count<PingWatchdogConfig>()), "SELECT COUNT(*) FROM pingwatchdogconfigs", {}},
      {of(select<SwitchConfig>()), "SELECT * FROM switchconfigs", {}},
      {of(delete_query<SwitchConfig>()), "DELETE FROM switchconfigs", {}},
      // Two filters make two WHERE clauses; SQLite rejects the text at prepare.
      {of(select<NtpConfig>()
              .filter(eq(status<NtpConfig>(), 0))
              .filter(eq(status<NtpConfig>(), 1))),
       "SELECT * FROM ntpconfigs WHERE ntpconfigs.applied_status = ? WHERE "
       "ntpconfigs.applied_status = ?",
       {0, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.sql, c.sql);
    EXPECT_EQ(c.got.params, c.params) << c.sql;
  }
}

TEST(SqlBuilders, ValueWidths) {
  // A 64-bit id is kept, -1 is sign-extended and the LIMIT count zero-extended.
  auto q = select<PortConfig>()
               .filter(ne(column(&PortConfig::id), int64_t{2147483648})
                           .and_(eq(column(&PortConfig::conf_mark_no), -1)))
               .order_by(asc(column(&PortConfig::id)))
               .limit(4294967295u);
  // Each number would change if widened wrongly: 2147483648 turns negative in a signed 32-bit
  // integer, and the unsigned 4294967295 would become -1 if it were sign-extended.
  EXPECT_EQ(q.params, (Values{int64_t{2147483648}, int64_t{-1}, int64_t{4294967295}}));
  EXPECT_EQ(q.table, "portconfigs");
}

// The results of filter and order_by are ignored here on purpose, since the steps must change the
// named query itself and not just return a changed one.
TEST(SqlBuilders, StepsOnANamedQueryExtendIt) {
  auto q = select<IPv6Config>();
  q.filter(eq(status<IPv6Config>(), 1));
  q.order_by(desc(column(&IPv6Config::id)));
  EXPECT_EQ(q.sql,
            "SELECT * FROM ipv6configs WHERE ipv6configs.applied_status = ? ORDER BY id DESC");
  EXPECT_EQ(q.params, Values{1});
}

// Rendering moves the bound value out of the filter and leaves its optional empty, so a filter can
// be rendered only once.
TEST(SqlBuilders, RenderingConsumesTheFilter) {
  SqlFilter f = eq(status<SSHKeys>(), 1);
  SqlPart part = std::move(f).to_sql();
  EXPECT_EQ(part.sql, "sshkeyss.applied_status = ?");
  EXPECT_EQ(part.params, Values{1});
  EXPECT_FALSE(f.value.has_value());
  EXPECT_EQ(desc(column(&SSHKeys::conf_mark_no)).to_sql(), "conf_mark_no DESC");
}

// A column chosen by name is looked up at run time, so a name the table lacks ends in TaskAbort; a
// member pointer to a missing field would not even compile.
TEST(SqlBuilders, UnknownColumnEndsTheTask) {
  EXPECT_THROW((void)column<SwitchConfig>("marked_delete"), TaskAbort);
}

// SET values come before WHERE values, because their placeholders stand first: {1, 42} sets the
// status to 1 in row 42. Setting a column twice keeps both entries in call order, an update
// without any set leaves two spaces after SET, and a second filter adds a second WHERE.
TEST(SqlUpdate, CommitStatementAndValueOrder) {
  const struct {
    UpdateQuery query;
    std::string sql;
    Values params;
  } cases[] = {
      {update<LocationConfig>()
           .set(status<LocationConfig>(), 1)
           .filter(eq(column(&LocationConfig::id), int64_t{42})),
       "UPDATE locationconfigs SET applied_status=? WHERE locationconfigs.id = ?",
       {1, int64_t{42}}},
      {update<SSHKeys>()
           .set(status<SSHKeys>(), -1)
           .filter(eq(column(&SSHKeys::id), int64_t{3000000000})),
       "UPDATE sshkeyss SET applied_status=? WHERE sshkeyss.id = ?",
       {-1, int64_t{3000000000}}},
      {update<NtpConfig>()
           .set(status<NtpConfig>(), 1)
           .set(column(&NtpConfig::enable), 0)
           .set(status<NtpConfig>(), 0),
       "UPDATE ntpconfigs SET applied_status=?, enable=?, applied_status=?",
       {1, 0, 0}},
      {update<NtpConfig>().filter(eq(column(&NtpConfig::id), 1)),
       "UPDATE ntpconfigs SET  WHERE ntpconfigs.id = ?",
       {1}},
      {update<NtpConfig>()
           .set(status<NtpConfig>(), 1)
           .filter(eq(column(&NtpConfig::id), 1))
           .filter(eq(status<NtpConfig>(), 0)),
       "UPDATE ntpconfigs SET applied_status=? WHERE ntpconfigs.id = ? WHERE "
       "ntpconfigs.applied_status = ?",
       {1, 1, 0}},
  };
  // Copies the case, because update_sql empties parts of the query it is given and the table of
  // cases is const.
  for (auto c : cases) {
    // Saved before rendering, to show below that these parts survive it.
    const std::string where = c.query.where_sql;
    const auto columns = c.query.set_columns;
    auto [sql, params] = update_sql(c.query);
    EXPECT_EQ(sql, c.sql);
    EXPECT_EQ(params, c.params) << c.sql;
    // Only the values are moved into the result; the WHERE text and the column list stay in the
    // query. Rendering the same query again would therefore give placeholders without values.
    EXPECT_TRUE(c.query.set_values.empty());
    EXPECT_TRUE(c.query.where_params.empty());
    EXPECT_EQ(c.query.where_sql, where);
    EXPECT_EQ(c.query.set_columns, columns);
  }
}

// Turns literals into strings, so that the expected lists can be compared directly with a query's
// columns.
std::vector<std::string> names(std::initializer_list<const char*> list) {
  return {list.begin(), list.end()};
}

// An insert names the columns in table order and skips the id if it is unset, which leaves the
// numbering to SQLite.
TEST(SqlInsert, ColumnsInTableOrderWithoutAnAbsentId) {
  SSHConfig ssh{.enable = true, .port = 22, .keys = "k", .applied_status = 0};
  auto q = insert_values(ssh);
  EXPECT_EQ(q.columns,
            names({"enable", "port", "allow_passwords", "allow_telnet", "keys", "applied_status"}));
  ASSERT_EQ(q.rows.size(), 1u);
  // Booleans are stored as 1 and 0, and fields not named in the initializer are inserted as 0, not
  // left out.
  EXPECT_EQ(q.rows[0], (Values{1, 22, 0, 0, "k", 0}));

  ssh.id = 5;
  q = insert_values(ssh);
  // Once set, the id returns to its own place in the table, first here but second in ipv6configs.
  EXPECT_EQ(q.columns.front(), "id");
  EXPECT_EQ(q.rows[0].front(), SqlValue(5));
  EXPECT_EQ(q.columns.size(), 7u);

  EXPECT_EQ(insert_values(IPv6Config{}).columns,
            names({"applied_status", "enable", "mode", "address", "netmask", "gateway",
                   "primary_dns", "secondary_dns"}));
  EXPECT_EQ(insert_values(IPv6Config{.id = 1}).columns[1], "id");
  EXPECT_EQ(insert_values(IgmpSnoopingConfig{}).columns, names({"snooping", "applied_status"}));

  auto port = insert_values(PortConfig{});
  // One less than the 35 columns of the table, as the unset id is left out; columns after it move
  // down by one, so the last one sits at index 33.
  ASSERT_EQ(port.columns.size(), 34u);
  EXPECT_EQ(port.columns[30], "bounce");
  EXPECT_EQ(port.columns[31], "sfp_no");
  EXPECT_EQ(port.columns.back(), "marked_delete");
  EXPECT_EQ(port.rows[0].size(), 34u);

  // Defaults of the service switches are never used by an insert.
  auto procs = insert_values(QuarvelProcsConfig{});
  EXPECT_EQ(procs.columns, names({"applied_status", "stats_enable", "fans_enable", "poe_enable",
                                  "power_enable", "watchdog_enable"}));
  // Each switch is written as an explicit 0, and an explicit value wins over the DEFAULT 1 in the
  // table definition.
  EXPECT_EQ(procs.rows[0], (Values{0, 0, 0, 0, 0, 0}));
}

TEST(SqlInsert, NotNullColumnWithoutValueEndsTheTask) {
  // Only b and c are NOT NULL. Column a also has no value but may be left out, so the error names
  // b, the first column that needs one.
  TableModel model{
      .name = "t",
      .columns = {ColumnDef{.name = "a", .table = "t"},
                  ColumnDef{.name = "b", .table = "t", .constraints = {Constraint::NotNull}},
                  ColumnDef{.name = "c", .table = "t", .constraints = {Constraint::NotNull}}}};
  std::optional<SqlValue> values[3];
  try {
    (void)insert_values(model, values);
    FAIL() << "expected TaskAbort";
  } catch (const TaskAbort& e) {
    EXPECT_STREQ(e.what(), "Column 'b' is not nullable");
  }
  values[1] = 2;
  values[2] = "x";
  auto q = insert_values(model, values);
  // With b and c filled, the nullable a is skipped without an error.
  EXPECT_EQ(q.columns, names({"b", "c"}));
}

TEST(SqlInsert, RenderedTextAndValues) {
  // The name holds a question mark, a quote and a bracket. As a bound value it cannot add a
  // placeholder or end the VALUES list.
  auto q = insert_values(LocationConfig{.name = "a?b'),", .latitude = "1", .longitude = "2"});
  auto [sql, params] = insert_sql<LocationConfig>(q);
  EXPECT_EQ(sql,
            "INSERT INTO locationconfigs (name, latitude, longitude, applied_status) VALUES (?, ?, "
            "?, ?)");
  EXPECT_EQ(params, (Values{"a?b'),", "1", "2", 0}));
  // insert_sql moves the values out but leaves the columns and the now empty row behind.
  EXPECT_EQ(q.columns.size(), 4u);
  ASSERT_EQ(q.rows.size(), 1u);
  EXPECT_TRUE(q.rows[0].empty());

  // Several rows share one column list. Each row gets its own bracketed group, and the values
  // follow row by row: four for k1, then four for k2.
  InsertQuery two{.columns = names({"key", "applied_status", "conf_mark_no", "marked_delete"}),
                  .rows = {{"k1", 0, 1, 0}, {"k2", 1, 2, 0}}};
  auto [sql2, params2] = insert_sql<SSHKeys>(two);
  EXPECT_EQ(sql2,
            "INSERT INTO sshkeyss (key, applied_status, conf_mark_no, marked_delete) VALUES (?, ?, "
            "?, ?),(?, ?, ?, ?)");
  EXPECT_EQ(params2, (Values{"k1", 0, 1, 0, "k2", 1, 2, 0}));

  InsertQuery one{.columns = names({"snooping"}), .rows = {{true}}};
  EXPECT_EQ(insert_sql<IgmpSnoopingConfig>(one).first,
            "INSERT INTO igmpsnoopingconfigs (snooping) VALUES (?)");
}

}  // namespace
}  // namespace quarvel::sql
