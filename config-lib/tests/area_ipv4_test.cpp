/*
 * Checks the IPv4 settings from input text to switch command lines, first with plain records and
 * then on a database. The plain tests fix the validation rules, the VLAN conflict rule and the
 * exact lines for a new row, an old row and a VLAN number. The database tests then check which
 * applied and staged rows are chosen, often by comparing with the builder's own result. VLAN and
 * IPv6 rows take part because the VLAN whose address is "SYSTEM" decides which interface carries
 * the switch's address.
 */
#include <gtest/gtest.h>

#include "area_test_db.hpp"
#include "areas/ipv4.hpp"
#include "areas/ipv6.hpp"
#include "areas/syslog.hpp"
#include "areas/vlan.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

using ipv4::Ipv4InputError;

// The defaults have to pass the same check as user input. The second name server is checked for
// syntax alone, so its value can change without touching this test.
TEST(Ipv4AreaTest, DefaultRecord) {
  const IPv4Config c = ipv4::default_config();
  EXPECT_FALSE(c.id.has_value());
  EXPECT_EQ(c.mode, "STATIC");
  EXPECT_EQ(c.address, "192.168.1.20");
  EXPECT_EQ(c.netmask, "255.255.255.0");
  EXPECT_EQ(c.gateway, "192.168.1.1");
  EXPECT_EQ(c.primary_dns, "192.168.1.1");
  EXPECT_TRUE(ipv4::is_address(c.secondary_dns));
  EXPECT_EQ(c.applied_status, 0);
  EXPECT_TRUE(ipv4::check_config(c).has_value());
}

// Exactly four decimal parts are accepted, with nothing around them. Leading zeros as in "001" are
// refused; some parsers read them as octal.
TEST(Ipv4AreaTest, AddressSyntax) {
  for (const char* good : {"192.168.1.1", "0.0.0.0", "255.255.255.255", "10.0.0.1"}) {
    EXPECT_TRUE(ipv4::is_address(good)) << good;
  }
  for (const char* bad : {"", "10.1", "1.2.3.4.5", "256.1.1.1", "192.168.001.1", " 1.2.3.4",
                          "1.2.3.4 ", "1.2.3.4\n", "a.b.c.d", "1.2.3.4/24"}) {
    EXPECT_FALSE(ipv4::is_address(bad)) << bad;
  }
  for (const char* good :
       {"255.255.255.0", "255.255.0.0", "0.0.0.0", "255.255.255.255", "255.255.255.128"}) {
    EXPECT_TRUE(ipv4::is_netmask(good)) << good;
  }
  for (const char* bad : {"255.255.0.255", "255.0.255.0", "0.255.255.255", "255.255.255", ""}) {
    EXPECT_FALSE(ipv4::is_netmask(bad)) << bad;
  }
}

// parse_mode() trims, ignores case and returns the upper-case form. check_config() accepts that
// form alone, so a row with "static" fails there and the text has to go through parse_mode()
// first.
TEST(Ipv4AreaTest, WriterChecks) {
  using Kind = Ipv4InputError::Kind;
  EXPECT_EQ(ipv4::parse_mode(" static ").value(), "STATIC");
  EXPECT_EQ(ipv4::parse_mode("Dhcp").value(), "DHCP");
  EXPECT_EQ(ipv4::parse_mode("bootp").error().to_string(),
            "IPv4 mode must be either \"dhcp\" or \"static\"");
  EXPECT_EQ(ipv4::check_address("10.1.2").error().to_string(),
            "IPv4 address must be a valid IPv4 address");
  EXPECT_EQ(ipv4::check_netmask("255.255.0.255").error().to_string(), "Netmask invalid");
  EXPECT_TRUE(ipv4::check_netmask("255.255.255.0"));
  EXPECT_EQ(ipv4::check_gateway("gw").error().to_string(),
            "IPv4 gateway must be a valid IPv4 address");
  EXPECT_EQ(ipv4::check_dns1("1.1.1.1\nend").error().to_string(),
            "IPv4 dns1 must be a valid IPv4 address");
  EXPECT_EQ(ipv4::check_dns2("x").error().to_string(), "IPv4 dns2 must be a valid IPv4 address");
  EXPECT_TRUE(ipv4::check_dns1("  "));  // no name server
  // Blanks alone mean an empty entry, but a newline is not treated as a blank, since it would end
  // the command line.
  EXPECT_FALSE(ipv4::check_dns1(" \n"));

  struct Case {
    void (*change)(IPv4Config&);
    std::optional<Kind> error;
  };
  const Case cases[] = {
      {[](IPv4Config& c) { c.mode = "static"; }, Kind::InvalidMode},
      {[](IPv4Config& c) { c.address = ""; }, Kind::InvalidAddress},
      {[](IPv4Config& c) { c.netmask = "255.0.255.0"; }, Kind::InvalidNetmask},
      {[](IPv4Config& c) { c.gateway = "1.2.3.4 5.6.7.8"; }, Kind::InvalidGateway},
      {[](IPv4Config& c) { c.primary_dns = "dns"; }, Kind::InvalidDns1},
      {[](IPv4Config& c) { c.secondary_dns = "1.1.1.1\r"; }, Kind::InvalidDns2},
      {[](IPv4Config& c) { c.secondary_dns = ""; }, std::nullopt},
      {[](IPv4Config& c) {
         // DHCP needs no address, netmask or gateway, so empty ones pass. A value that is present
         // is still checked, as the next case shows with "x".
         c.mode = "DHCP";
         c.address = c.netmask = c.gateway = "";
       },
       std::nullopt},
      {[](IPv4Config& c) {
         c.mode = "DHCP";
         c.address = "x";
       },
       Kind::InvalidAddress},
  };
  for (const auto& c : cases) {
    // A fresh default for each case keeps the changes from adding up.
    IPv4Config config = ipv4::default_config();
    c.change(config);
    const auto result = ipv4::check_config(config);
    if (c.error) {
      EXPECT_EQ(result, std::unexpected(Ipv4InputError{*c.error}));
    } else {
      // The streamed error() is evaluated just when the expectation fails, which is when the
      // result does hold an error.
      EXPECT_TRUE(result.has_value()) << result.error().to_string();
    }
  }
}

