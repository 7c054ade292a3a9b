/*
 * Pins the spanning-tree area from two sides: first its functions on hand-built rows and port
 * lists, then the same area through a database fixture. Command lists are compared whole where
 * their order matters, because the switch reads a line in the mode that the lines before it
 * opened, and by size where the number of blocks is enough. In the database half, rows are added
 * as staged or applied and the builders are asked for their output with the boot flag on or off.
 * That flag decides which of the two kinds of row is sent.
 */
#include <gtest/gtest.h>

#include "area_db_test.hpp"
#include "areas/stp.hpp"
#include "tables/config_traits.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

using PortError = stp::MstiPortValueError::Kind;
using VlanError = stp::MstiVlanListError::Kind;

// Gives the line that enters a port's interface mode. Both the inputs made by named() and
// known_port() and the expected lists go through it, so the two sides agree on the spelling. The
// database tests also compare it with names that the area works out itself.
std::string interface(int32_t port) { return "int GigabitEthernet 1/" + std::to_string(port); }

// Plays the port lookup that msti_icli_lines takes as its last argument. Ports 1 to 8 exist; for 0
// or 9 it returns nullopt, on which the caller has to skip that position.
std::optional<std::string> known_port(int32_t port) {
  if (port < 1 || port > 8) return std::nullopt;
  return interface(port);
}

// Pairs an interface line with a port row. Fields not set here keep the defaults of PortConfig,
// and the default cost and priority are those of a port nobody has tuned.
stp::NamedPort named(int32_t port, bool on, std::string cost = "AUTO", int32_t priority = 128) {
  PortConfig row;
  row.conf_mark_no = port;
  row.stp = on;
  row.stp_path_cost = std::move(cost);
  row.stp_priority = priority;
  return {interface(port), row};
}

// The expected row starts as a plain STPConfig and the whole struct is compared. Any field not
// assigned here must therefore keep the struct's own default in default_config() as well.
TEST(AreaStpTest, Default) {
  STPConfig expected;
  expected.enable = true;
  expected.forward_delay = 15;
  expected.hello_time = 2;
  expected.max_age = 20;
  expected.priority = 32768;
  expected.version = "RSTP";
  expected.lag_enable = true;
  EXPECT_EQ(stp::default_config(), expected);
}

TEST(AreaStpTest, BridgeLines) {
  auto config = stp::default_config();
  EXPECT_EQ(stp::icli_lines(config, {}),
            (IcliLines{"conf t", "spanning-tree mode rstp", "spanning-tree mst max-age 20",
                       "spanning-tree mst hello-time 2", "spanning-tree mst forward-time 15",
                       "spanning-tree mst 0 priority 32768", "spanning-tree aggregation",
                       "spanning-tree", "exit", "end"}));

  // Turning link aggregation off does not shorten the list. The aggregation mode is still entered,
  // "no spanning-tree" is given inside it, and "exit" leaves it again, so the last four lines keep
  // their shape.
  config.version = "MSTP";
  config.lag_enable = false;
  const auto lines = stp::icli_lines(config, {});
  EXPECT_EQ(lines[1], "spanning-tree mode mstp");
  EXPECT_EQ(IcliLines(lines.end() - 4, lines.end()),
            (IcliLines{"spanning-tree aggregation", "no spanning-tree", "exit", "end"}));

  // With the bridge off, the mode, timer and priority lines disappear, and the bridge switch
  // overrules the others: aggregation is turned off although lag_enable is true, and port 1 is
  // turned off although its own stp flag is set.
  config.enable = false;
  config.lag_enable = true;
  EXPECT_EQ(stp::icli_lines(config, {named(1, true), named(2, false)}),
            (IcliLines{"conf t", "spanning-tree aggregation", "no spanning-tree", "exit",
                       interface(1), "no spanning-tree", interface(2), "no spanning-tree", "end"}));
}

