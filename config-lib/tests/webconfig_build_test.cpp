/*
 * Checks how database rows become the configuration document: first the text conversions alone,
 * then build_config_json on an empty database, on the defaults of a new switch, on rows with
 * unusual values and on several VLANs. Each build test fills its own database, builds the document
 * once per database and compares its members. The values are those the web page sees, so many
 * differ in case or form from the stored ones. Only applied rows may show; a staged row added on
 * purpose checks that.
 */
#include <gtest/gtest.h>

#include "areas/snmp.hpp"
#include "document/conversions.hpp"
#include "document/document_build.hpp"
#include "webconfig_fixture.hpp"

namespace quarvel {
namespace {

using bidir_data::build_config_json;
using testing::WebconfigDb;

TEST(WebconfigConversions, TextForms) {
  struct Case {
    std::string in, title;
  };
  // Each word gets a capital first letter and small ones after it, accented letters included; two
  // spaces in a row stay two.
  for (const Case& c : std::vector<Case>{{"STRICT", "Strict"},
                                         {"NONE", "None"},
                                         {"", ""},
                                         {"normally closed", "Normally Closed"},
                                         {"A  B", "A  B"},
                                         {"ÉTÉ ÇA", "Été Ça"}}) {
    EXPECT_EQ(bidir_data::title_case(c.in), c.title) << c.in;
  }
  // Upper-casing can make the text longer: one ß becomes SS.
  EXPECT_EQ(bidir_data::capitalize_first("ßx"), "SSx");
  // With the flag set, 1G gets the suffix -F. AUTO is matched in capitals only, so "auto" passes
  // through unchanged, and without a suffix even when the flag is set.
  EXPECT_EQ(bidir_data::link_speed_text("1G", true), "1G-F");
  EXPECT_EQ(bidir_data::link_speed_text("1G", false), "1G");
  EXPECT_EQ(bidir_data::link_speed_text("AUTO", false), "Auto");
  EXPECT_EQ(bidir_data::link_speed_text("auto", true), "auto");
  // The whole text must match, in whatever case; 24VHX below is left alone.
  for (const char* poe : {"24VH", "24vh", "24Vh"})
    EXPECT_EQ(bidir_data::normalize_poe_mode(poe), "24V");
  EXPECT_EQ(bidir_data::normalize_poe_mode("48VH"), "48VH");
  EXPECT_EQ(bidir_data::normalize_poe_mode("24VHX"), "24VHX");
  // Arguments are the list, the port counted from 1 and the number of ports. An empty item keeps
  // its place, so in "128,,64" port 2 has nothing and 64 belongs to port 3. A port past the list,
  // above the port count or below 1 gives empty text.
  EXPECT_EQ(bidir_data::msti_port_item("128,,64", 2, 10), "");
  EXPECT_EQ(bidir_data::msti_port_item("128,64", 2, 10), "64");
  EXPECT_EQ(bidir_data::msti_port_item("128,64", 3, 10), "");
  EXPECT_EQ(bidir_data::msti_port_item("128,64", 11, 10), "");
  EXPECT_EQ(bidir_data::msti_port_item("128,64", 0, 10), "");
  EXPECT_EQ(bidir_data::msti_port_item("128,64", -1, 10), "");
}

TEST(WebconfigBuild, EmptyDatabaseGivesTheDefaults) {
  WebconfigDb t;
  const ConfigDataJson d = build_config_json(t.db);
  EXPECT_EQ(d.config_version, 0u);
  EXPECT_EQ(d.switch_name, "Quarvel Switch");
  // The host name is the switch name with the space replaced, as a host name cannot hold one.
  EXPECT_EQ(d.switch_hostname, "Quarvel_Switch");
  EXPECT_EQ(d.ipv4_mode, "Static");
  EXPECT_EQ(d.ipv4_address, "192.168.1.20");
  EXPECT_EQ(d.ipv6_mode, "DHCP");
  EXPECT_EQ(d.ntp_zone, "America/New_York");
  EXPECT_EQ(d.snmp_server_community, snmp::default_config().community);
  EXPECT_EQ(d.syslog_port, "514");
  EXPECT_EQ(d.syslog_buffer_size, "128");
  EXPECT_EQ(d.smtp_port, "25");
  EXPECT_EQ(d.smtp_secure, "NO");
  EXPECT_EQ(d.serial_mode, "Console");
  EXPECT_EQ(d.power_wakeup_voltage, "10");
  EXPECT_EQ(d.storm_control_broadcast, "None");
  EXPECT_TRUE(d.storm_control_pause_frame);
  EXPECT_FALSE(d.storm_control_loop_protection);
  EXPECT_TRUE(d.aggregation_mode_source_destination_ip);
  EXPECT_TRUE(d.discovery_broadcast_on_protocols);
  // The port count is given although there is no port row.
  EXPECT_EQ(d.port_count, 14u);
  EXPECT_EQ(d.mirror.port, "0");
  EXPECT_TRUE(d.mirror.ports.empty());
  EXPECT_TRUE(d.ports.empty());
  EXPECT_TRUE(d.msti.empty());
  ASSERT_EQ(d.vlans.size(), 1u);  // VLAN 1's new-VLAN defaults carry the switch address
  EXPECT_EQ(d.vlans[0].ipv4_address, "SYSTEM");
  EXPECT_EQ(d.ifname, "vtss.vlan.1");
  EXPECT_EQ(d.door_status_target, "Trigger On Open");
  EXPECT_TRUE(d.applied);
}

TEST(WebconfigBuild, NewSwitchOfEachSize) {
  for (const auto& [model, ports] : {std::pair{testing::kModel14, 14}, {testing::kModel8, 8}}) {
    SCOPED_TRACE(model);
    WebconfigDb t(model);
    // The row count must follow the model, since the list lengths below are compared with it.
    t.add_defaults(ports);
    const ConfigDataJson d = build_config_json(t.db);
    ASSERT_EQ(d.ports.size(), static_cast<size_t>(ports));
    ASSERT_EQ(d.lacp.size(), static_cast<size_t>(ports));
    EXPECT_EQ(d.ports[0].name, "Port 1");
    EXPECT_EQ(d.ports[0].link, "Auto");
    EXPECT_EQ(d.ports[0].poe, "Off");
    EXPECT_EQ(d.ports[0].mtu, "1528");
    EXPECT_EQ(d.ports[0].tx_limit, "");
    // A path cost of AUTO is shown as empty text.
    EXPECT_EQ(d.ports[0].stp_path_cost, "");
    EXPECT_EQ(d.ports[0].qos_sched, "Strict");
    EXPECT_FALSE(d.ports[0].flow_control);
    // Index 6 is port 7.
    EXPECT_EQ(d.ports[6].priority, "7");
    EXPECT_EQ(d.lacp[0].role, "Active");
    EXPECT_EQ(d.lacp[0].timeout, "Fast");
    EXPECT_EQ(d.lacp[0].priority, "32768");
    ASSERT_EQ(d.vlans.size(), 1u);
    // One letter for each port, in port order.
    EXPECT_EQ(d.vlans[0].port_settings, std::string(static_cast<size_t>(ports), 'U'));
    // The defaults hold instances 1 to 7.
    ASSERT_EQ(d.msti.size(), 7u);
    ASSERT_EQ(d.msti[0].ports.size(), static_cast<size_t>(ports));
    EXPECT_EQ(d.msti[0].priority, "32768");
    EXPECT_EQ(d.msti[0].ports[0].priority, "128");
    EXPECT_EQ(d.credentials_password, "");
    // The defaults keep the digest and clear the password, so the page gets 64 characters of
    // digest and an empty password.
    EXPECT_EQ(d.credentials_hashed_password.size(), 64u);
  }
}

TEST(WebconfigBuild, ReadsAppliedRowsOnlyWithTheirConversions) {
  WebconfigDb t;
  t.add_ports(3);
  SwitchConfig sw = switch_cfg::default_config();
  sw.pause_frame = false;
  sw.loop_protection = true;  // the switch table's flag is not the one sent
  t.add(sw, true);
  // Added last and not applied: were staged rows read, the document would show this name.
  sw.name = "staged";
  t.add(sw, false);
  StormControlConfig storm = storm_control::default_config();
  storm.loop_protection = true;
  // The opposite of the switch row's value, so the document tells which table it was read from:
  // pause frame from the switch row, loop protection from this one.
  storm.pause_frame = true;
  storm.broadcast = "10 K";
  t.add(storm, true);
  t.add(IPv4Config{.mode = "dhcp"}, true);
  STPConfig stp_row = stp::default_config();
  // The column is signed and the member unsigned, so -1 is shown as 4294967295.
  stp_row.cist_revision = -1;
  t.add(stp_row, true);
  t.add(NtpConfig{.zone = "America/New York (UTC-05:00)"}, true);
  t.add(MirrorConfig{.ports = "1,,3"}, true);
  t.add(SMTPConfig{.secure = true}, true);
  // Two priorities for three ports and a cost that is no number: port 3 falls back to priority
  // 128, and port 2's "x" becomes cost 0.
  t.add(STPMstiConfig{.conf_mark_no = 1, .priorities = "128,64", .path_costs = "5,x,7"}, true);
  PortConfig p = port::new_config(1);
  p.poe = "off";
  p.tx_limit = 1000;
  p.stp_path_cost = "auto";
  p.flow_control = "none";
  p.link = "1G";
  t.add(p, true);  // newer applied row of port 1
  // Mark 4 goes in before mark 1, so the check on the first entry shows that the list is ordered
  // by mark and not by insertion.
  t.add(AccessControlConfig{.conf_mark_no = 4, .ip = "10.0.0.4"}, true);
  t.add(AccessControlConfig{.conf_mark_no = 1, .ip = "10.0.0.1"}, true);
  t.add(QosRuleConfig{.conf_mark_no = 0, .qos_type = "DSCP", .value = "5", .queue = 3}, true);

  const ConfigDataJson d = build_config_json(t.db);
  EXPECT_EQ(d.switch_name, "Quarvel Switch");
  EXPECT_FALSE(d.storm_control_pause_frame);
  EXPECT_TRUE(d.storm_control_loop_protection);
  EXPECT_EQ(d.storm_control_broadcast, "10 K");
  EXPECT_EQ(d.ipv4_mode, "Dhcp");
  EXPECT_EQ(d.mstp_revision, 4294967295u);
  EXPECT_EQ(d.ntp_zone, "America/New_York");
  // The empty item between the commas is kept as an entry.
  EXPECT_EQ(d.mirror.ports, (std::vector<std::string>{"1", "", "3"}));
  EXPECT_EQ(d.smtp_secure, "YES");
  ASSERT_EQ(d.ports.size(), 3u);
  // Lower-case "off" comes out in capitals, unlike the "Off" of a default row.
  EXPECT_EQ(d.ports[0].poe, "OFF");
  EXPECT_EQ(d.ports[0].tx_limit, "1000");
  // A lower-case "auto" is shown as text; it is not taken for the AUTO that shows as empty.
  EXPECT_EQ(d.ports[0].stp_path_cost, "auto");
  EXPECT_TRUE(d.ports[0].flow_control);
  EXPECT_EQ(d.ports[0].link, "1G-F");
  EXPECT_EQ(d.ports[2].link, "Auto");
  ASSERT_EQ(d.msti.size(), 1u);
  ASSERT_EQ(d.msti[0].ports.size(), 3u);
  EXPECT_EQ(d.msti[0].ports[0].priority, "128");
  EXPECT_EQ(d.msti[0].ports[1].priority, "64");
  EXPECT_EQ(d.msti[0].ports[2].priority, "128");
  EXPECT_EQ(d.msti[0].ports[1].path_cost, "0");
  EXPECT_EQ(d.msti[0].ports[2].path_cost, "7");
  ASSERT_EQ(d.access_controls.size(), 2u);
  EXPECT_EQ(d.access_controls[0].ip, "10.0.0.1");
  ASSERT_EQ(d.qos_rules.size(), 1u);
  EXPECT_EQ(d.qos_rules[0].queue, "3");
}

TEST(WebconfigBuild, ManagementVlanComesFirst) {
  struct Case {
    int32_t system_vlan;
    std::vector<std::string> listed;
    std::string ifname;
  };
  // The VLAN with the address SYSTEM leads and the others follow by number, 5 before 10, which
  // sorting as text would reverse. VLAN 1 is listed only while it is the management VLAN. With 0
  // no row holds SYSTEM: the list starts at 5 and the interface falls back to VLAN 1.
  for (const Case& c : std::vector<Case>{{10, {"10", "5", "20"}, "vtss.vlan.10"},
                                         {1, {"1", "5", "10", "20"}, "vtss.vlan.1"},
                                         {0, {"5", "10", "20"}, "vtss.vlan.1"}}) {
    SCOPED_TRACE(c.system_vlan);
    WebconfigDb t;
    // Inserted out of order, so the order of the list cannot come from the row ids.
    for (int32_t v : {20, 1, 5, 10}) {
      VlanConfig row = vlan::new_config(v, 4);
      row.ipv4_address = v == c.system_vlan ? "SYSTEM" : "";
      t.add(row, true);
    }
    const ConfigDataJson d = build_config_json(t.db);
    std::vector<std::string> ids;
    for (const auto& v : d.vlans) ids.push_back(v.id);
    EXPECT_EQ(ids, c.listed);
    EXPECT_EQ(d.ifname, c.ifname);
  }
}

}  // namespace
}  // namespace quarvel
