/*
 * Pins the table models that the record types produce: table order, column order, types,
 * constraints and the SQL made from them. for_each_record_type visits the registered types, and
 * table_model gives the columns that column_value then looks up in a record. Column order matters
 * beyond looks, because rows are read back by position. Misuse, such as an unknown column name or
 * a missing id, is expected to throw TaskAbort.
 */
#include <gtest/gtest.h>

#include <map>

#include "areas/table_list.hpp"

namespace quarvel {
namespace {

// Keeps the model's order, so a comparison catches a moved column as well as a missing one.
std::vector<std::string> column_names(const TableModel& model) {
  std::vector<std::string> names;
  for (const auto& c : model.columns) names.push_back(c.name);
  return names;
}

// Comparing a vector of pairs fixes the registration order too. The listed counts add up to the
// 258 columns checked at the end, split into 178 integers and 80 texts, so a changed column needs
// its table's count and these totals updated together.
TEST(Records, ThirtyTablesInRegistrationOrderWithTheirColumnCounts) {
  const std::vector<std::pair<std::string, size_t>> expected = {
      {"switchconfigs", 10},
      {"accesscontrolconfigs", 7},
      {"credentialsconfigs", 7},
      {"discoveryconfigs", 7},
      {"ipv4configs", 8},
      {"ipv6configs", 9},
      {"mirrorconfigs", 7},
      {"ntpconfigs", 5},
      {"pingwatchdogconfigs", 15},
      {"portconfigs", 35},
      {"portbounceconfigs", 12},
      {"qosruleconfigs", 9},
      {"radiusconfigs", 6},
      {"smtpconfigs", 10},
      {"snmpconfigs", 8},
      {"sshconfigs", 7},
      {"sshkeyss", 5},
      {"stormcontrolconfigs", 7},
      {"syslogconfigs", 9},
      {"stpconfigs", 11},
      {"webserverconfigs", 6},
      {"autobackupconfigs", 4},
      {"igmpsnoopingconfigs", 3},
      {"locationconfigs", 5},
      {"powerconfigs", 5},
      {"serialconfigs", 8},
      {"vlanconfigs", 13},
      {"stpmsticonfigs", 7},
      {"lagconfigs", 6},
      {"quarvelprocsconfigs", 7},
  };
  std::vector<std::pair<std::string, size_t>> actual;
  size_t total = 0, integers = 0, texts = 0, lists = 0;
  // The lambda is a template without ordinary arguments, so its body is compiled once for each
  // record type. That is what lets if constexpr ask whether R is a ListRecord.
  for_each_record_type([&]<class R>() {
    const auto& model = table_model<R>();
    actual.emplace_back(model.name, model.columns.size());
    if constexpr (ListRecord<R>) ++lists;
    for (const auto& c : model.columns) {
      ++total;
      EXPECT_EQ(c.table, model.name);
      EXPECT_TRUE(c.name_override.empty());
      (c.type == SqlType::Integer ? integers : texts)++;
      if (c.name == "id") {
        // The vectors compare in order, and this order is also the one in which the constraints
        // appear in the CREATE TABLE text.
        EXPECT_EQ(c.constraints,
                  (std::vector<Constraint>{Constraint::PrimaryKey, Constraint::Autoincrement,
                                           Constraint::NotNull}));
      } else {
        EXPECT_EQ(c.constraints, std::vector<Constraint>{Constraint::NotNull});
      }
      // Compares two booleans, so it fails for a default that is missing as well as for one that
      // is unexpected. The suffix includes the underscore: stats_enable matches, a plain enable
      // would not.
      EXPECT_EQ(c.default_value.has_value(),
                model.name == "quarvelprocsconfigs" && c.name.ends_with("_enable"))
          << c.name;
    }
  });
  EXPECT_EQ(actual, expected);
  EXPECT_EQ(total, 258u);
  EXPECT_EQ(integers, 178u);
  EXPECT_EQ(texts, 80u);
  EXPECT_EQ(lists, 8u);
}

// These tables break the usual pattern of id first and applied_status near the end. A reordered
// field would change both the created table and the position from which each value is read.
TEST(Records, IrregularColumnOrdersAreKept) {
  EXPECT_EQ(column_names(table_model<IPv6Config>()),
            (std::vector<std::string>{"applied_status", "id", "enable", "mode", "address",
                                      "netmask", "gateway", "primary_dns", "secondary_dns"}));
  EXPECT_EQ(
      column_names(table_model<VlanConfig>()),
      (std::vector<std::string>{"id", "applied_status", "marked_delete", "conf_mark_no", "enable",
                                "description", "port_tags", "enable_querier", "ipv4_enable",
                                "ipv4_address", "ipv4_netmask", "ipv6_enable", "ipv6_address"}));
  EXPECT_EQ(column_names(table_model<STPMstiConfig>()),
            (std::vector<std::string>{"id", "applied_status", "marked_delete", "conf_mark_no",
                                      "vlan_list", "priorities", "path_costs"}));
  EXPECT_EQ(
      column_names(table_model<SSHKeys>()),
      (std::vector<std::string>{"id", "key", "applied_status", "conf_mark_no", "marked_delete"}));
  EXPECT_EQ(column_names(table_model<QuarvelProcsConfig>()),
            (std::vector<std::string>{"id", "applied_status", "stats_enable", "fans_enable",
                                      "poe_enable", "power_enable", "watchdog_enable"}));
  const auto& port = table_model<PortConfig>();
  // With 35 columns the last index is 34, so these two lines fix the end of the row.
  EXPECT_EQ(port.columns[8].name, "tx_limit");
  EXPECT_EQ(port.columns[33].name, "applied_status");
  EXPECT_EQ(port.columns[34].name, "marked_delete");
}

TEST(Records, DefinitionTexts) {
  EXPECT_EQ(create_table_sql(table_model<SwitchConfig>()),
            "CREATE TABLE switchconfigs (id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,name TEXT "
            "NOT NULL,host_name TEXT NOT NULL,loop_protection INTEGER NOT NULL,pause_frame INTEGER "
            "NOT NULL,revert_timer INTEGER NOT NULL,mac_aging_time INTEGER NOT NULL,port_count "
            "INTEGER NOT NULL,config_version INTEGER NOT NULL,applied_status INTEGER NOT NULL)");
  EXPECT_EQ(definition_text(table_model<QuarvelProcsConfig>().columns[2]),
            "stats_enable INTEGER NOT NULL DEFAULT 1");
  // Works on a copy, so the override stays out of the model that other tests use. Only the name
  // changes in the text; type and constraints stay.
  ColumnDef renamed = table_model<NtpConfig>().columns[2];
  renamed.name_override = "host_old";
  EXPECT_EQ(definition_text(renamed), "host_old TEXT NOT NULL");
}

// The limits need 64 bits: 13107099 * 1000 is 13107099000, far above 2147483647, and the LL suffix
// makes the multiplication itself 64 bits wide.
TEST(Records, ColumnValuesByKind) {
  PortConfig port{.conf_mark_no = 3,
                  .name = "uplink",
                  .enable = true,
                  .tx_limit = 13107099LL * 1000,
                  .rx_limit = -5000000000LL};
  // An unset id has no value at all, not 0, and this is what lets an insert leave the column out.
  EXPECT_FALSE(column_value(port, "id"));
  EXPECT_EQ(*column_value(port, "conf_mark_no"), sql::SqlValue(3));
  EXPECT_EQ(*column_value(port, "name"), sql::SqlValue("uplink"));
  EXPECT_EQ(column_value(port, "enable")->integer(), 1);
  EXPECT_EQ(column_value(port, "stp")->integer(), 0);
  EXPECT_EQ(column_value(port, "tx_limit")->integer(), 13107099000LL);
  EXPECT_EQ(column_value(port, "rx_limit")->integer(), -5000000000LL);
  EXPECT_EQ(*column_value(port, "poe"), sql::SqlValue(""));
  EXPECT_EQ(*column_value(port, "applied_status"), sql::SqlValue(0));

  port.id = -7;
  // Uses the overload that takes a column definition instead of a name. A negative id passes
  // through unchanged.
  EXPECT_EQ(column_value(port, table_model<PortConfig>().columns[0])->integer(), -7);
  EXPECT_EQ(stored_id(port), -7);

  // Every non-id column of every table always has a value.
  for_each_record_type([]<class R>() {
    // Nothing is filled in, yet zero, false and the empty text all count as values; only the
    // optional id is absent.
    R record{};
    for (const auto& c : table_model<R>().columns) {
      EXPECT_EQ(column_value(record, c).has_value(), c.name != "id") << R::kTable << c.name;
    }
  });
}

TEST(Records, UnknownColumnAndMissingIdEndTheTask) {
  SwitchConfig sw{};
  try {
    (void)column_value(sw, "marked_delete");
    FAIL() << "expected TaskAbort";
  } catch (const TaskAbort& e) {
    EXPECT_STREQ(e.what(), "Unknown column: marked_delete");
  }
  // Differs from the real column only in its capital letter, so the lookup is case-sensitive.
  EXPECT_THROW((void)column_value(sw, "Name"), TaskAbort);
  EXPECT_THROW((void)stored_id(sw), TaskAbort);
}

TEST(Records, CopiesOwnTheirTexts) {
  SSHKeys a{.id = 1, .key = "ssh-ed25519 AAAA"};
  SSHKeys b = a;
  // Changes the text in place after the copy was taken; if the two records shared storage, b would
  // change as well.
  a.key.assign("changed");
  EXPECT_EQ(b.key, "ssh-ed25519 AAAA");
}

}  // namespace
}  // namespace quarvel
