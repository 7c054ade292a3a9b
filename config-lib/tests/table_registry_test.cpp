// The one table list and what it generates: the apply's table entries, pending and
// discard handlers, and the lookup by name.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "areas/table_list.hpp"
#include "store/apply.hpp"

namespace quarvel {
namespace {

// The order of the names is part of the check, since the vectors are compared whole. The first
// eight are the multi-row tables and the other 21 the single-row ones, so a table moved or added
// in the list has to be moved or added here too.
TEST(TableRegistry, ApplyGoesOverTwentyNineTablesListsFirst) {
  const std::vector<std::string> expected = {"accesscontrolconfigs",
                                             "portconfigs",
                                             "pingwatchdogconfigs",
                                             "portbounceconfigs",
                                             "sshkeyss",
                                             "vlanconfigs",
                                             "qosruleconfigs",
                                             "stpmsticonfigs",
                                             "switchconfigs",
                                             "credentialsconfigs",
                                             "discoveryconfigs",
                                             "ipv4configs",
                                             "ipv6configs",
                                             "mirrorconfigs",
                                             "ntpconfigs",
                                             "radiusconfigs",
                                             "smtpconfigs",
                                             "snmpconfigs",
                                             "sshconfigs",
                                             "stormcontrolconfigs",
                                             "syslogconfigs",
                                             "stpconfigs",
                                             "webserverconfigs",
                                             "autobackupconfigs",
                                             "igmpsnoopingconfigs",
                                             "locationconfigs",
                                             "powerconfigs",
                                             "serialconfigs",
                                             "lagconfigs"};
  std::vector<std::string> names;
  for (const auto& handler : storage::apply_handlers()) {
    names.emplace_back(handler.table);
    // A missing builder is a failure even for a table with nothing to build, which gets a
    // do-nothing function in place of a null pointer.
    EXPECT_NE(handler.apply_icli, nullptr);
    EXPECT_NE(handler.apply_system, nullptr);
    EXPECT_NE(handler.commit_staged, nullptr);
  }
  EXPECT_EQ(names, expected);
  // The two pending lists split the tables without overlap in number: 8 + 21 = 29, the same as the
  // discard handlers.
  EXPECT_EQ(storage::multi_row_pending_handlers().size(), 8u);
  EXPECT_EQ(storage::single_row_pending_handlers().size(), 21u);
  EXPECT_EQ(storage::discard_handlers().size(), 29u);

  // The builders and the commit come from the table's entry.
  const auto handlers = storage::apply_handlers();
  // The indexes are positions in the expected list, counted from zero: 5 is vlanconfigs, 4
  // sshkeyss, 9 credentialsconfigs and 2 pingwatchdogconfigs. Reordering the table list shifts
  // them.
  EXPECT_EQ(handlers[5].apply_icli, &vlan::apply_icli);
  EXPECT_EQ(handlers[4].apply_system, &ssh_keys::apply_system);
  EXPECT_EQ(handlers[9].commit_staged, &storage::commit_credentials);
  EXPECT_EQ(handlers[2].apply_icli, &storage::apply_nothing);
}

TEST(TableRegistry, EveryTableIsFoundByItsName) {
  std::set<std::string_view> names;
  int lists = 0;
  // The outer visit supplies a record type, and the inner look-up has to arrive at the same table
  // from its name alone. If the callback did not run, found would stay empty and the comparison
  // would fail as well.
  for_each_table([&]<class R>(const TableSpec<R>&) {
    names.insert(R::kTable);
    std::string_view found;
    EXPECT_TRUE(with_table(R::kTable, [&]<class S>(const TableSpec<S>& spec) {
      found = S::kTable;
      EXPECT_EQ(spec.kList, ListRecord<R>);
    }));
    EXPECT_EQ(found, R::kTable);
    if (TableSpec<R>::kList) ++lists;
  });
  // The set drops duplicates, so 30 also proves the names distinct. That is one table more than
  // the 29 the apply goes over.
  EXPECT_EQ(names.size(), 30u);
  EXPECT_EQ(lists, 8);
  // An unknown or empty name returns false without running the callback, which would fail the
  // test.
  EXPECT_FALSE(with_table("usersconfigs", []<class R>(const TableSpec<R>&) { FAIL(); }));
  EXPECT_FALSE(with_table("", []<class R>(const TableSpec<R>&) { FAIL(); }));
}

}  // namespace
}  // namespace quarvel
