/*
 * Tests QoS rules from typed text to switch commands. A rule has a type that decides how its value
 * is read, so the value parser takes both, together with the known VLAN ids. Each successful
 * setter stores the whole rule as a new staged row, and later reads use the newest one. rule_block
 * renders a single rule, and apply_icli strings the blocks together from applied rows at boot or
 * staged rows otherwise. Wrong input comes back as an error kind, while a failed table read is
 * thrown as TaskAbort.
 */
#include <gtest/gtest.h>

#include "area_test_db.hpp"
#include "areas/port.hpp"
#include "areas/qos.hpp"
#include "areas/vlan.hpp"
#include "tables/config_traits.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

using qos::QosRuleInputError;
using QosKind = QosRuleInputError::Kind;

// An unexpected value compares with an expected of whatever value type, so this helper serves the
// port, text and plain success results alike.
std::unexpected<QosRuleInputError> refused(QosKind kind) {
  return std::unexpected(QosRuleInputError{kind});
}

TEST(QosAreaTest, NewRuleAndTexts) {
  const QosRuleConfig r = qos::new_rule(4);
  EXPECT_FALSE(r.id.has_value());
  EXPECT_EQ(r.conf_mark_no, 4);
  EXPECT_EQ(r.port, 0);
  EXPECT_EQ(r.qos_type, "ETHER");
  // A new rule already has a type but no value, so it fails the whole-rule check until a value is
  // given.
  EXPECT_TRUE(r.value.empty());
  EXPECT_EQ(r.queue, 0);
  EXPECT_TRUE(r.enable);
  EXPECT_EQ(r.applied_status, 0);
  EXPECT_EQ(r.marked_delete, 0);

  // The messages are compared character for character, so a change of wording has to be made here
  // as well.
  const std::pair<QosKind, const char*> texts[] = {
      {QosKind::InvalidType,
       "Values <ether, source mac, dscp, vlan id, pcp, ip protocol, source ip, destination tcp "
       "port, destionation udp port>"},
      {QosKind::InvalidStoredType,
       "An Invalid Qos Rule Type has been set, please delete this rule and select a valid type"},
      {QosKind::InvalidPortSelection,
       "Port selection should be either \"all\" or a number between 1 and the port count"},
      {QosKind::PortOutOfRange,
       "Port Number must higher than 0 and less than or equal to the port count"},
      {QosKind::QueueOutOfRange, "Queue Number must be a number from 0 to 7"},
      {QosKind::SaveFailed, "Error saving config"},
      {QosKind::TypeNotSet, "Must set Qos type before entering a value"},
      {QosKind::EmptyValue, "Qos Value must not be empty"},
      {QosKind::InvalidSourceIp,
       "Source IP Qos Rule Value must be either IP address or network: examples 192.168.1.1 or "
       "192.168.1.0/24"},
      {QosKind::InvalidEtherType,
       "Ether Qos Rule Value must be an hex value between <0x600-0xfff>, <0x801-0x86dc>, "
       "<0x86de-0xffff>"},
      {QosKind::InvalidSourceMac,
       "Source MAC Qos Rule Value must be a MAC address of form XX:XX:XX:XX:XX:XX (for example "
       "02:5A:7C:FF:FF:FF )"},
      {QosKind::InvalidDscp,
       "DSCP Qos Rule Value must be a value from 0 to 63 or a range such as 10-20"},
      {QosKind::InvalidVlanId,
       "Vlan Id Qos Rule Value be a valid vlan id or a command separated list of valid id's, "
       "example 1,2,3 if 1 2 and 3 are all valid vlans"},
      {QosKind::InvalidPcp, "PCP Qos Rule Value be a a number from 0 to 7 or a range such as 1-3"},
      {QosKind::InvalidIpProtocol, "IP Protocol Qos Rule Value be a a number from 0 to 255"},
      {QosKind::InvalidTcpPort,
       "Destination TCP Port Qos Rule Value be a a number from 1 to 65535"},
      {QosKind::InvalidUdpPort,
       "Destination UDP Port Qos Rule Value be a a number from 1 to 65535"},
  };
  for (const auto& [kind, text] : texts) EXPECT_EQ(QosRuleInputError{kind}.to_string(), text);
}