// Covers what the bridge sends for its ports and when it sends it. A port with spanning tree on
// gets four lines (interface, switch, cost, priority), one with it off gets two. The stored cost
// "AUTO" goes out in lower case.
TEST(AreaStpTest, BridgePortStep) {
  const auto on = stp::default_config();
  EXPECT_EQ(
      stp::icli_lines(on, {named(3, true, "AUTO", 64), named(4, true, "20000"), named(5, false)}),
      (IcliLines{"conf t",
                 "spanning-tree mode rstp",
                 "spanning-tree mst max-age 20",
                 "spanning-tree mst hello-time 2",
                 "spanning-tree mst forward-time 15",
                 "spanning-tree mst 0 priority 32768",
                 "spanning-tree aggregation",
                 "spanning-tree",
                 "exit",
                 interface(3),
                 "spanning-tree",
                 "spanning-tree mst 0 cost auto",
                 "spanning-tree mst 0 port-priority 64",
                 interface(4),
                 "spanning-tree",
                 "spanning-tree mst 0 cost 20000",
                 "spanning-tree mst 0 port-priority 128",
                 interface(5),
                 "no spanning-tree",
                 "end"}));

  auto off = on;
  off.enable = false;
  auto timers = on;
  timers.max_age = 30;
  EXPECT_FALSE(stp::port_step_needed(timers, on, false));  // same switch, other timers
  EXPECT_TRUE(stp::port_step_needed(off, on, false));
  // Without an applied row there is no earlier switch state to compare with, so the ports are
  // sent.
  EXPECT_TRUE(stp::port_step_needed(on, std::nullopt, false));
  // The boot flag wins over a changed switch: the same pair of rows gave true two lines above.
  EXPECT_FALSE(stp::port_step_needed(off, on, true));  // the port area sends them at boot
}

// A line break inside a value would reach the switch as a second command. The builder drops the
// whole line instead of cutting the value, and logs what it dropped.
TEST(AreaStpTest, ControlCharactersNeverReachALine) {
  // Must exist before icli_lines runs, as the dropped lines are read back from its log at the end.
  testing::TempRoot root;
  auto config = stp::default_config();
  config.version = "rstp\nno spanning-tree";
  const auto lines = stp::icli_lines(config, {named(1, true, "auto\nshutdown")});
  for (const auto& line : lines) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  // The mode line normally sits at index 1. With it gone, the max-age line moves up into its
  // place.
  EXPECT_EQ(lines[1], "spanning-tree mst max-age 20");
  // The full list would have 14 lines: nine for the bridge up to "exit", four for the port and the
  // final "end". Two are dropped.
  EXPECT_EQ(lines.size(), 12u);  // the mode line and the port's cost line are left out
  // The log shows the line break as a backslash and the letter n, so each dropped line stays one
  // entry. The order is that of the command list, bridge before port.
  EXPECT_EQ(root.switch_log_entries(),
            (std::vector<std::string>{"APPLY STP ICLI line left out, it holds a control character: "
                                      "spanning-tree mode rstp\\nno spanning-tree",
                                      "APPLY STP ICLI line left out, it holds a control character: "
                                      "spanning-tree mst 0 cost auto\\nshutdown"}));
}

TEST(AreaStpTest, WriterChecks) {
  // Letter case is ignored, but nothing is trimmed: "RSTP" followed by a line break is refused
  // below.
  for (const char* good : {"STP", "rstp", "Mstp"}) EXPECT_TRUE(stp::check_version(good));
  for (const char* bad : {"", "RSTP\n", "pvst"}) {
    // Must stop the test on failure, since error() may be read only from a result that holds one.
    ASSERT_FALSE(stp::check_version(bad));
    EXPECT_EQ(stp::check_version(bad).error().to_string(),
              "Enter a value between STP, RSTP, or MSTP");
  }
}

// A new instance holds one list entry per port, joined by commas with none at the end: 8 ports
// give eight entries, 1 port gives "128" with no comma. It starts with no VLANs, no row id and
// neither applied nor marked for deletion.
TEST(AreaStpTest, NewInstance) {
  auto eight = stp::msti_config_for_ports(3, 8);
  EXPECT_EQ(eight.conf_mark_no, 3);
  EXPECT_EQ(eight.priorities, "128,128,128,128,128,128,128,128");
  EXPECT_EQ(eight.path_costs, "0,0,0,0,0,0,0,0");
  EXPECT_EQ(eight.vlan_list, "");
  EXPECT_EQ(eight.id, std::nullopt);
  EXPECT_EQ(eight.applied_status, 0);
  EXPECT_EQ(eight.marked_delete, 0);
  auto one = stp::msti_config_for_ports(1, 1);
  EXPECT_EQ(one.priorities, "128");
  EXPECT_EQ(one.path_costs, "0");
}

