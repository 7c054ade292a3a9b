/*
 * Covers the VLAN area: new rows, the management VLAN, port letters, address conflicts, input
 * checks and the command blocks for the switch. The first part passes tables built in memory, in
 * which an entry holds a VLAN's staged row, its applied row or both. The second part stores rows
 * in a database and calls the overloads that load such a table themselves. Throughout, letter n of
 * a VLAN's tag list belongs to port n, and the boot flag makes applied rows count instead of
 * staged ones.
 */
#include <gtest/gtest.h>

#include "area_test_db.hpp"
#include "areas/ipv4.hpp"
#include "areas/port.hpp"
#include "areas/vlan.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

using vlan::VlanEntry;
using vlan::VlanTable;

// Starts from a new row for zero ports, so the tag list is empty until it is replaced here. The
// IPv4 fields are overwritten even when left out, so VLAN 1 loses its "SYSTEM" address unless the
// caller passes it. The IPv6 address is not touched and stays "SYSTEM" for VLAN 1.
VlanConfig vlan_row(int32_t n, std::string tags, std::string address = "", std::string mask = "",
                    bool ipv4 = false) {
  VlanConfig r = vlan::new_config(n, 0);
  r.port_tags = std::move(tags);
  r.ipv4_address = std::move(address);
  r.ipv4_netmask = std::move(mask);
  r.ipv4_enable = ipv4;
  return r;
}

// In an entry the staged row comes before the applied one. These two helpers fill one side each;
// tests that need both sides write the entry out.
VlanEntry staged(VlanConfig r) { return VlanEntry{r.conf_mark_no, r, std::nullopt}; }
VlanEntry applied(VlanConfig r) { return VlanEntry{r.conf_mark_no, std::nullopt, r}; }

IPv4Config system_row() { return ipv4::default_config(); }

const port::InterfaceNames kNames({}, true);

// VLAN 1 is special: its ports start untagged and its addresses point to the system settings. Any
// other number starts with its ports excluded and its texts empty. With zero ports the letter list
// is empty.
TEST(VlanAreaTest, NewEntries) {
  const VlanConfig one = vlan::new_config(1, 8);
  EXPECT_FALSE(one.id.has_value());
  EXPECT_EQ(one.conf_mark_no, 1);
  EXPECT_TRUE(one.enable);
  EXPECT_EQ(one.port_tags, "UUUUUUUU");
  EXPECT_EQ(one.description, "MANAGEMENT");
  EXPECT_EQ(one.ipv4_address, "SYSTEM");
  EXPECT_EQ(one.ipv4_netmask, "SYSTEM");
  EXPECT_EQ(one.ipv6_address, "SYSTEM");
  EXPECT_FALSE(one.enable_querier || one.ipv4_enable || one.ipv6_enable);
  EXPECT_EQ(one.applied_status, 0);
  EXPECT_EQ(one.marked_delete, 0);

  const VlanConfig ten = vlan::new_config(10, 8);
  EXPECT_EQ(ten.port_tags, "EEEEEEEE");
  EXPECT_TRUE(ten.description.empty() && ten.ipv4_address.empty() && ten.ipv4_netmask.empty() &&
              ten.ipv6_address.empty());
  EXPECT_TRUE(vlan::new_config(10, 0).port_tags.empty());
}

// The management VLAN is the one whose IPv4 address is "SYSTEM". The last argument lets staged
// rows count. With it, the staged deletion of VLAN 1 hands the role to VLAN 5; without it, the
// applied row of VLAN 1 still holds the role. If no row qualifies, the answer is 1.
TEST(VlanAreaTest, ManagementVlan) {
  VlanConfig five = vlan_row(5, "", "SYSTEM");
  VlanConfig one = vlan_row(1, "", "SYSTEM");
  VlanConfig one_deleted = one;
  one_deleted.marked_delete = 1;
  EXPECT_EQ(vlan::management_vlan_id(VlanTable{applied(one), applied(five)}, true), 1u);
  EXPECT_EQ(vlan::management_vlan_id(VlanTable{{1, one_deleted, one}, applied(five)}, true), 5u);
  EXPECT_EQ(vlan::management_vlan_id(VlanTable{{1, one_deleted, one}, applied(five)}, false), 1u);
  EXPECT_EQ(vlan::management_vlan_id(VlanTable{applied(vlan_row(1, "")), staged(five)}, false), 1u);
  EXPECT_EQ(vlan::management_vlan_id(VlanTable{applied(vlan_row(1, "")), staged(five)}, true), 5u);
  EXPECT_EQ(vlan::management_vlan_id(VlanTable{}, true), 1u);
}