TEST(QosAreaTest, ParseTypeAndPort) {
  EXPECT_EQ(qos::parse_type("  vlan id ").value(), "VLAN ID");
  EXPECT_EQ(qos::parse_type("\xC2\xA0source mac\xE3\x80\x80").value(),
            "SOURCE MAC");  // NBSP, U+3000
  EXPECT_EQ(qos::parse_type("\xC5\xBF"
                            "ource ip")
                .value(),
            "SOURCE IP");  // long s upper-cases to S
  EXPECT_EQ(qos::parse_type("destination udp port").value(), "DESTINATION UDP PORT");
  // Blanks at the ends are trimmed, but the blank inside a type name must be exactly one.
  for (const char* bad : {"vlan  id", "vlanid", "mac", ""}) {
    EXPECT_EQ(qos::parse_type(bad), refused(QosKind::InvalidType)) << bad;
  }
  struct Case {
    const char* text;
    std::expected<int32_t, QosRuleInputError> port;
  };
  // The port count is 10, so 1 and 10 are the limits. The stored 0 stands for all ports and is
  // reached through the word alone, since a typed 0 is out of range. A number too large for 32
  // bits counts as unreadable, not as out of range.
  const Case cases[] = {
      {"ALL", 0},
      {"all", 0},
      {"  all ", 0},
      {"10", 10},
      {"+3", 3},
      {"1", 1},
      {"11", refused(QosKind::PortOutOfRange)},
      {"0", refused(QosKind::PortOutOfRange)},
      {"-3", refused(QosKind::PortOutOfRange)},
      {"three", refused(QosKind::InvalidPortSelection)},
      {"3a", refused(QosKind::InvalidPortSelection)},
      {"99999999999", refused(QosKind::InvalidPortSelection)},
      {"", refused(QosKind::InvalidPortSelection)},
  };
  for (const auto& c : cases) EXPECT_EQ(qos::parse_port(c.text, 10), c.port) << c.text;
}