// Blanks are allowed around the whole list but not inside it, so "  1,3 " passes and "1, 2" fails.
// Empty pieces, ranges such as "1-3" and a trailing line break are refused. Pieces are judged from
// left to right and the first bad one decides the error: "1,7,x" reports VLAN 7, while "x,7"
// reports a malformed list.
TEST(AreaStpTest, VlanListCheck) {
  const std::vector<int32_t> known{1, 2, 3};
  const struct {
    const char* list;
    std::optional<stp::MstiVlanListError> error;
  } cases[] = {
      {"1,2,3", std::nullopt},
      {"2", std::nullopt},
      {"  1,3 ", std::nullopt},
      {"+1,3", std::nullopt},
      {"1, 2", stp::MstiVlanListError{VlanError::InvalidList}},
      {"1,,2", stp::MstiVlanListError{VlanError::InvalidList}},
      {"1,2,", stp::MstiVlanListError{VlanError::InvalidList}},
      {"", stp::MstiVlanListError{VlanError::InvalidList}},
      {"   ", stp::MstiVlanListError{VlanError::InvalidList}},
      {"1\n", stp::MstiVlanListError{VlanError::InvalidList}},
      {"1-3", stp::MstiVlanListError{VlanError::InvalidList}},
      {"7", stp::MstiVlanListError{VlanError::VlanNotFound, 7}},
      {"1,7,x", stp::MstiVlanListError{VlanError::VlanNotFound, 7}},  // first failing piece
      {"x,7", stp::MstiVlanListError{VlanError::InvalidList}},
  };
  for (const auto& c : cases) {
    auto r = stp::check_vlan_list(c.list, known);
    if (c.error) {
      ASSERT_FALSE(r) << c.list;
      EXPECT_EQ(r.error(), *c.error) << c.list;
    } else {
      EXPECT_TRUE(r) << c.list;
    }
  }
  // The extra parentheses are needed because the preprocessor would take the comma between the
  // braces as the start of another macro argument.
  EXPECT_EQ((stp::MstiVlanListError{VlanError::VlanNotFound, 7}.to_string()),
            "Vlan 7 does not exist");
  EXPECT_EQ(stp::MstiVlanListError{VlanError::InvalidList}.to_string(),
            "Input must be a comma separated list of vlans (example:  1,2,3,4 ) or a single vlan "
            "(example 5 )");
  EXPECT_EQ(stp::MstiVlanListError{VlanError::UpdateFailed}.to_string(), "Updating config failed");
}

TEST(AreaStpTest, PortPriorityParser) {
  int counted = 0;
  // The port count is passed as a function, not a number, so the parser can put off asking for it.
  // The counter records how often it does.
  const stp::PortCount count = [&] {
    ++counted;
    return int64_t{8};
  };
  // Multiples of 4096 from 0 to 61440 (15 x 4096) are accepted, and 128 besides. 40961 is one past
  // a step and 65536 is one step too far. Two blanks between the numbers leave an empty piece in
  // the middle, which is a format error and not a missing port.
  const struct {
    const char* text;
    std::optional<PortError> error;
  } cases[] = {
      {"3 32768", std::nullopt},
      {" 8 61440 ", std::nullopt},
      {"1 0", std::nullopt},
      {"3 128", std::nullopt},  // the default, as a new port has it
      {"3 127", PortError::InvalidPriority},
      {"3 40961", PortError::InvalidPriority},
      {"3 65536", PortError::InvalidPriority},
      {"3 -4096", PortError::InvalidPriority},
      {"3  32768", PortError::PriorityInputFormat},
      {"3", PortError::PriorityInputFormat},
      {"3 4096 1", PortError::PriorityInputFormat},
      {"x 100", PortError::InvalidPriority},  // the priority is tested first
      {"x 4096", PortError::PortNotNumber},
      {"0 4096", PortError::PortOutOfRange},
      {"-2 4096", PortError::PortOutOfRange},
      {"9 4096", PortError::PortOutOfRange},
  };
  for (const auto& c : cases) {
    auto r = stp::parse_port_priority(c.text, count);
    if (c.error) {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().kind, *c.error) << c.text;
    } else {
      EXPECT_TRUE(r) << c.text;
    }
  }
  EXPECT_EQ(stp::parse_port_priority("3 32768", count), (std::pair<int32_t, int32_t>(3, 32768)));
  // The table above has already used the counter, so it starts again at zero. Port 0 fails for
  // being below 1 and "x" for not being a number; neither verdict depends on how many ports there
  // are.
  counted = 0;
  (void)stp::parse_port_priority("0 4096", count);
  (void)stp::parse_port_priority("x 4096", count);
  EXPECT_EQ(counted, 0) << "the ports are counted only for a port that could be in range";
}