TEST(VlanAreaTest, PortTagCheck) {
  using Kind = vlan::VlanPortTagError::Kind;
  // Port 3 is untagged in VLAN 10, port 5 double tagged in VLAN 12 and port 6 QinQ in VLAN 13.
  // VLAN 20 is the one being edited, so its own letters must not get in the way.
  const VlanTable table{
      staged(vlan_row(10, "EEU")),      applied(vlan_row(11, "EEUEE")),
      staged(vlan_row(12, "EEEED")),    staged(vlan_row(13, "EEEEEQ")),
      staged(vlan_row(20, "UUUUUUUU")),
  };
  struct Case {
    uint32_t port;
    const char* tag;
    std::optional<vlan::VlanPortTagError> error;
  };
  // The rows also fix the order of the checks. Port 9 with the unknown letter X reports the port,
  // so the range is tested before the letter. Blanks around the tag are ignored: " D " gets as far
  // as the clash with VLAN 10. The error names the letter the other VLAN holds, not the one
  // requested, and T or E can share port 3 with an untagged member.
  const Case cases[] = {
      {3, "UT", vlan::VlanPortTagError{Kind::InvalidTag}},
      {3, "", vlan::VlanPortTagError{Kind::InvalidTag}},
      {3, "  ", vlan::VlanPortTagError{Kind::InvalidTag}},
      {0, "U", vlan::VlanPortTagError{Kind::PortZero}},
      {9, "X", vlan::VlanPortTagError{Kind::PortBeyondCount}},
      {4294967295u, "U", vlan::VlanPortTagError{Kind::PortBeyondCount}},
      {3, "X", vlan::VlanPortTagError{Kind::InvalidTag}},
      {3, "u", vlan::VlanPortTagError{Kind::InvalidTag}},
      {3, "\xC3\x9C", vlan::VlanPortTagError{Kind::InvalidTag}},  // one character, not a letter
      {3, "U", vlan::VlanPortTagError{Kind::AlreadyUntagged, 10}},
      {3, " D ", vlan::VlanPortTagError{Kind::AlreadyUntagged, 10}},
      {5, "Q", vlan::VlanPortTagError{Kind::AlreadyDoubleTagged, 12}},
      {6, "U", vlan::VlanPortTagError{Kind::AlreadyQinQ, 13}},
      {3, "T", std::nullopt},
      {3, "E", std::nullopt},
      {4, "U", std::nullopt},
      {8, "U", std::nullopt},  // beyond the other VLANs' letter lists
  };
  for (const auto& c : cases) {
    const auto result = vlan::check_port_tag(table, 8, c.port, c.tag, 20);
    if (c.error) {
      EXPECT_EQ(result, std::unexpected(*c.error)) << c.port << " " << c.tag;
    } else {
      EXPECT_TRUE(result.has_value())
          << c.port << " " << c.tag << ": " << result.error().to_string();
    }
  }
  // Only VLANs with a staged row count: U at port 3 of applied-only VLAN 11 is no clash.
  EXPECT_TRUE(vlan::check_port_tag(VlanTable{applied(vlan_row(10, "EEU"))}, 8, 3, "U", 20));
  // The VLAN's own row never clashes with itself.
  EXPECT_TRUE(vlan::check_port_tag(VlanTable{staged(vlan_row(10, "EEU"))}, 8, 3, "U", 10));

  EXPECT_EQ((vlan::VlanPortTagError{Kind::PortZero}.to_string()),
            "Port number must greater than 0");
  EXPECT_EQ((vlan::VlanPortTagError{Kind::PortBeyondCount}.to_string()),
            "Port number must smaller than the number of ports");
  EXPECT_EQ((vlan::VlanPortTagError{Kind::InvalidTag}.to_string()),
            "Requested tag must be either <E,U,T,D,Q>");
  EXPECT_EQ((vlan::VlanPortTagError{Kind::AlreadyQinQ, 13}.to_string()),
            "Port already QinQ in VLAN 13");
  EXPECT_EQ((vlan::VlanPortTagError{Kind::AlreadyUntagged, 10}.to_string()),
            "Port already UnTagged in VLAN 10");
  EXPECT_EQ((vlan::VlanPortTagError{Kind::AlreadyDoubleTagged, 12}.to_string()),
            "Port already Double Tagged in VLAN 12");
}