TEST(QosAreaTest, ValuesByType) {
  // These stand for the VLANs that exist; a list is accepted if its ids are all among them.
  const std::vector<int32_t> vlans{1, 2, 3};
  struct Case {
    const char* type;
    const char* value;
    std::expected<std::string, QosRuleInputError> stored;
  };
  // Accepted values come back in the form to be stored. Ether types are lower-cased and lose a
  // doubled 0x, and single numbers are rewritten, so +7 becomes 7 and 053 becomes 53. MAC groups
  // keep their digits, so 0ff passes because its value fits in a byte, while 100 does not. A range
  // needs its lower end first, though 5-5 is allowed. 0x86dd lies in the gap between two permitted
  // ether ranges.
  const Case cases[] = {
      {"ETHER", "0x0800", "0x0800"},
      {"ETHER", "0X88CC", "0x88cc"},
      {"ETHER", " 0x0x88cc ", "0x88cc"},
      {"ETHER", "0xffff", "0xffff"},
      {"ETHER", "0x86DD", refused(QosKind::InvalidEtherType)},
      {"ETHER", "0x5ff", refused(QosKind::InvalidEtherType)},
      {"ETHER", "800", refused(QosKind::InvalidEtherType)},
      {"ETHER", "0x10000", refused(QosKind::InvalidEtherType)},
      {"ETHER", "a0x0800", refused(QosKind::InvalidEtherType)},
      {"ETHER", "0x", refused(QosKind::InvalidEtherType)},
      {"SOURCE MAC", "02:5A:7C:FF:FF:FF", "02:5a:7c:ff:ff:ff"},
      {"SOURCE MAC", "2:5a:7c:ff:ff:0ff", "2:5a:7c:ff:ff:0ff"},
      {"SOURCE MAC", "02:5A:7C:FF:FF", refused(QosKind::InvalidSourceMac)},
      {"SOURCE MAC", "02:5A:7C:FF:FF:100", refused(QosKind::InvalidSourceMac)},
      {"SOURCE MAC", "02-5A-7C-FF-FF-FF", refused(QosKind::InvalidSourceMac)},
      {"SOURCE MAC", "02:5A:7C:FF::FF", refused(QosKind::InvalidSourceMac)},
      {"DSCP", "63", "63"},
      {"DSCP", "10-20", "10-20"},
      {"DSCP", "5-5", "5-5"},
      {"DSCP", "+7", "7"},
      {"DSCP", "64", refused(QosKind::InvalidDscp)},
      {"DSCP", "20-10", refused(QosKind::InvalidDscp)},
      {"DSCP", "-5", refused(QosKind::InvalidDscp)},
      {"DSCP", "1-2-3", refused(QosKind::InvalidDscp)},
      {"DSCP", "1 - 2", refused(QosKind::InvalidDscp)},
      {"PCP", "7", "7"},
      {"PCP", "1-3", "1-3"},
      {"PCP", "8", refused(QosKind::InvalidPcp)},
      {"IP PROTOCOL", "255", "255"},
      {"IP PROTOCOL", "0", "0"},
      {"IP PROTOCOL", "256", refused(QosKind::InvalidIpProtocol)},
      {"DESTINATION TCP PORT", "1", "1"},
      {"DESTINATION TCP PORT", "65535", "65535"},
      {"DESTINATION TCP PORT", "0", refused(QosKind::InvalidTcpPort)},
      {"DESTINATION TCP PORT", "65536", refused(QosKind::InvalidTcpPort)},
      {"DESTINATION UDP PORT", "053", "53"},
      {"DESTINATION UDP PORT", "0", refused(QosKind::InvalidUdpPort)},
      {"VLAN ID", "1,2,3", "1,2,3"},
      {"VLAN ID", "2", "2"},
      {"VLAN ID", "1,4", refused(QosKind::InvalidVlanId)},
      {"VLAN ID", "1, 2", refused(QosKind::InvalidVlanId)},
      {"VLAN ID", "1,,2", refused(QosKind::InvalidVlanId)},
      {"VLAN ID", "1,2,", refused(QosKind::InvalidVlanId)},
      {"SOURCE IP", "192.168.1.0/24", "192.168.1.0/24"},
      {"SOURCE IP", "10.1", "10.1"},
      {"SOURCE IP", "192.168.1.1", "192.168.1.1"},
      {"SOURCE IP", "192.168.1.0/33", refused(QosKind::InvalidSourceIp)},
      {"SOURCE IP", "192.168.1.256", refused(QosKind::InvalidSourceIp)},
      {"SOURCE IP", "1.2.3.4.5", refused(QosKind::InvalidSourceIp)},
      {"SOURCE IP", "1.2.3.4/", refused(QosKind::InvalidSourceIp)},
      {"ETHER", "   ", refused(QosKind::EmptyValue)},
      {"NOT A TYPE", "1", refused(QosKind::InvalidStoredType)},
      {"NOT A TYPE", " ", refused(QosKind::EmptyValue)},  // emptiness is tested first
  };
  for (const auto& c : cases) {
    EXPECT_EQ(qos::value_for_type(c.type, c.value, vlans), c.stored) << c.type << " " << c.value;
  }
}

TEST(QosAreaTest, WholeRuleCheck) {
  const std::vector<int32_t> vlans{1};
  QosRuleConfig r = qos::new_rule(1);
  r.value = "0x0800";
  EXPECT_TRUE(qos::check_rule(r, vlans, 14));
  struct Case {
    void (*change)(QosRuleConfig&);
    QosKind kind;
  };
  // Each change is applied to a copy of a valid rule, so one field alone causes the refusal. The
  // type must already be in its stored upper-case form, unlike the text given to parse_type.
  const Case cases[] = {
      {[](QosRuleConfig& c) { c.qos_type = "ether"; }, QosKind::InvalidType},
      {[](QosRuleConfig& c) { c.port = 15; }, QosKind::PortOutOfRange},
      {[](QosRuleConfig& c) { c.port = -1; }, QosKind::PortOutOfRange},
      {[](QosRuleConfig& c) { c.queue = 8; }, QosKind::QueueOutOfRange},
      {[](QosRuleConfig& c) { c.value = "0x0800\nend"; }, QosKind::InvalidEtherType},
      {[](QosRuleConfig& c) { c.value = ""; }, QosKind::EmptyValue},
  };
  for (const auto& c : cases) {
    QosRuleConfig rule = r;
    c.change(rule);
    EXPECT_EQ(qos::check_rule(rule, vlans, 14), refused(c.kind));
  }
}