// The word auto, in any letter case, is parsed to 0, while a typed 0 is refused. A result of 0
// therefore means auto and cannot be confused with a cost. Real costs run from 1 to 200000000, and
// the first value above that fails.
TEST(AreaStpTest, PortPathCostParser) {
  const stp::PortCount count = [] { return int64_t{8}; };
  for (const char* autos : {"2 AUTO", "2 auto", "2 Auto"}) {
    EXPECT_EQ(stp::parse_port_path_cost(autos, count), (std::pair<int32_t, int32_t>(2, 0)));
  }
  EXPECT_EQ(stp::parse_port_path_cost("2 200000000", count),
            (std::pair<int32_t, int32_t>(2, 200000000)));
  const struct {
    const char* text;
    PortError error;
  } cases[] = {
      {"2 0", PortError::InvalidPathCost},         {"2 200000001", PortError::InvalidPathCost},
      {"2 -5", PortError::InvalidPathCost},        {"2", PortError::PathCostInputFormat},
      {"2  auto", PortError::PathCostInputFormat}, {"two auto", PortError::PortNotNumber},
      {"9 auto", PortError::PortOutOfRange},
  };
  for (const auto& c : cases) {
    auto r = stp::parse_port_path_cost(c.text, count);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().kind, c.error) << c.text;
  }
}

// An error here is built from its kind alone, so the texts cannot quote the port or value that was
// entered.
TEST(AreaStpTest, PortValueTexts) {
  const struct {
    PortError kind;
    const char* text;
  } cases[] = {
      {PortError::PriorityInputFormat,
       "Enter port number followed by a space and then the priority (example: \"3 32768\")"},
      {PortError::PathCostInputFormat,
       "Enter port number followed by a space and then the path_cost (example: \"3 auto\")"},
      {PortError::PortOutOfRange,
       "Port must be greater than or equal to 1 and less than or equal to the total port count"},
      {PortError::PortNotNumber, "Port must be a number"},
      {PortError::InvalidPriority,
       "valid priorities: "
       "<0,4096,8192,12288,16384,20480,24576,28672,32768,36864,40960,45056,49152,53248,57344,"
       "61440>"},
      {PortError::InvalidPathCost, "valid path_costs: <1-200000000,auto>"},
      {PortError::UpdateFailed, "Updating config failed"},
  };
  for (const auto& c : cases) EXPECT_EQ(stp::MstiPortValueError{c.kind}.to_string(), c.text);
}

// Positions count from 1. The other entries are copied as they are, even one that is no number
// such as "x", and a list that is too short is returned as it was, without padding.
TEST(AreaStpTest, ReplaceEntry) {
  EXPECT_EQ(stp::replace_entry("128,128,128", 2, "4096"), "128,4096,128");
  EXPECT_EQ(stp::replace_entry("0,x,0", 3, "AUTO"), "0,x,AUTO");
  EXPECT_EQ(stp::replace_entry("128,128", 3, "4096"), "128,128");  // too short: unchanged
  // Turns the parser's number back into the stored text: "auto" is parsed to 0 and written to the
  // list as "AUTO", other costs as their digits.
  EXPECT_EQ(stp::path_cost_item(0), "AUTO");
  EXPECT_EQ(stp::path_cost_item(20000), "20000");
}