TEST(Ipv4AreaTest, VlanConflicts) {
  using Kind = ipv4::Ipv4ConflictError::Kind;
  const IPv4Config staged = ipv4::default_config();  // 192.168.1.20/24
  const auto vlan_row = [](int32_t n, std::string address, bool on = true) {
    VlanConfig r = vlan::new_config(n, 0);
    r.ipv4_address = std::move(address);
    r.ipv4_netmask = "255.255.255.0";
    r.ipv4_enable = on;
    return r;
  };
  const std::vector<VlanConfig> clash{vlan_row(1, "SYSTEM"), vlan_row(10, "10.0.0.1"),
                                      vlan_row(20, "192.168.1.5")};
  EXPECT_EQ(
      ipv4::vlan_conflicts(staged, clash),
      std::unexpected(ipv4::Ipv4ConflictError{Kind::VlanConflict, "The networks are equal", 20}));
  // An empty or invalid address, a VLAN without IPv4 or a deletion does not count.
  VlanConfig deleted = vlan_row(40, "192.168.1.5");
  deleted.marked_delete = 1;
  // VLANs 30 and 40 hold the clashing address on purpose: they pass only because one has IPv4 off
  // and the other is marked for deletion.
  const std::vector<VlanConfig> quiet{vlan_row(1, "SYSTEM"), vlan_row(10, ""), vlan_row(20, "none"),
                                      vlan_row(30, "192.168.1.5", false), deleted};
  EXPECT_TRUE(ipv4::vlan_conflicts(staged, quiet));

  EXPECT_EQ((ipv4::Ipv4ConflictError{Kind::VlanConflict, "The networks are equal", 20}.to_string()),
            "Config can't apply ip/mask for vlan 20, due to conflict with system ip/mask please "
            "update mask or ip for either the vlan or system before apply, issue: The networks are "
            "equal");
  EXPECT_EQ((ipv4::Ipv4ConflictError{Kind::DbIssue}.to_string()),
            "IPv4 settings won't be applied due to db issue, please try updating previous value "
            "again");
}