TEST(QosAreaTest, RuleLines) {
  testing::TempRoot root;
  const std::vector<int32_t> vlans{1, 10};
  const port::InterfaceNames names({{13, 1}}, true);
  QosRuleConfig r = qos::new_rule(5);
  r.qos_type = "VLAN ID";
  r.value = "10";
  EXPECT_EQ(qos::rule_block(r, vlans, names),
            (IcliLines{"conf t", "qos qce 5 int * action cos 0 tag vid 10", "end"}));
  r.queue = 6;  // the queue is in no line
  EXPECT_EQ(qos::rule_block(r, vlans, names)[1], "qos qce 5 int * action cos 0 tag vid 10");

  struct Case {
    const char* type;
    const char* value;
    int32_t port;
    const char* line;
  };
  // The value is normalised again on its way into the line: 0X0x88CC becomes 0x88cc, the blank
  // before 10-20 goes and +3 becomes 3. MAC colons turn into dashes. Port 0 is written as "int *",
  // and port 13 takes its SFP name from the map above.
  const Case cases[] = {
      {"ETHER", "0X0x88CC", 3,
       "qos qce 5 int 2.5GigabitEthernet 1/3 action cos 0 frame-type etype 0x88cc"},
      {"SOURCE MAC", "02:5A:7C:FF:FF:FF", 0, "qos qce 5 int * action cos 0 smac 02-5a-7c-ff-ff-ff"},
      {"DSCP", " 10-20", 13,
       "qos qce 5 int 10GigabitEthernet 1/1 action cos 0 frame-type ipv4 dscp 10-20"},
      {"PCP", "+3", 0, "qos qce 5 int * action cos 0 tag pcp 3"},
      {"IP PROTOCOL", "17", 0, "qos qce 5 int * action cos 0 frame-type ipv4 proto 17"},
      {"SOURCE IP", "10.1.0.0/16", 0,
       "qos qce 5 int * action cos 0 frame-type ipv4 sip 10.1.0.0/16"},
      {"DESTINATION TCP PORT", "22", 0,
       "qos qce 5 int * action cos 0 frame-type ipv4 proto tcp dport 22"},
      {"DESTINATION UDP PORT", "53", 0,
       "qos qce 5 int * action cos 0 frame-type ipv4 proto udp dport 53"},
  };
  for (const auto& c : cases) {
    QosRuleConfig rule = qos::new_rule(5);
    rule.qos_type = c.type;
    rule.value = c.value;
    rule.port = c.port;
    EXPECT_EQ(qos::rule_block(rule, vlans, names), (IcliLines{"conf t", c.line, "end"})) << c.type;
  }

  // Refused or unsafe values of an enabled rule send nothing; only the unsafe ones are
  // logged.
  for (const char* bad : {"", "0x86dd", "0x0800\nno qos qce 1", "0x0800\n"}) {
    // The two values with a newline account for the two log entries expected below. A newline is
    // refused even at the very end, where a plain blank would be trimmed.
    QosRuleConfig rule = qos::new_rule(5);
    rule.value = bad;
    EXPECT_TRUE(qos::rule_block(rule, vlans, names).empty()) << bad;
  }
  EXPECT_EQ(root.switch_log_entries(),
            std::vector<std::string>(
                2, "APPLY QOSRULE 5 rule left out, its value holds a control character"));
  QosRuleConfig unknown = qos::new_rule(5);
  unknown.qos_type = "COLOUR";
  unknown.value = "1";
  EXPECT_TRUE(qos::rule_block(unknown, vlans, names).empty());

  // A disabled rule, and a staged deletion of an enabled one, remove the rule.
  QosRuleConfig off = qos::new_rule(5);
  // The value is still empty here, yet the removal is sent: taking a rule away needs its number
  // and not a valid value.
  off.enable = false;
  EXPECT_EQ(qos::rule_block(off, vlans, names), (IcliLines{"conf t", "no qos qce 5", "end"}));
  QosRuleConfig deleted = r;
  deleted.marked_delete = 1;
  EXPECT_EQ(qos::rule_block(deleted, vlans, names), (IcliLines{"conf t", "no qos qce 5", "end"}));
}