TEST(VlanAreaTest, AddressConflicts) {
  using Kind = vlan::VlanConflictError::Kind;
  const VlanConfig own = vlan_row(10, "", "10.0.0.1", "255.255.255.0", true);
  const auto check = [&](const VlanTable& table, std::optional<IPv4Config> system = system_row(),
                         bool boot = false) {
    return vlan::ip_conflicts(own, 10, table, system, boot);
  };
  // VLAN 1 takes its address from the system settings, so its "SYSTEM" text is not compared as an
  // address and is no error.
  EXPECT_TRUE(check({applied(vlan_row(1, "", "SYSTEM", "SYSTEM", true))}));
  EXPECT_EQ(
      check({staged(own), applied(vlan_row(20, "", "10.0.0.9", "255.255.255.0", true))}),
      std::unexpected(vlan::VlanConflictError{Kind::VlanConflict, "The networks are equal", 20}));
  EXPECT_EQ(
      check({},
            [] {
              IPv4Config s = system_row();
              s.address = "10.0.0.20";
              return s;
            }()),
      std::unexpected(vlan::VlanConflictError{Kind::SystemConflict, "The networks are equal"}));
  // Without a system row that comparison is skipped and is not reported as an error.
  EXPECT_TRUE(check({}, std::nullopt));

  // VLANs that get no interface of their own take no part.
  VlanConfig empty = vlan_row(20, "", "", "", true);
  VlanConfig garbage = vlan_row(21, "", "none", "255.255.255.0", true);
  VlanConfig ipv4_off = vlan_row(22, "", "10.0.0.9", "255.255.255.0", false);
  VlanConfig disabled = vlan_row(23, "", "10.0.0.9", "255.255.255.0", true);
  disabled.enable = false;
  VlanConfig deleted = vlan_row(24, "", "10.0.0.9", "255.255.255.0", true);
  deleted.marked_delete = 1;
  // VLANs 22, 23 and 24 carry an address that would clash, so each passes for one reason alone:
  // IPv4 off, VLAN disabled, or deletion staged. For VLAN 24 the staged deletion outweighs the
  // applied row that still has the address.
  EXPECT_TRUE(check({staged(empty),
                     staged(garbage),
                     staged(ipv4_off),
                     staged(disabled),
                     {24, deleted, vlan_row(24, "", "10.0.0.9", "255.255.255.0", true)}}));

  // At boot the other VLANs count as applied: a staged, unapplied address does not
  // block an applied one.
  const VlanTable pending{
      {20, vlan_row(20, "", "10.0.0.9", "255.255.255.0", true), vlan_row(20, "")}};
  EXPECT_FALSE(check(pending));
  EXPECT_TRUE(check(pending, system_row(), true));

  const vlan::VlanConflictError conflict{Kind::VlanConflict, "The networks are equal", 20};
  EXPECT_EQ(conflict.to_string(),
            "Config can't apply ip/mask, due to conflict with vlan 20 please update mask or ip "
            "for either vlan before apply, issue: The networks are equal");
  EXPECT_EQ((vlan::VlanConflictError{Kind::SystemConflict, "Not an IP x"}.to_string()),
            "Config can't apply ip/mask, due to conflict with system ip/mask settings, please "
            "update the system ip/mask or this vlan ip/mask before apply, issue: Not an IP x");
  EXPECT_EQ((vlan::VlanConflictError{Kind::DbIssue}.to_string()),
            "Vlan won't be applied due to db issue, please try updating previous value again");
}

