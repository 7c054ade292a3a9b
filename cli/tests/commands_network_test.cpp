// IPv4, IPv6, NTP, mirror, storm-control and discovery commands, and the neighbour table.

#include "areas/ntp_zones.hpp"
#include "areas/vlan.hpp"
#include "commands_areas.hpp"

namespace quarvel::cli {
namespace {

using NetworkTest = AreaTest;

// An accepted command is silent and adds one staged row that starts from the row before it, so the
// six accepted values in the table end up together in the newest row. A refused value prints its
// message and leaves the number of staged rows as it was.
TEST_F(NetworkTest, Ipv4FieldsAreCheckedByTheArea) {
  struct Case {
    CommandFunction function;
    const char* typed;
    const char* message;  // "" when staged
  };
  const char* address = "\nIPv4 address must be a valid IPv4 address\n";
  const char* gateway = "\nIPv4 gateway must be a valid IPv4 address\n";
  const Case cases[] = {
      {config_ipv4_mode, "manual", "\nIPv4 mode must be either \"dhcp\" or \"static\"\n"},
      {config_ipv4_mode, "dhcp", ""},
      {config_ipv4_address, "10.1", address},
      {config_ipv4_address, "10.0.0.256", address},
      {config_ipv4_address, "10.0.0.9", ""},
      {config_ipv4_netmask, "255.255.0.255", "\nNetmask invalid\n"},
      {config_ipv4_netmask, "255.255.255", "\nNetmask invalid\n"},
      {config_ipv4_netmask, "255.255.255.0", ""},
      {config_ipv4_gateway, "10.0.0", gateway},
      {config_ipv4_gateway, "10.0.0.1", ""},
      {config_ipv4_dns1, "dns.example", "\nIPv4 dns1 must be a valid IPv4 address\n"},
      {config_ipv4_dns1, "1.1.1.1", ""},
      {config_ipv4_dns2, "8.8.8", "\nIPv4 dns2 must be a valid IPv4 address\n"},
      {config_ipv4_dns2, "9.9.9.9", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const auto before = staged_rows<IPv4Config>().size();
    EXPECT_EQ(run(c.function, arg::Text{c.typed}), c.message);
    EXPECT_EQ(staged_rows<IPv4Config>().size(), before + (*c.message == '\0' ? 1 : 0));
  }
  const auto row = *newest_staged<IPv4Config>();
  // The id comes from the database, so it is copied from the row under test. Columns left out of
  // the initializer take the struct's own defaults. The mode typed as "dhcp" has to come back in
  // capitals.
  EXPECT_EQ(row, (IPv4Config{.id = row.id,
                             .mode = "DHCP",
                             .address = "10.0.0.9",
                             .netmask = "255.255.255.0",
                             .gateway = "10.0.0.1",
                             .primary_dns = "1.1.1.1",
                             .secondary_dns = "9.9.9.9"}));
}

// A clash with a VLAN subnet is a warning and not a refusal: the text is printed and the address
// is staged all the same, since either side can still be changed before the apply.
TEST_F(NetworkTest, Ipv4AddressInAVlanSubnetIsStagedWithAWarning) {
  auto vlan = vlan::new_config(3, 14);
  vlan.enable = true;
  vlan.ipv4_enable = true;
  vlan.ipv4_address = "10.5.3.1";
  vlan.ipv4_netmask = "255.255.255.0";
  stage(vlan);
  const std::string said = run(config_ipv4_address, arg::Text{"10.5.3.3"});
  EXPECT_TRUE(
      said.starts_with("\n\nConfig can't apply ip/mask for vlan 3, due to conflict with "
                       "system ip/mask please update mask or ip for either the vlan or "
                       "system before apply, issue: "))
      << said;
  EXPECT_TRUE(said.ends_with("\n")) << said;
  EXPECT_EQ(newest_staged<IPv4Config>()->address, "10.5.3.3");
  EXPECT_EQ(run(config_ipv4_address, arg::Text{"10.6.3.3"}), "");
}

// An address without a prefix length is refused, though it is valid IPv6 by itself. The three
// accepted commands are read back from one row, so a later one must keep what the earlier ones
// set.
TEST_F(NetworkTest, Ipv6CommandsStage) {
  EXPECT_EQ(run(config_ipv6_address, arg::Text{"2601::1"}),
            "\nIPv6 address must be a valid CIDR IPv6 address (for example 2601::1/64, "
            "25:1200::FF34/128 )\n");
  EXPECT_EQ(run(config_ipv6_mode, arg::Text{"auto"}),
            "\nIPv6 mode must be either \"dhcp\" or \"static\"\n");
  EXPECT_EQ(run(config_ipv6_address, arg::Text{"2601::1/64"}), "");
  EXPECT_EQ(run(config_ipv6_mode, arg::Text{"Static"}), "");
  EXPECT_EQ(run(config_ipv6_enable, arg::NoArg{}), "");
  const auto row = *newest_staged<IPv6Config>();
  EXPECT_TRUE(row.enable);
  EXPECT_EQ(row.mode, "STATIC");
  EXPECT_EQ(row.address, "2601::1/64");
  apply_with(&IPv6Config::enable, true);
  EXPECT_EQ(run(config_ipv6_enable, arg::NoArg{}), "\nIPv6 already enabled\n");
  EXPECT_EQ(run(config_ipv6_show, arg::NoArg{}), "\nNo pending changes\n");
}

TEST_F(NetworkTest, NtpCommands) {
  EXPECT_EQ(run(config_ntp_host, arg::Text{"ab"}), "\nEnter a host url/ip for ntp\n");
  EXPECT_EQ(run(config_ntp_host, arg::Text{"pool\nntp"}),
            "\n NTP server must not contain control characters\n");
  EXPECT_EQ(run(config_ntp_host, arg::Text{"pool.ntp.org"}), "");
  const std::string zone_refused =
      "\nEnter a valid timezone, use \"ntp timezones <zone_filter>\" to get a list of valid "
      "zones\n";
  EXPECT_EQ(run(config_ntp_zone, arg::Text{"Mars/Olympus"}), zone_refused);
  // The name is taken with a space where the zone list has an underscore, and it is stored as
  // typed, so the column can hold a spelling that differs from the list.
  EXPECT_EQ(run(config_ntp_zone, arg::Text{"America/New York"}), "");
  EXPECT_EQ(run(config_ntp_enable, arg::NoArg{}), "");
  const auto row = *newest_staged<NtpConfig>();
  EXPECT_EQ(row.host, "pool.ntp.org");
  EXPECT_EQ(row.zone, "America/New York");
  EXPECT_TRUE(row.enable);
  apply_with(&NtpConfig::enable, true);
  EXPECT_EQ(run(config_ntp_enable, arg::NoArg{}), "\nNTP already enabled\n");
}

TEST_F(NetworkTest, TimezonesListTheMatchingZones) {
  const std::string header = "\n\nValid Timezones:\n-----------------------\n";
  EXPECT_EQ(run(config_ntp_timezones, arg::Text{"no such zone"}), header);
  std::string expected = header;
  for (auto zone : ntp::matching_zones("york")) expected += "  " + std::string(zone) + "  \n";
  // The expected list comes from ntp::matching_zones itself, so an empty result would agree with a
  // command that prints the header alone. Requiring one known zone rules that out, and shows that
  // "york" matches without regard to case.
  EXPECT_NE(expected.find("  America/New_York  \n"), std::string::npos);
  EXPECT_EQ(run(config_ntp_timezones, arg::Text{"york"}), expected);
  EXPECT_EQ(staged_rows<NtpConfig>().size(), 0u);
}

TEST_F(NetworkTest, MirrorPortsAreThePortsOfTheSwitch) {
  EXPECT_EQ(run(config_mirror_to_port, arg::OptionalNumber{15}),
            "\nEnter a valid port number (1-14)\n");
  // A typed 0 is refused, although 0 is what the column holds when no port is set; that value is
  // reached by leaving the number out, as done below.
  EXPECT_EQ(run(config_mirror_to_port, arg::OptionalNumber{0}),
            "\nEnter a valid port number (1-14)\n");
  EXPECT_EQ(run(config_mirror_to_port, arg::OptionalNumber{14}), "");
  EXPECT_EQ(newest_staged<MirrorConfig>()->port, 14);
  EXPECT_EQ(run(config_mirror_to_port, arg::OptionalNumber{std::nullopt}), "");
  EXPECT_EQ(newest_staged<MirrorConfig>()->port, 0);

  const std::string usage = "\nEnter a comma delimited set of ports (example: 1,3,5 )\n";
  EXPECT_EQ(run(config_mirror_ports, arg::Text{""}), usage);
  EXPECT_EQ(run(config_mirror_ports, arg::Text{"1;3"}), usage);
  EXPECT_EQ(run(config_mirror_ports, arg::Text{"0,3"}), "\n value: 0 is not a valid port\n");
  EXPECT_EQ(run(config_mirror_ports, arg::Text{"1,15"}), "\n value: 15 is not a valid port\n");
  EXPECT_EQ(run(config_mirror_ports, arg::Text{"1,3,5"}), "");
  EXPECT_EQ(newest_staged<MirrorConfig>()->ports, "1,3,5");
  // Three commands were accepted: port 14, no port, and the list. The newest row has the port back
  // at 0, so show lists the ports column alone, with an empty old value before the arrow.
  EXPECT_EQ(staged_rows<MirrorConfig>().size(), 3u);
  EXPECT_EQ(run(config_mirror_show, arg::NoArg{}),
            "\nMIRRORCONFIGS\n\n--------------\n\nports:  => 1,3,5\n");
}

TEST_F(NetworkTest, StormRatesAreTheListedWords) {
  const std::string refused =
      "\nValid inputs: none,1,2,4,8,16,32,64,128,256,512,1K,2K,4K,8K,16K,32K,64K,128K,256K,512K,"
      "1024K\n";
  // A rate has to be one of the listed words and not just a number in range: 3 and 1000 are
  // refused, 1M is not read as 1024K, and an empty word does not mean none.
  for (const char* bad : {"1000", "3", "2048K", "1M", ""}) {
    EXPECT_EQ(run(config_storm_control_unicast, arg::Text{bad}), refused) << bad;
  }
  EXPECT_EQ(run(config_storm_control_unicast, arg::Text{"64k"}), "");
  EXPECT_EQ(run(config_storm_control_broadcast, arg::Text{"1024K"}), "");
  EXPECT_EQ(run(config_storm_control_multicast, arg::Text{"16"}), "");
  EXPECT_EQ(run(config_storm_control_multicast, arg::Text{"none"}), "");
  const auto row = *newest_staged<StormControlConfig>();
  // Stored in capitals, as the page stores them: the apply knows "NONE" so only.
  EXPECT_EQ(row.unicast, "64K");
  EXPECT_EQ(row.broadcast, "1024K");
  EXPECT_EQ(row.multicast, "NONE");
  // Multicast went to 16 and back to NONE, so it has no change to list. Broadcast comes first
  // although unicast was typed first: the lines do not follow the order of the commands.
  EXPECT_EQ(run(config_storm_control_show, arg::NoArg{}),
            "\nSTORMCONTROLCONFIGS\n\n--------------\n\nbroadcast: NONE => 1024K\n"
            "\nunicast: NONE => 64K\n");
}

TEST_F(NetworkTest, DiscoverySwitchesCompareWithTheAppliedRow) {
  struct Case {
    CommandFunction function;
    bool DiscoveryConfig::*field;
    const char* already;
  };
  const Case cases[] = {
      {config_discovery_cisco, &DiscoveryConfig::cisco, "\nCisco discovery already enabled\n"},
      {config_discovery_lldp, &DiscoveryConfig::lldp, "\nLLDP discovery already enabled\n"},
      {config_discovery_ubiquiti, &DiscoveryConfig::ubiquiti,
       "\nUbiquiti discovery already enabled\n"},
      {config_discovery_tab, &DiscoveryConfig::tab, "\nDiscovery already enabled\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.already);
    EXPECT_EQ(run(c.function, arg::NoArg{}), "");
    EXPECT_EQ(run(c.function, arg::NoArg{}), "");  // merely staged: staged again
    EXPECT_TRUE((*newest_staged<DiscoveryConfig>()).*c.field);
    // The "already enabled" answer needs the switch to be on in the applied row, so the field is
    // applied here before the third run. The member pointer lets one loop do this for four
    // columns.
    apply_with(c.field, true);
    EXPECT_EQ(run(c.function, arg::NoArg{}), c.already);
  }
  EXPECT_EQ(run(config_discovery_show, arg::NoArg{}), "\nNo pending changes\n");
  EXPECT_TRUE(applied_row<DiscoveryConfig>()->broadcast);
}

TEST_F(NetworkTest, NeighbourTableShowsNetworkTextSafely) {
  EXPECT_EQ(run(top_show_discovery, arg::NoArg{}),
            "\nNo discovery neighbors. Is any protocol enabled? (apply changes after configuring "
            "`discovery cisco|lldp|ubiquiti` to start receiving.)\n");
  // The second neighbour's name holds an escape sequence and a line break.
  root.write_file(
      "/tmp/discovery.json",
      R"({"Discovery":[)"
      R"({"MAC":"00:11:22:33:44:55","Product":"Switch X","Protocol":"CDP","IP":"10.0.0.2",)"
      R"("Name":"core","Port":"3","PortID":"Gi0/1","VLAN":"1","Timestamp":1,"lldpRemPortIdSubtype":0},)"
      R"({"MAC":"66:77:88:99:aa:bb","Product":"AP","Protocol":"LLDP","IP":"10.0.0.3",)"
      R"("Name":"a-very-long-neighbour-name\u001b[2J\nX","Port":"12","PortID":"","VLAN":"100",)"
      R"("Timestamp":2,"lldpRemPortIdSubtype":0}]})");
  // The JSON reader turns the escapes into a real ESC byte and a line break, and the table prints
  // them as visible text. Printed raw, the first would act on the terminal and the second would
  // split the row. The name takes 36 characters in a column of 20: it is not cut, and pushes
  // Protocol to the right. The port column shows Port, not PortID.
  EXPECT_EQ(
      run(top_show_discovery, arg::NoArg{}),
      "\nMAC                IP               Port  VLAN  Product               Name            "
      "      Protocol\n"
      "-----------------  ---------------  ----  ----  --------------------  "
      "--------------------  --------\n"
      "00:11:22:33:44:55  10.0.0.2            3     1  Switch X              core          "
      "        CDP\n"
      "66:77:88:99:aa:bb  10.0.0.3           12   100  AP                    "
      "a-very-long-neighbour-name\\x1b[2J\\nX  LLDP\n");
}

}  // namespace
}  // namespace quarvel::cli