// ---- On the database ---------------------------------------------------------------

using testing::AreaDb;

// Returns the rows with applied_status 0, which marks a staged row. A failed query makes value()
// throw and so fails the test.
std::vector<QosRuleConfig> staged_rows(storage::ConfigDb& db) {
  return sql::fetch<QosRuleConfig>(
             db, sql::select<QosRuleConfig>().filter(
                     sql::eq(sql::column<QosRuleConfig>("applied_status"), int32_t{0})))
      .value();
}

TEST(QosAreaDbTest, SettersStoreTheWholeRule) {
  AreaDb t(testing::kModel14);
  t.add_ports(10);
  // Twelve staged ports beside ten applied ones: port 11 is refused below because the limit comes
  // from the applied rows.
  for (int32_t p = 1; p <= 12; ++p) t.add(port::new_config(p), false);  // staged: no ports

  QosRuleConfig rule = qos::staged_or_new(3);
  EXPECT_EQ(rule, qos::new_rule(3));
  // The record in hand has the type ETHER, but no rule 3 is stored yet, and the setter goes by the
  // stored rule. Blank text is refused before that is looked at, as the next call shows.
  EXPECT_EQ(qos::set_value(rule, t.db, "0x0800"), refused(QosKind::TypeNotSet));
  EXPECT_EQ(qos::set_value(rule, t.db, "  "), refused(QosKind::EmptyValue));
  EXPECT_TRUE(staged_rows(t.db).empty());

  // The first successful setter stores the rule with its default type, which is what lets
  // set_value succeed further down.
  EXPECT_TRUE(qos::set_port(rule, t.db, " all "));
  EXPECT_EQ(qos::set_port(rule, t.db, "11"), refused(QosKind::PortOutOfRange));
  EXPECT_TRUE(qos::set_port(rule, t.db, "10"));
  EXPECT_TRUE(qos::set_value(rule, t.db, " 0X88CC "));
  EXPECT_EQ(qos::set_queue(rule, t.db, 8), refused(QosKind::QueueOutOfRange));
  EXPECT_TRUE(qos::set_queue(rule, t.db, 7));
  EXPECT_TRUE(qos::set_type(rule, t.db, " dscp "));
  EXPECT_EQ(qos::set_type(rule, t.db, "vlan  id"), refused(QosKind::InvalidType));

  const auto rows = staged_rows(t.db);
  // Five setters succeeded and each added a row; the refused calls in between added none.
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].port, 0);
  EXPECT_EQ(rows[1].port, 10);
  EXPECT_EQ(rows[2].value, "0x88cc");
  EXPECT_EQ(rows[3].queue, 7);
  EXPECT_EQ(rows[4].qos_type, "DSCP");
  EXPECT_EQ(rows[4].value, "0x88cc");  // a new type keeps the old value
  EXPECT_EQ(qos::staged_or_new(3), rows[4]);
  // The value is judged by the type of the newest staged row, now DSCP, so the ether value
  // accepted earlier is refused.
  EXPECT_EQ(qos::check_value(t.db, 3, "10-20").value(), "10-20");
  EXPECT_EQ(qos::check_value(t.db, 3, "0x0800"), refused(QosKind::InvalidDscp));

  // A staged deletion stays one through the setters.
  QosRuleConfig gone = rows[4];
  gone.marked_delete = 1;
  t.add(gone, false);
  QosRuleConfig again = qos::staged_or_new(3);
  EXPECT_EQ(again.marked_delete, 1);
  EXPECT_TRUE(qos::set_queue(again, t.db, 1));
  EXPECT_EQ(staged_rows(t.db).back().marked_delete, 1);

  // The tables are dropped one by one to show which one a call depends on. set_value reads the
  // VLAN table even for a DSCP rule, and a failed read throws.
  t.drop_table("vlanconfigs");
  EXPECT_THROW((void)qos::set_value(again, t.db, "1"), TaskAbort);
  t.drop_table("qosruleconfigs");
  // A failed write is returned as SaveFailed, whereas the read of the same table in the next call
  // throws.
  EXPECT_EQ(qos::set_queue(again, t.db, 2), refused(QosKind::SaveFailed));
  EXPECT_THROW((void)qos::check_value(t.db, 3, "1"), TaskAbort);
  t.drop_table("portconfigs");
  // The rule table is gone as well, yet this throws instead of returning SaveFailed, so the ports
  // are counted before the rule is saved.
  EXPECT_THROW((void)qos::set_port(again, t.db, "3"), TaskAbort);
  EXPECT_EQ(qos::parse_port("all"), 0);  // needs no count
}