// The n-th cost and the n-th priority belong to port n. The VLAN mapping takes a block of three
// lines and each port one of five, every block with its own "conf t" and "end", so this instance
// gives 3 + 2 x 5 = 13 lines.
TEST(AreaStpTest, InstanceLines) {
  STPMstiConfig instance;
  instance.conf_mark_no = 2;
  instance.vlan_list = "10,20";
  instance.path_costs = "AUTO,200000";
  instance.priorities = "128,64";
  EXPECT_EQ(stp::msti_icli_lines(2, instance, known_port),
            (IcliLines{"conf t", "spanning-tree mst 2 vlan 10,20", "end", "conf t", interface(1),
                       "spanning-tree mst 2 cost auto", "spanning-tree mst 2 port-priority 128",
                       "end", "conf t", interface(2), "spanning-tree mst 2 cost 200000",
                       "spanning-tree mst 2 port-priority 64", "end"}));

  instance.vlan_list = "";
  // Three costs meet four priorities. A port needs an entry in both lists, so the shorter one
  // decides and port 4 gets no block.
  instance.path_costs = "0,0,0";
  instance.priorities = "128,128,128,128";
  const auto lines = stp::msti_icli_lines(2, instance, known_port);
  EXPECT_EQ(lines.size(), 15u);  // three port blocks, no VLAN block
  EXPECT_EQ(lines[0], "conf t");
  EXPECT_EQ(lines[1], interface(1));

  // Positions beyond the ports the switch knows are left out.
  instance.path_costs = "0,0,0,0,0,0,0,0,0,0";
  instance.priorities = "128,128,128,128,128,128,128,128,128,128";
  // Ten entries are given, but known_port() returns nothing for 9 and 10, which leaves eight
  // blocks of five lines.
  EXPECT_EQ(stp::msti_icli_lines(2, instance, known_port).size(), 8u * 5u);
}

// A staged deletion removes the instance's VLAN mapping and puts its ports back to
// their defaults, whatever values the deletion row carries.
TEST(AreaStpTest, DeletedInstanceIsTakenOffTheSwitch) {
  STPMstiConfig deletion;
  deletion.conf_mark_no = 4;
  deletion.marked_delete = 1;
  deletion.vlan_list = "10";
  // The cost 500 and the priority 4096 of port 1 differ from the defaults, so the "auto" and 128
  // expected below cannot have been copied from the row. The lists still decide how many ports are
  // reset: two entries, two blocks.
  deletion.path_costs = "500,0";
  deletion.priorities = "4096,128";
  EXPECT_EQ(stp::msti_icli_lines(4, deletion, known_port),
            (IcliLines{"conf t", "no spanning-tree mst 4 vlan", "end", "conf t", interface(1),
                       "spanning-tree mst 4 cost auto", "spanning-tree mst 4 port-priority 128",
                       "end", "conf t", interface(2), "spanning-tree mst 4 cost auto",
                       "spanning-tree mst 4 port-priority 128", "end"}));
}

// Dropping a line leaves the frame of its block standing. The VLAN block shrinks to "conf t" and
// "end", and the port keeps its priority line though its cost line is gone. A carriage return
// counts as a control character just as a line feed does. The instance number in the lines comes
// from the first argument, as the row's own number is not set here.
TEST(AreaStpTest, InstanceControlCharactersAreLeftOut) {
  testing::TempRoot root;
  STPMstiConfig instance;
  instance.vlan_list = "10\nno vlan 1";
  instance.path_costs = "0\r";
  instance.priorities = "128";
  EXPECT_EQ(stp::msti_icli_lines(1, instance, known_port),
            (IcliLines{"conf t", "end", "conf t", interface(1),
                       "spanning-tree mst 1 port-priority 128", "end"}));
  EXPECT_EQ(root.switch_log_entries().size(), 2u);
}