TEST(VlanAreaTest, WriterCheck) {
  using Kind = vlan::VlanInputError::Kind;
  struct Case {
    // The changes are lambdas without captures, which convert to plain function pointers. Each is
    // applied to a fresh row for VLAN 10 that passes by itself, so an error comes from that
    // change.
    void (*change)(VlanConfig&);
    std::optional<Kind> error;
  };
  const Case cases[] = {
      {[](VlanConfig&) {}, std::nullopt},
      {[](VlanConfig& c) {
         c.ipv4_enable = true;
         c.ipv4_address = "10.1.2.3";
         c.ipv4_netmask = "255.255.0.0";
       },
       std::nullopt},
      {[](VlanConfig& c) {
         c.ipv6_enable = true;
         c.ipv6_address = "2601::1/64";
       },
       std::nullopt},
      {[](VlanConfig& c) { c.ipv4_address = "SYSTEM"; }, std::nullopt},
      {[](VlanConfig& c) { c.ipv4_enable = true; }, Kind::InvalidIpv4Address},
      {[](VlanConfig& c) { c.ipv4_address = "10.1.2.3\nno vlan 1"; }, Kind::InvalidIpv4Address},
      {[](VlanConfig& c) { c.ipv4_address = "10.1.2"; }, Kind::InvalidIpv4Address},
      {[](VlanConfig& c) { c.ipv4_netmask = "255.0.255.0"; }, Kind::InvalidIpv4Netmask},
      {[](VlanConfig& c) {
         c.ipv4_address = "10.1.2.3";
         c.ipv4_enable = true;
       },
       Kind::InvalidIpv4Netmask},
      {[](VlanConfig& c) { c.ipv6_address = "2601::1"; }, Kind::InvalidIpv6Address},
      {[](VlanConfig& c) { c.ipv6_enable = true; }, Kind::InvalidIpv6Address},
  };
  for (const auto& c : cases) {
    VlanConfig config = vlan::new_config(10, 4);
    c.change(config);
    const auto result = vlan::check_config(config);
    if (c.error) {
      EXPECT_EQ(result, std::unexpected(vlan::VlanInputError{*c.error}));
    } else {
      EXPECT_TRUE(result.has_value()) << result.error().to_string();
    }
  }
  EXPECT_EQ((vlan::VlanInputError{Kind::InvalidIpv4Netmask}.to_string()), "Netmask invalid");
}

IcliLines group(std::initializer_list<std::string_view> lines) { return lines; }

// Puts groups into one list in the given order, so an expected value can be read block by block,
// each from "conf t" to "end".
IcliLines join(std::initializer_list<IcliLines> groups) {
  IcliLines all;
  for (const auto& g : groups) all.insert(all.end(), g.begin(), g.end());
  return all;
}