TEST(QosAreaDbTest, VlanValuesFollowTheVlanTable) {
  AreaDb t(testing::kModel14);
  t.add(vlan::new_config(1, 2), true);
  t.add(vlan::new_config(2, 2), true);
  t.add(vlan::new_config(3, 2), false);  // staged only: counts
  QosRuleConfig rule = qos::new_rule(1);
  // The type must be stored first; without a staged row set_value would answer TypeNotSet.
  ASSERT_TRUE(qos::set_type(rule, t.db, "vlan id"));
  EXPECT_TRUE(qos::set_value(rule, t.db, "1,2,3"));
  EXPECT_EQ(qos::set_value(rule, t.db, "1,4"), refused(QosKind::InvalidVlanId));
  EXPECT_EQ(qos::set_value(rule, t.db, "1, 2"), refused(QosKind::InvalidVlanId));
}

TEST(QosAreaDbTest, ApplyAndBootLines) {
  AreaDb t(testing::kModel8);
  t.add_ports(8);
  QosRuleConfig ether = qos::new_rule(1);
  ether.value = "0x0800";
  // On the 8-port model port 7 is the first SFP port, so its line names 10GigabitEthernet 1/1.
  ether.port = 7;
  t.add(ether, true);
  QosRuleConfig pcp = qos::new_rule(2);
  pcp.qos_type = "PCP";
  pcp.value = "3";
  t.add(pcp, true);

  // Both rules are applied and none is staged, so a normal apply has nothing to send.
  EXPECT_TRUE(qos::apply_icli(t.db, false).empty());
  const IcliLines boot{"conf t",
                       "qos qce 1 int 10GigabitEthernet 1/1 action cos 0 frame-type etype 0x0800",
                       "end",
                       "conf t",
                       "qos qce 2 int * action cos 0 tag pcp 3",
                       "end"};
  EXPECT_EQ(qos::apply_icli(t.db, true), boot);

  // Rule 1 gets a new type staged (its value no longer suits it), rule 2 a deletion.
  QosRuleConfig retyped = ether;
  // The value 0x0800 is kept but is no DSCP number, so this staged rule yields no block and the
  // apply below holds just the removal of rule 2.
  retyped.qos_type = "DSCP";
  t.add(retyped, false);
  QosRuleConfig gone = pcp;
  gone.marked_delete = 1;
  t.add(gone, false);
  EXPECT_EQ(qos::apply_icli(t.db, false), (IcliLines{"conf t", "no qos qce 2", "end"}));
  // At boot every applied rule is checked against its own type, not the staged one.
  EXPECT_EQ(qos::apply_icli(t.db, true), boot);

  // The newest staged row of a rule is the one sent.
  retyped.value = "10";
  t.add(retyped, false);
  // Rule 1 comes first although its newest row was stored after the deletion of rule 2.
  EXPECT_EQ(qos::apply_icli(t.db, false),
            (IcliLines{"conf t",
                       "qos qce 1 int 10GigabitEthernet 1/1 action cos 0 frame-type ipv4 dscp 10",
                       "end", "conf t", "no qos qce 2", "end"}));
}

}  // namespace
}  // namespace quarvel