// The arguments are the new row, the old row and the VLAN number. An old static route is undone
// before the interface is entered, and "exit" leaves the interface because routes and name servers
// are global commands. A DHCP row sets neither, so its lines go straight to "end".
TEST(Ipv4AreaTest, BuilderLines) {
  const IPv4Config def = ipv4::default_config();
  const std::string dns2 = "ip name-server 1 " + def.secondary_dns;
  // Boot: the applied row is both old and new, so no undo line.
  EXPECT_EQ(ipv4::build_lines(def, def, 1),
            (IcliLines{"conf t", "int vlan 1", "ip address 192.168.1.20 255.255.255.0", "exit",
                       "ip route 0.0.0.0 0.0.0.0 192.168.1.1", "ip name-server 0 192.168.1.1", dns2,
                       "end"}));

  IPv4Config dhcp = def;
  dhcp.mode = "DHCP";
  EXPECT_EQ(ipv4::build_lines(dhcp, def, 1),
            (IcliLines{"conf t", "no ip route 0.0.0.0 0.0.0.0 192.168.1.1", "int vlan 1",
                       "ip address dhcp", "end"}));
  IPv4Config other = def;
  other.mode = "dhcp";  // neither mode: handled as DHCP without undoing the route
  EXPECT_EQ(ipv4::build_lines(other, def, 1),
            (IcliLines{"conf t", "int vlan 1", "ip address dhcp", "end"}));

  // From DHCP to static, the DHCP client is switched off inside the interface before the fixed
  // address is set. The old row adds no route removal, although it still holds a gateway.
  EXPECT_EQ(ipv4::build_lines(def, dhcp, 1),
            (IcliLines{"conf t", "int vlan 1", "no ip address dhcp",
                       "ip address 192.168.1.20 255.255.255.0", "exit",
                       "ip route 0.0.0.0 0.0.0.0 192.168.1.1", "ip name-server 0 192.168.1.1", dns2,
                       "end"}));

  // The old route is removed by its old gateway, .1, before the one to .254 is added. The first
  // name server went from set to blank and gets a "no" line; the second is empty in both rows and
  // gets no line.
  IPv4Config moved_gateway = def;
  moved_gateway.gateway = "192.168.1.254";
  moved_gateway.primary_dns = "   ";
  moved_gateway.secondary_dns = "";
  IPv4Config old = def;
  old.secondary_dns = "";
  EXPECT_EQ(ipv4::build_lines(moved_gateway, old, 1),
            (IcliLines{"conf t", "no ip route 0.0.0.0 0.0.0.0 192.168.1.1", "int vlan 1",
                       "ip address 192.168.1.20 255.255.255.0", "exit",
                       "ip route 0.0.0.0 0.0.0.0 192.168.1.254", "no ip name-server 0", "end"}));

  // The management VLAN moved from 1 to 5 (the VLAN builder removes the old interface);
  // no applied row before.
  EXPECT_EQ(ipv4::build_lines(def, std::nullopt, 5),
            (IcliLines{"conf t", "int vlan 5", "ip address 192.168.1.20 255.255.255.0", "exit",
                       "ip route 0.0.0.0 0.0.0.0 192.168.1.1", "ip name-server 0 192.168.1.1", dns2,
                       "end"}));
}

TEST(Ipv4AreaTest, UnsafeStoredTextNeverReachesALine) {
  testing::TempRoot root;
  IPv4Config bad = ipv4::default_config();
  bad.primary_dns = "1.1.1.1\nno ip route";
  const IcliLines lines = ipv4::build_lines(bad, bad, 1);
  for (const auto& line : lines) EXPECT_FALSE(line.starts_with("ip name-server 0")) << line;
  // A static row with two name servers gives eight lines, as in the builder test; leaving out the
  // bad one makes seven. The rest is still sent.
  EXPECT_EQ(lines.size(), 7u);
  ASSERT_EQ(root.switch_log_entries().size(), 1u);
  EXPECT_TRUE(root.switch_log_entries()[0].starts_with("APPLY IPV4 ICLI line left out"));
}

// ---- On the database ---------------------------------------------------------------

using testing::AreaDb;

// IPv4 is on for any address but "SYSTEM", even for an empty one. The test reads the row's field
// because the parameter has been moved from by then.
VlanConfig vlan_with(int32_t n, std::string address, std::string mask = "255.255.255.0") {
  VlanConfig r = vlan::new_config(n, 2);
  r.ipv4_address = std::move(address);
  r.ipv4_netmask = std::move(mask);
  r.ipv4_enable = r.ipv4_address != "SYSTEM";
  return r;
}

TEST(Ipv4AreaDbTest, ConflictCheckOnTheDatabase) {
  using Kind = ipv4::Ipv4ConflictError::Kind;
  AreaDb t(testing::kModel14);
  t.add(ipv4::default_config(), true);
  EXPECT_EQ(ipv4::check_vlan_conflicts(t.db),
            std::unexpected(ipv4::Ipv4ConflictError{Kind::DbIssue}));
  t.add(vlan_with(1, "SYSTEM"), true);
  t.add(vlan_with(20, "192.168.1.77"), true);
  t.add(ipv4::default_config(), false);
  EXPECT_EQ(
      ipv4::check_vlan_conflicts(t.db),
      std::unexpected(ipv4::Ipv4ConflictError{Kind::VlanConflict, "The networks are equal", 20}));
  VlanConfig moved = vlan_with(20, "10.9.9.9");
  t.add(moved, false);  // the staged VLAN row counts
  EXPECT_TRUE(ipv4::check_vlan_conflicts(t.db));
}