class AreaStpDbTest : public testing::AreaDbTest {
 protected:
  // Reads back what the setters stored. If nothing is found the test is marked as failed and an
  // empty row is returned, so the comparisons that follow fail too instead of reading a value that
  // is not there.
  STPMstiConfig staged_instance(int32_t number) {
    auto row = MultiRowConfig<STPMstiConfig>::load_staged_or_applied(db, true, number);
    EXPECT_TRUE(row);
    return row.value_or(STPMstiConfig{});
  }
};

// Follows the choice of row: with no row nothing is sent, an applied row alone is sent at boot
// only, and a staged row is sent outside boot. Ten lines is the bridge part by itself, so both
// size checks also show that none of the three ports was added.
TEST_F(AreaStpDbTest, BridgeBuilderRows) {
  EXPECT_TRUE(stp::apply_icli(db, false).empty());
  EXPECT_TRUE(stp::apply_icli(db, true).empty());
  add_copper_ports(3);
  add(stp::default_config(), true);
  EXPECT_TRUE(stp::apply_icli(db, false).empty());
  EXPECT_EQ(stp::apply_icli(db, true).size(), 10u);  // at boot the ports are the port area's

  // Other timers, same switch: no port line.
  auto timers = stp::default_config();
  timers.max_age = 30;
  add(timers, false);
  EXPECT_EQ(stp::apply_icli(db, false).size(), 10u);
}

// The applied row has the bridge on and the staged one has it off, so the port step runs. Port 2
// has a staged row of its own and is left out of the bridge's list, which names ports 1 and 3.
TEST_F(AreaStpDbTest, SwitchingOffSendsTheUnchangedPorts) {
  add_copper_ports(3);
  auto staged_port = port::new_config(2);
  staged_port.stp = true;
  add(staged_port, false);
  add(stp::default_config(), true);
  auto off = stp::default_config();
  off.enable = false;
  add(off, false);
  EXPECT_EQ(stp::apply_icli(db, false),
            (IcliLines{"conf t", "spanning-tree aggregation", "no spanning-tree", "exit",
                       interface(1), "no spanning-tree", interface(3), "no spanning-tree", "end"}));
}

TEST_F(AreaStpDbTest, NewInstanceCountsThePorts) {
  EXPECT_THROW(stp::new_msti_config(1), TaskAbort);  // no port yet
  add_copper_ports(8);
  add(port::new_config(3), false);  // a staged change is no extra port
  // The function takes no database handle, yet it finds the eight ports added through the fixture,
  // so it reads the same database. An empty port table and a failed read both end in TaskAbort
  // rather than in an instance without entries.
  const auto instance = stp::new_msti_config(2);
  EXPECT_EQ(instance, stp::msti_config_for_ports(2, 8));
  drop_table("portconfigs");
  EXPECT_THROW(stp::new_msti_config(1), TaskAbort);
}

// A VLAN counts as existing whether its row is applied (1 and 2) or still staged (3), so an
// instance can use a VLAN from the same round of changes.
TEST_F(AreaStpDbTest, VlanListOnTheDatabase) {
  VlanConfig vlan;
  for (int32_t id : {1, 2}) {
    vlan.conf_mark_no = id;
    add(vlan, true);
  }
  vlan.conf_mark_no = 3;
  add(vlan, false);
  EXPECT_TRUE(stp::check_vlan_list(db, "1,2,3"));
  EXPECT_EQ(stp::check_vlan_list(db, "7").error().to_string(), "Vlan 7 does not exist");

  add_copper_ports(2);
  auto instance = stp::msti_config_for_ports(5, 2);
  ASSERT_TRUE(stp::set_vlan_list(instance, db, " 1,3"));
  auto stored = staged_instance(5);
  EXPECT_EQ(stored.vlan_list, " 1,3");  // stored as entered
  EXPECT_EQ(stored.priorities, "128,128");

  // A refused list must leave the row in memory as it was, because the caller goes on using the
  // same object.
  const auto before = instance;
  EXPECT_FALSE(stp::set_vlan_list(instance, db, "1,,2"));
  EXPECT_EQ(instance, before);

  drop_table("vlanconfigs");
  // A failed read ends the task. It must not look like an empty VLAN table, which would report
  // "Vlan 1 does not exist".
  EXPECT_THROW((void)stp::check_vlan_list(db, "1"), TaskAbort);
}