// Fixes the order within a VLAN's block: create the VLAN, set its addresses, then its ports by
// number. The addresses change from step to step while the port part must stay the same.
TEST(VlanAreaTest, EnabledVlanLines) {
  testing::TempRoot root;
  VlanConfig ten = vlan_row(10, "ETU", "10.0.0.1", "255.255.255.0", true);
  const VlanTable table{applied(vlan_row(1, "UEEE", "SYSTEM", "SYSTEM")), staged(ten)};
  // The letters of "ETU" in turn. E takes the port out of the VLAN, T lets in tagged frames only,
  // and U also makes VLAN 10 the native VLAN. VLAN 1 has no letter that conflicts on ports 2 and
  // 3, so their frame types are not mixed.
  const IcliLines port_groups = join({
      group({"conf t", "int 2.5GigabitEthernet 1/1", "switchport hybrid allowed vlan remove 10",
             "end"}),
      group({"conf t", "int 2.5GigabitEthernet 1/2", "switchport hybrid egress-tag all",
             "switchport hybrid port-type c-port", "switchport hybrid acceptable-frame-type tagged",
             "switchport hybrid allowed vlan add 10", "switchport mode hybrid", "end"}),
      group({"conf t", "int 2.5GigabitEthernet 1/3", "no switchport hybrid egress-tag",
             "switchport hybrid port-type c-port",
             "switchport hybrid acceptable-frame-type untagged", "switchport hybrid native vlan 10",
             "switchport hybrid allowed vlan add 10", "switchport mode hybrid", "end"}),
  });
  EXPECT_EQ(vlan::vlan_block(ten, table, system_row(), false, kNames),
            join({group({"conf t", "vlan 10", "end"}),
                  group({"conf t", "int vlan 10", "ip address 10.0.0.1 255.255.255.0", "end"}),
                  group({"conf t", "int vlan 10", "no ipv6 address", "end"}), port_groups}));

  // IPv4 off: the interface goes, and no IPv6 line is needed.
  ten.ipv4_enable = false;
  EXPECT_EQ(vlan::vlan_block(ten, table, system_row(), false, kNames),
            join({group({"conf t", "vlan 10", "end"}),
                  group({"conf t", "no interface vlan 10", "end"}), port_groups}));

  // IPv6 on.
  ten.ipv6_enable = true;
  ten.ipv6_address = "2601::1/64";
  // The interface is removed before it is entered again for IPv6. In the other order the removal
  // would take the new IPv6 address with it.
  EXPECT_EQ(
      vlan::vlan_block(ten, table, system_row(), false, kNames),
      join({group({"conf t", "vlan 10", "end"}), group({"conf t", "no interface vlan 10", "end"}),
            group({"conf t", "int vlan 10", "ipv6 address 2601::1/64", "end"}), port_groups}));

  // Both addresses "SYSTEM": no address group at all, whatever the flags.
  ten.ipv4_address = ten.ipv6_address = "SYSTEM";
  ten.ipv4_enable = true;
  EXPECT_EQ(vlan::vlan_block(ten, table, system_row(), false, kNames),
            join({group({"conf t", "vlan 10", "end"}), port_groups}));
  // Covers the four calls above: none of them refused an address or left out a line.
  EXPECT_TRUE(root.switch_log_entries().empty());
}

TEST(VlanAreaTest, FrameTypesFollowTheOtherVlans) {
  const VlanConfig ten = vlan_row(10, "TUT");
  // Port 1: T here, U in VLAN 1 -> all; port 2: U here, T in VLAN 20 -> all.
  const VlanTable table{applied(vlan_row(1, "UEE", "SYSTEM")), staged(ten),
                        staged(vlan_row(20, "ET"))};
  // VLAN 20 has letters for two ports only. Port 3 is past the end of its list and counts as no
  // member there, so it stays tagged-only.
  const IcliLines lines = vlan::vlan_block(ten, table, system_row(), false, kNames);
  // "vlan 10" and "no interface vlan 10" groups, then 8 + 9 + 8 port lines.
  ASSERT_EQ(lines.size(), 31u);
  // A T port normally gets "egress-tag all". Port 1 is also untagged in VLAN 1, and tagging all
  // frames on the way out would tag those as well, so the setting is taken back. Indexes 0 to 5
  // are the VLAN and interface groups; port 1 starts at 6.
  EXPECT_EQ(lines[8], "no switchport hybrid egress-tag");
  EXPECT_EQ(lines[10], "switchport hybrid acceptable-frame-type all");
  EXPECT_EQ(lines[18], "switchport hybrid acceptable-frame-type all");
  // Port 2 needs nine lines because of its native VLAN and fills 14 to 22, so port 3 starts at 23.
  EXPECT_EQ(lines[25], "switchport hybrid egress-tag all");
  EXPECT_EQ(lines[27], "switchport hybrid acceptable-frame-type tagged");

  // D and Q: unaware, all frames, native VLAN.
  const VlanConfig dq = vlan_row(30, "DQ");
  const IcliLines dq_lines =
      vlan::vlan_block(dq, VlanTable{staged(dq)}, system_row(), false, kNames);
  // Six lines for the VLAN and its interface come first, so the range from 6 up to 15 is the nine
  // lines of port 1, the one with letter D.
  EXPECT_EQ(
      IcliLines(dq_lines.begin() + 6, dq_lines.begin() + 15),
      group({"conf t", "int 2.5GigabitEthernet 1/1", "no switchport hybrid egress-tag",
             "switchport hybrid port-type unaware", "switchport hybrid acceptable-frame-type all",
             "switchport hybrid native vlan 30", "switchport hybrid allowed vlan add 30",
             "switchport mode hybrid", "end"}));
}