// The flag selects the source: true is boot and uses the applied row as both old and new, false
// compares the staged row with the applied one. Without a row to send, the list is empty.
TEST(Ipv4AreaDbTest, BootAndStagedApply) {
  AreaDb t(testing::kModel8);
  EXPECT_TRUE(ipv4::apply_icli(t.db, true).empty());
  const IPv4Config def = ipv4::default_config();
  t.add(def, true);
  t.add(vlan_with(1, "SYSTEM"), true);
  EXPECT_EQ(ipv4::apply_icli(t.db, true), ipv4::build_lines(def, def, 1));
  EXPECT_EQ(ipv4::apply_icli(t.db, true)[1], "int vlan 1");
  EXPECT_TRUE(ipv4::apply_icli(t.db, false).empty());  // nothing staged

  IPv4Config dhcp = def;
  dhcp.mode = "DHCP";
  t.add(dhcp, false);
  EXPECT_EQ(ipv4::apply_icli(t.db, false),
            (IcliLines{"conf t", "no ip route 0.0.0.0 0.0.0.0 192.168.1.1", "int vlan 1",
                       "ip address dhcp", "end"}));
  // Boot ignores the staged row.
  EXPECT_EQ(ipv4::apply_icli(t.db, true), ipv4::build_lines(def, def, 1));
}

// Moving "SYSTEM" to another VLAN has to resend the IPv4 and IPv6 settings even though neither has
// a staged row, or the new interface would be left without an address.
TEST(Ipv4AreaDbTest, MovedManagementVlanKeepsTheSwitchAddress) {
  AreaDb t(testing::kModel14);
  const IPv4Config def = ipv4::default_config();
  t.add(def, true);
  IPv6Config v6 = ipv6::default_config();
  v6.enable = true;
  t.add(v6, true);
  t.add(vlan_with(1, "SYSTEM"), true);
  t.add(vlan_with(5, ""), true);
  // "SYSTEM" moves from VLAN 1 to VLAN 5; no IPv4 or IPv6 change is staged.
  t.add(vlan_with(1, ""), false);
  t.add(vlan_with(5, "SYSTEM"), false);
  const IcliLines lines = ipv4::apply_icli(t.db, false);
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(IcliLines(lines.begin(), lines.begin() + 3),
            (IcliLines{"conf t", "int vlan 5", "ip address 192.168.1.20 255.255.255.0"}));
  // The VLAN area just removes the old interface; setting the address on VLAN 5 is left to the
  // IPv4 lines.
  const IcliLines vlan_lines = vlan::apply_icli(t.db, false);
  ASSERT_GE(vlan_lines.size(), 3u);
  EXPECT_EQ(IcliLines(vlan_lines.begin(), vlan_lines.begin() + 3),
            (IcliLines{"conf t", "no interface vlan 1", "end"}));
  EXPECT_EQ(lines, ipv4::build_lines(def, def, 5));
  EXPECT_EQ(ipv6::apply_icli(t.db, false),
            (IcliLines{"conf t", "int vlan 5", "no ipv6 address", "ipv6 address dhcp", "end"}));

  // Together with a staged IPv4 change the staged row goes to the new VLAN.
  IPv4Config changed = def;
  changed.address = "192.168.1.30";
  t.add(changed, false);
  // The applied row stays the old side, so the staged address .30 is built against it, on VLAN 5.
  EXPECT_EQ(ipv4::apply_icli(t.db, false), ipv4::build_lines(changed, def, 5));
}

// "no ipv6 address" is sent whether IPv6 is on or off, so an earlier address is cleared before a
// new one is set. A disabled row ends there. The static address carries its prefix length itself,
// as in "2601::1/64".
TEST(Ipv6AreaDbTest, BootAndStagedApply) {
  AreaDb t(testing::kModel14);
  EXPECT_TRUE(ipv6::apply_icli(t.db, true).empty());
  t.add(ipv6::default_config(), true);
  t.add(vlan_with(3, "SYSTEM"), true);
  EXPECT_EQ(ipv6::apply_icli(t.db, true),
            (IcliLines{"conf t", "int vlan 3", "no ipv6 address", "end"}));
  EXPECT_TRUE(ipv6::apply_icli(t.db, false).empty());
  IPv6Config on = ipv6::default_config();
  on.enable = true;
  on.mode = "STATIC";
  on.address = "2601::1/64";
  t.add(on, false);
  EXPECT_EQ(ipv6::apply_icli(t.db, false), (IcliLines{"conf t", "int vlan 3", "no ipv6 address",
                                                      "ipv6 address 2601::1/64", "end"}));
}

// The database holds no rows here, yet boot and staged apply both give the full list, so these
// lines do not depend on stored settings.
TEST(SyslogAreaTest, FixedLinesEvenWithoutRows) {
  AreaDb t(testing::kModel14);
  const IcliLines fixed{"conf t", "logging host localhost", "logging on", "end"};
  EXPECT_EQ(syslog::apply_icli(t.db, true), fixed);
  EXPECT_EQ(syslog::apply_icli(t.db, false), fixed);
}

}  // namespace
}  // namespace quarvel