// Each setter parses the text, replaces one entry in the row it is given and stages that row. The
// calls build on each other: "2 4096" turns "128,128,128" into "128,4096,128", and the cost call
// that follows keeps this priority.
TEST_F(AreaStpDbTest, PortSettersStageTheInstance) {
  add_copper_ports(3);
  auto instance = stp::msti_config_for_ports(1, 3);
  instance.marked_delete = 1;
  ASSERT_TRUE(stp::set_port_priority(instance, db, "2 4096"));
  ASSERT_TRUE(stp::set_port_path_cost(instance, db, "3 20000"));
  auto stored = staged_instance(1);
  EXPECT_EQ(stored.priorities, "128,4096,128");
  EXPECT_EQ(stored.path_costs, "0,0,20000");
  EXPECT_EQ(stored.marked_delete, 1);  // a staged deletion stays one
  // Passes through both conversions: "auto" is parsed to 0, and the stored entry becomes "AUTO"
  // rather than the "0" of a new instance.
  ASSERT_TRUE(stp::set_port_path_cost(instance, db, "3 auto"));
  EXPECT_EQ(staged_instance(1).path_costs, "0,0,AUTO");

  EXPECT_EQ(stp::set_port_priority(instance, db, "4 4096").error().kind,
            stp::MstiPortValueError::Kind::PortOutOfRange);

  // A list shorter than the port count: the row is staged unchanged.
  add(port::new_config(4), true);
  auto rows_before = sql::fetch<STPMstiConfig>(db, sql::select<STPMstiConfig>())->size();
  // Port 4 now exists and passes the range check, but the instance still has three entries, so the
  // replacement changes nothing. The call succeeds all the same and stages a row.
  ASSERT_TRUE(stp::set_port_priority(instance, db, "4 4096"));
  EXPECT_EQ(staged_instance(1).priorities, "128,4096,128");
  // Staging inserts a new row and does not overwrite the previous one, so readers have to pick the
  // newest.
  EXPECT_EQ(sql::fetch<STPMstiConfig>(db, sql::select<STPMstiConfig>())->size(), rows_before + 1);

  drop_table("portconfigs");
  EXPECT_THROW((void)stp::parse_port_priority(db, "1 4096"), TaskAbort);
  EXPECT_THROW((void)stp::parse_port_path_cost("1 auto"), TaskAbort);
}

TEST_F(AreaStpDbTest, InstanceBuilder) {
  add_copper_ports(2);
  EXPECT_TRUE(stp::apply_msti_icli(db, true).empty());
  auto applied = stp::msti_config_for_ports(1, 2);
  applied.vlan_list = "1";
  add(applied, true);
  add(stp::msti_config_for_ports(2, 2), true);
  // Each instance has two port blocks of five lines. The VLAN block of three is there once,
  // because the list of instance 2 is empty: 3 + 10 + 10 = 23.
  EXPECT_EQ(stp::apply_msti_icli(db, true).size(), 3u + 2u * 5u + 2u * 5u);
  EXPECT_TRUE(stp::apply_msti_icli(db, false).empty());

  auto deletion = stp::msti_config_for_ports(1, 2);
  deletion.marked_delete = 1;
  add(deletion, false);
  const auto lines = stp::apply_msti_icli(db, false);
  // Instance 2 has no staged row and adds nothing: 3 lines for the VLAN mapping and 10 for the two
  // ports, all of instance 1.
  ASSERT_EQ(lines.size(), 3u + 2u * 5u);
  EXPECT_EQ(lines[1], "no spanning-tree mst 1 vlan");

  // The newest staged row of an instance is the one sent.
  auto kept = stp::msti_config_for_ports(1, 2);
  kept.vlan_list = "1";
  add(kept, false);
  EXPECT_EQ(stp::apply_msti_icli(db, false)[1], "spanning-tree mst 1 vlan 1");
}

}  // namespace
}  // namespace quarvel