// Deletion and disabling both send "no vlan", but only deletion cleans up the ports. The first row
// is marked both ways, and deletion wins. Its letters are undone one by one: D puts the native
// VLAN back to 1, T removes the VLAN from the port, and E needs nothing. The disabled VLAN sends
// neither ports nor its address.
TEST(VlanAreaTest, DeletedAndDisabledVlans) {
  VlanConfig gone = vlan_row(10, "DTE");
  gone.marked_delete = 1;
  gone.enable = false;
  EXPECT_EQ(vlan::vlan_block(gone, VlanTable{staged(gone)}, system_row(), false, kNames),
            join({group({"conf t", "no vlan 10", "end"}),
                  group({"conf t", "int 2.5GigabitEthernet 1/1", "switchport hybrid native vlan 1",
                         "end"}),
                  group({"conf t", "int 2.5GigabitEthernet 1/2",
                         "switchport hybrid allowed vlan remove 10", "end"})}));
  VlanConfig off = vlan_row(11, "UUU", "10.0.0.1", "255.255.255.0", true);
  off.enable = false;
  EXPECT_EQ(vlan::vlan_block(off, VlanTable{staged(off)}, system_row(), false, kNames),
            group({"conf t", "no vlan 11", "end"}));
}

TEST(VlanAreaTest, RefusedAddressIsLoggedAndLeftOut) {
  testing::TempRoot root;
  const VlanConfig ten = vlan_row(10, "", "10.0.0.1", "255.255.255.0", true);
  const VlanConfig twenty = vlan_row(20, "", "10.0.0.2", "255.255.255.0", true);
  const IcliLines lines =
      vlan::vlan_block(ten, VlanTable{staged(ten), applied(twenty)}, system_row(), false, kNames);
  EXPECT_EQ(lines, join({group({"conf t", "vlan 10", "end"}),
                         group({"conf t", "int vlan 10", "no ipv6 address", "end"})}));
  EXPECT_EQ(root.switch_log_entries(),
            std::vector<std::string>{
                "APPLY VLAN 10 Config can't apply ip/mask, due to conflict with vlan 20 please "
                "update mask or ip for either vlan before apply, issue: The networks are equal"});
}

TEST(VlanAreaTest, UnsafeAddressNeverReachesALine) {
  testing::TempRoot root;
  // With "SYSTEM" as its IPv4 address the VLAN gets no IPv4 group, not even the removal of its
  // interface, so the IPv6 group is the only one that follows.
  VlanConfig ten = vlan_row(10, "", "SYSTEM");
  ten.ipv6_enable = true;
  ten.ipv6_address = "2601::1/64\nno vlan 1";
  const IcliLines lines =
      vlan::vlan_block(ten, VlanTable{staged(ten)}, system_row(), false, kNames);
  // The address line is dropped and its frame stays: the interface is entered and left without a
  // change.
  EXPECT_EQ(lines,
            join({group({"conf t", "vlan 10", "end"}), group({"conf t", "int vlan 10", "end"})}));
  ASSERT_EQ(root.switch_log_entries().size(), 1u);
  EXPECT_TRUE(root.switch_log_entries()[0].starts_with("APPLY VLAN 10 ICLI line left out"));
}

// ---- On the database ---------------------------------------------------------------

using testing::AreaDb;

// The overload without a count finds the number of ports in the database by itself. Having no
// ports is no error here and gives an empty list, while a failed read ends the task.
TEST(VlanAreaDbTest, NewEntryCountsTheAppliedPorts) {
  AreaDb t(testing::kModel8);
  EXPECT_TRUE(vlan::new_config(10).port_tags.empty());  // no port rows yet
  t.add_ports(8);
  t.add(port::new_config(2), false);  // a staged port change must not add a letter
  t.add(port::new_config(9), false);
  EXPECT_EQ(vlan::new_config(1).port_tags, "UUUUUUUU");
  EXPECT_EQ(vlan::new_config(10).port_tags, "EEEEEEEE");

  t.drop_table("portconfigs");
  // Caught by hand because the text matters as well as the type. Just its start is compared; the
  // rest comes from the error behind it.
  try {
    (void)vlan::new_config(10);
    ADD_FAILURE() << "no TaskAbort";
  } catch (const TaskAbort& e) {
    EXPECT_TRUE(
        std::string_view(e.what()).starts_with("PortConfig not defined before generating VLANs: "))
        << e.what();
  }
}

// The database overload does not treat applied rows as the table overload does. There an applied
// VLAN without a staged row was ignored; here VLAN 11 blocks port 4.
TEST(VlanAreaDbTest, PortTagCheckOnTheDatabase) {
  using Kind = vlan::VlanPortTagError::Kind;
  AreaDb t(testing::kModel14);
  t.add_ports(14);
  for (int32_t p = 1; p <= 14; ++p) t.add(port::new_config(p), false);  // staged, not ports
  t.add(vlan_row(10, "EEU"), false);
  t.add(vlan_row(11, "EEEU"), true);
  VlanConfig going = vlan_row(12, "EEEEQ");
  t.add(going, true);
  going.marked_delete = 1;
  t.add(going, false);
  // Port 15 is refused although 28 port rows are stored, since just the 14 applied ones count as
  // ports.
  EXPECT_EQ(vlan::check_port_tag(t.db, 15, "T", 20),
            std::unexpected(vlan::VlanPortTagError{Kind::PortBeyondCount}));
  EXPECT_TRUE(vlan::check_port_tag(t.db, 14, "T", 20));
  EXPECT_EQ(vlan::check_port_tag(t.db, 3, "U", 20),
            std::unexpected(vlan::VlanPortTagError{Kind::AlreadyUntagged, 10}));
  // An applied VLAN holds its ports as a staged one does; a staged deletion holds none.
  EXPECT_EQ(vlan::check_port_tag(t.db, 4, "U", 20),
            std::unexpected(vlan::VlanPortTagError{Kind::AlreadyUntagged, 11}));
  EXPECT_TRUE(vlan::check_port_tag(t.db, 5, "U", 20));
  EXPECT_TRUE(vlan::port_untagged_elsewhere(t.db, 4, 20));
  // VLAN 11 is the one holding port 4 untagged. When it is itself the VLAN asked about, no other
  // is left.
  EXPECT_FALSE(vlan::port_untagged_elsewhere(t.db, 4, 11));
  EXPECT_FALSE(vlan::port_tagged_elsewhere(t.db, 4, 20));

  // The tag is checked before anything is read; a failed count ends the task.
  t.drop_table("portconfigs");
  EXPECT_EQ(vlan::check_port_tag(t.db, 3, "UT", 20),
            std::unexpected(vlan::VlanPortTagError{Kind::InvalidTag}));
  EXPECT_THROW((void)vlan::check_port_tag(t.db, 3, "U", 20), TaskAbort);
}

TEST(VlanAreaDbTest, ManagementVlanAndConflicts) {
  using Kind = vlan::VlanConflictError::Kind;
  AreaDb t(testing::kModel14);
  EXPECT_EQ(vlan::management_vlan_id(t.db, true), 1u);
  t.add(vlan_row(1, "", "SYSTEM"), true);
  t.add(vlan_row(5, "", "SYSTEM"), false);
  // VLANs 1 and 5 both carry "SYSTEM" at this point, and the answer is 1.
  EXPECT_EQ(vlan::management_vlan_id(t.db, true), 1u);
  VlanConfig one_gone = vlan_row(1, "", "SYSTEM");
  one_gone.marked_delete = 1;
  t.add(one_gone, false);
  EXPECT_EQ(vlan::management_vlan_id(t.db, true), 5u);
  EXPECT_EQ(vlan::management_vlan_id(t.db, false), 1u);

  IPv4Config system = ipv4::default_config();
  t.add(system, true);
  t.add(vlan_row(10, "", "10.0.0.1", "255.255.255.0", true), true);
  // At boot the applied row of VLAN 10 is checked. Outside boot the VLAN must have a staged row,
  // and a missing one is reported as a database issue, the same as for the unknown VLAN 99.
  EXPECT_TRUE(vlan::check_ip_conflicts(t.db, 10, true));
  EXPECT_EQ(vlan::check_ip_conflicts(t.db, 10, false),
            std::unexpected(vlan::VlanConflictError{Kind::DbIssue}));  // no staged row
  EXPECT_EQ(vlan::check_ip_conflicts(t.db, 99, true),
            std::unexpected(vlan::VlanConflictError{Kind::DbIssue}));
  system.address = "10.0.0.7";
  t.add(system, false);  // a staged system address in the same network
  EXPECT_TRUE(vlan::check_ip_conflicts(t.db, 10, true));  // at boot only applied rows count
  t.add(vlan_row(10, "", "10.0.0.1", "255.255.255.0", true), false);
  EXPECT_EQ(vlan::check_ip_conflicts(t.db, 10, false).error().kind, Kind::SystemConflict);
}

// VLAN 1 is untagged on each port and takes its addresses from the system, so it gives three lines
// for the VLAN and nine per port: 3 + 9 x 14 = 129 on one model, 3 + 9 x 8 = 75 on the other.
TEST(VlanAreaDbTest, BootSendsTheManagementVlanOnEveryModel) {
  for (const auto& [model, ports] :
       {std::pair{testing::kModel14, 14}, std::pair{testing::kModel8, 8}}) {
    AreaDb t(model);
    t.add_ports(ports);
    t.add(vlan::new_config(1), true);
    // Tags every port in VLAN 7. Were this row to count at boot, the ports of VLAN 1 would be
    // mixed and take all frames; the last check of the loop expects untagged.
    t.add(vlan_row(7, std::string(static_cast<size_t>(ports), 'T')), false);  // staged: not at boot
    const IcliLines lines = vlan::apply_icli(t.db, true);
    ASSERT_EQ(lines.size(), 3u + 9u * static_cast<size_t>(ports)) << model;
    EXPECT_EQ(IcliLines(lines.begin(), lines.begin() + 3), group({"conf t", "vlan 1", "end"}));
    const std::string last_sfp = "int 10GigabitEthernet 1/2";
    // Skips to the second line of the last port's group, index 67 with 8 ports. That port is SFP
    // cage 2, and the interface is numbered by the cage, not by the port.
    EXPECT_EQ(lines[3 + 9 * static_cast<size_t>(ports - 1) + 1], last_sfp);
    EXPECT_EQ(lines[3 + 4], "switchport hybrid acceptable-frame-type untagged");
  }
}

TEST(VlanAreaDbTest, ApplySendsTheStagedVlans) {
  AreaDb t(testing::kModel8);
  t.add_ports(8);
  t.add(vlan::new_config(1), true);
  EXPECT_TRUE(vlan::apply_icli(t.db, false).empty());

  // Ports 7 and 8 are the SFP cages 1 and 2, so the letters U and T at the end of the list turn
  // into the two 10G interfaces below.
  VlanConfig gone = vlan_row(10, "EEEEEEUT");
  t.add(gone, true);
  gone.marked_delete = 1;
  t.add(gone, false);
  const VlanConfig twenty = vlan_row(20, "TEEEEEEE", "10.0.0.1", "255.255.255.0", true);
  t.add(twenty, false);
  // VLANs go out in ascending order, and the applied VLAN 1 is not sent again. The part for VLAN
  // 20 is taken from vlan_block with the loaded table, so this test fixes how the blocks are put
  // together and leaves their content to the tests above. No system row was stored, hence the
  // nullopt.
  EXPECT_EQ(vlan::apply_icli(t.db, false),
            join({group({"conf t", "no vlan 10", "end"}),
                  group({"conf t", "int 10GigabitEthernet 1/1", "switchport hybrid native vlan 1",
                         "end"}),
                  group({"conf t", "int 10GigabitEthernet 1/2",
                         "switchport hybrid allowed vlan remove 10", "end"}),
                  vlan::vlan_block(twenty, *vlan::load_table(t.db), std::nullopt, false,
                                   port::interface_names(t.db))}));
  // Port 1 is untagged in VLAN 1: the tagged member of VLAN 20 takes all frames.
  // (the deletion's 11 lines, VLAN 20's own, IPv4 and IPv6 groups, then port 1)
  EXPECT_EQ(vlan::apply_icli(t.db, false)[11 + 3 + 4 + 4 + 4],
            "switchport hybrid acceptable-frame-type all");
}

}  // namespace
}  // namespace quarvel
