// The "no" forms of the configuration mode: areas back to their defaults, list entries
// staged for deletion, and one apply of the result.

#include <algorithm>

#include "areas/access_control.hpp"
#include "areas/autobackup.hpp"
#include "areas/credentials.hpp"
#include "areas/ipv4.hpp"
#include "areas/ipv6.hpp"
#include "areas/location.hpp"
#include "areas/mirror.hpp"
#include "areas/ntp.hpp"
#include "areas/ping_watchdog.hpp"
#include "areas/port.hpp"
#include "areas/provisioning.hpp"
#include "areas/qos.hpp"
#include "areas/radius.hpp"
#include "areas/serial.hpp"
#include "areas/snmp.hpp"
#include "areas/ssh.hpp"
#include "areas/storm_control.hpp"
#include "areas/stp.hpp"
#include "areas/switch.hpp"
#include "areas/vlan.hpp"
#include "commands/commands.hpp"
#include "commands_entries_fixture.hpp"
#include "engine/modes.hpp"
#include "fake_switch/fake_switch.hpp"
#include "store/apply.hpp"
#include "tables/table_defaults.hpp"

namespace quarvel::cli {
namespace {

// Helpers around a reset command: run it, require silence, and pick out the one row it staged for
// comparison with a default. They compare counts taken before and after, so the table may hold
// staged rows beforehand.
class ResetTest : public EntryCommandTest {
 protected:
  // Runs the reset and gives the one row it staged, or none.
  template <class R>
  std::optional<R> reset(CommandFunction command, ArgValue value = arg::NoArg{}) {
    const std::size_t before = staged_rows<R>().size();
    EXPECT_EQ(run(command, std::move(value)), "");
    auto rows = staged_rows<R>();
    // Anything but exactly one new row gives nullopt. Callers that go straight to a column with
    // `->` rely on the row being there.
    if (rows.size() != before + 1) return std::nullopt;
    return std::ranges::max(rows, {}, [](const R& r) { return *r.id; });
  }

  // The area reset stages exactly `expected` (the database gives the id).
  template <class R>
  void expect_area_reset(CommandFunction command, R expected) {
    auto row = reset<R>(command);
    // ASSERT_TRUE leaves only this helper when it fails: the calling test goes on with its next
    // area, and the table name tells which one failed.
    ASSERT_TRUE(row) << R::kTable;
    expected.id = row->id;
    expected.applied_status = 0;
    EXPECT_EQ(*row, expected) << R::kTable;
  }

  SwitchConfig applied_switch() {
    return *SingleRowConfig<SwitchConfig>::load_staged_or_applied(db, false);
  }
};

// On a fresh set-up a reset has nothing to change, yet it must still stage a row that holds the
// area's defaults.
TEST_F(ResetTest, AreasGoBackToTheirDefaults) {
  expect_area_reset(config_no_auto_backup, autobackup::default_config());
  expect_area_reset(config_no_credentials, credentials::default_config());
  expect_area_reset(config_no_ipv4, ipv4::default_config());
  expect_area_reset(config_no_ipv6, ipv6::default_config());
  expect_area_reset(config_no_location, location::default_config());
  expect_area_reset(config_no_mirror, mirror::default_config());
  expect_area_reset(config_no_ntp, ntp::default_config());
  expect_area_reset(config_no_radius, radius::default_config());
  expect_area_reset(config_no_serial, serial::default_config());
  expect_area_reset(config_no_snmp_server, snmp::default_config());
  expect_area_reset(config_no_ssh_server, ssh::default_config());
  expect_area_reset(config_no_storm_control, storm_control::default_config());
  expect_area_reset(config_no_discovery, DiscoveryConfig{.broadcast = true});
  expect_area_reset(config_no_https_server,
                    WebServerConfig{.https_enable = true, .https_port = 443, .http_port = 80});
  expect_area_reset(config_no_igmp, IgmpSnoopingConfig{.snooping = false});
  expect_area_reset(
      config_no_power,
      PowerConfig{.hibernate_voltage = 9, .wakeup_voltage = 10, .warning_voltage = 11});
  // The reset of spanning tree is not its plain default: the default row is taken with enable
  // forced to false, so that the "no" form turns the feature off.
  STPConfig stp_off = stp::default_config();
  stp_off.enable = false;
  expect_area_reset(config_no_stp, stp_off);

  // A freshly set-up area stages a row that changes nothing.
  EXPECT_EQ(SingleRowConfig<NtpConfig>::diff_rows(db).size(), 1u);
}

TEST_F(ResetTest, TheFactoryAccountIsTheProvisionedOne) {
  const std::string hash(128, 'c');
  // The file is written after the fixture has set up the database, so the reset has to read it
  // when the command runs and not reuse the account stored at set-up.
  root.write_file(std::string(provisioning::kFilePath),
                  "factory_password=Pr0visioned!\nfactory_icli_hash=" + hash + "\n");
  const auto row = reset<CredentialsConfig>(config_no_credentials);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->password, "Pr0visioned!");
  EXPECT_EQ(row->icli_hash, hash);
}

TEST_F(ResetTest, SwitchSettingsResetOneColumn) {
  SwitchConfig changed = applied_switch();
  changed.name = "Yard";
  changed.host_name = "yard-sw";
  changed.loop_protection = true;
  changed.pause_frame = true;
  changed.revert_timer = 60;
  changed.mac_aging_time = 30;
  stage(changed);
  const SwitchConfig defaults = switch_cfg::default_config();

  // The changes above are merely staged, so a reset must start from the newest staged row to keep
  // them. Each call stages a row that the next reset builds on: the last row therefore still has
  // the default host name from this first reset and the name Yard from the start.
  auto row = reset<SwitchConfig>(config_no_hostname);
  EXPECT_EQ(row->host_name, defaults.host_name);
  EXPECT_EQ(row->name, "Yard");
  EXPECT_EQ(row->revert_timer, 60);
  EXPECT_EQ(reset<SwitchConfig>(config_no_loop_protection)->loop_protection,
            defaults.loop_protection);
  EXPECT_EQ(reset<SwitchConfig>(config_no_mac_aging_time)->mac_aging_time, defaults.mac_aging_time);
  EXPECT_EQ(reset<SwitchConfig>(config_no_revert)->revert_timer, defaults.revert_timer);
  // Pause frames are on by default; the reset turns them off.
  row = reset<SwitchConfig>(config_no_pause_frame);
  EXPECT_FALSE(row->pause_frame);
  EXPECT_EQ(row->name, "Yard");
  EXPECT_EQ(row->host_name, defaults.host_name);
}

TEST_F(ResetTest, NothingToResetStagesNothing) {
  struct Case {
    CommandFunction command;
    const char* table;
    std::string printed;
  };
  const Case cases[] = {
      {config_no_ntp, "ntpconfigs", "\n ntp already default\n"},
      {config_no_power, "powerconfigs", "\n power already default\n"},
      {config_no_discovery_tab, "discoveryconfigs", "\nDiscovery already disabled\n"},
      {config_no_hostname, "switchconfigs", "\n No switch settings to reset\n"},
      {config_no_pause_frame, "switchconfigs", "\n No switch settings to reset\n"},
      {config_no_revert, "switchconfigs", "\n revert timer already default\n"},
  };
  for (const auto& c : cases) {
    // Deleting the rows leaves the area with neither an applied nor a staged row. The command then
    // says so and stages nothing, in contrast to an area reset that finds a default row, which
    // stages one again. Repeating the delete for switchconfigs does no harm.
    ASSERT_TRUE(db.run_statement("DELETE FROM " + std::string(c.table), {}));
    EXPECT_EQ(run(c.command, arg::NoArg{}), c.printed) << c.table;
  }
  EXPECT_FALSE(storage::has_pending_changes(db));
}

TEST_F(ResetTest, DiscoveryTabIsOnlyTurnedOff) {
  EXPECT_EQ(run(config_no_discovery_tab, arg::NoArg{}), "\nDiscovery already disabled\n");
  EXPECT_FALSE(storage::has_pending_changes(db));
  auto discovery = *SingleRowConfig<DiscoveryConfig>::load_staged_or_applied(db, false);
  discovery.tab = true;
  discovery.lldp = true;
  stage(discovery);
  // The tab is off in the applied row and on in the staged one, and the reset still acts, so it
  // goes by the newest row. LLDP, staged along with the tab, is kept because only one column is
  // touched.
  const auto row = reset<DiscoveryConfig>(config_no_discovery_tab);
  EXPECT_FALSE(row->tab);
  EXPECT_TRUE(row->lldp);
}

TEST_F(ResetTest, ListEntriesAreStagedForDeletion) {
  auto rule = qos::new_rule(9);
  rule.queue = 5;
  store_applied(rule);
  auto watchdog = ping_watchdog::new_config(2);
  watchdog.hostname = "10.0.0.9";
  store_applied(watchdog);
  auto entry = access_control::new_config(3);
  entry.ip = "10.0.0.0/8";
  store_applied(entry);
  store_applied(vlan::new_config(20, 14));
  ASSERT_TRUE(applied<PortConfig>(4));

  // For these lists the deletion row is a copy of the applied entry with marked_delete set: queue
  // 5, the host name and the network come through. The VLAN's row must have enable off as well.
  auto qos_row = reset<QosRuleConfig>(config_no_qos, arg::Number{9});
  EXPECT_EQ(qos_row->marked_delete, 1);
  EXPECT_EQ(qos_row->queue, 5);
  auto watchdog_row = reset<PingWatchdogConfig>(config_no_watchdog, arg::Number{2});
  EXPECT_EQ(watchdog_row->marked_delete, 1);
  EXPECT_EQ(watchdog_row->hostname, "10.0.0.9");
  auto entry_row = reset<AccessControlConfig>(config_no_accesscontrol, arg::Number{3});
  EXPECT_EQ(entry_row->marked_delete, 1);
  EXPECT_EQ(entry_row->ip, "10.0.0.0/8");
  auto vlan_row = reset<VlanConfig>(config_no_vlan, arg::Number{20});
  EXPECT_EQ(vlan_row->marked_delete, 1);
  EXPECT_FALSE(vlan_row->enable);

  // Ports and MSTI instances are deleted as their fresh default rows.
  auto port_row = reset<PortConfig>(config_no_interface, arg::Number{4});
  auto expected_port = port::new_config(4);
  expected_port.marked_delete = 1;
  expected_port.id = port_row->id;
  EXPECT_EQ(*port_row, expected_port);
  auto msti_row = reset<STPMstiConfig>(config_no_stp_msti_instance, arg::Number{2});
  auto expected_msti = stp::new_msti_config(2);
  expected_msti.marked_delete = 1;
  expected_msti.id = msti_row->id;
  EXPECT_EQ(*msti_row, expected_msti);

  // VLAN 1 is reset, never deleted.
  auto vlan1 = reset<VlanConfig>(config_no_vlan, arg::Number{1});
  auto expected_vlan1 = vlan::new_config(1);
  expected_vlan1.id = vlan1->id;
  EXPECT_EQ(*vlan1, expected_vlan1);
  EXPECT_EQ(vlan1->marked_delete, 0);
}

// VLAN 1's default holds every port untagged: while another VLAN holds a port U, D or Q,
// the reset would put that port in two VLANs, and stages nothing.
TEST_F(ResetTest, Vlan1ResetIsRefusedWhileAnotherVlanHoldsAPort) {
  // The tags are indexed from 0, one letter per port: index 2 is port 3 and index 4 is port 5.
  // Port 3 is D in VLAN 10, which blocks the reset; port 5 is T in both, which does not, as the
  // second half shows.
  VlanConfig vlan1 = vlan::new_config(1, 14);
  vlan1.port_tags[2] = 'E';
  vlan1.port_tags[4] = 'T';
  store_applied(vlan1);
  VlanConfig vlan10 = vlan::new_config(10, 14);
  vlan10.port_tags[2] = 'D';
  vlan10.port_tags[4] = 'T';
  store_applied(vlan10);

  const std::string said = run(config_no_vlan, arg::Number{1});
  EXPECT_TRUE(said.starts_with("\nError updating config\n")) << said;
  EXPECT_NE(said.find("port 3: Port already Double Tagged in VLAN 10"), std::string::npos) << said;
  EXPECT_FALSE(storage::has_pending_changes(db));

  // Once VLAN 10 lets the port go (staged, not yet applied), VLAN 1 is reset.
  EXPECT_EQ(run(vlan_port, arg::TextAndId{"3 t", 10}), "");
  // Port 3 is now T in VLAN 10 by a staged row alone, so the check has to read a VLAN's staged row
  // ahead of its applied one.
  auto reset_row = reset<VlanConfig>(config_no_vlan, arg::Number{1});
  ASSERT_TRUE(reset_row);
  EXPECT_EQ(reset_row->port_tags, std::string(14, 'U'));
}

// A deletion needs an applied entry, so an entry that exists only as a staged row is reported as
// not defined, just like a number that is not there at all. For VLANs, 0 and negative numbers have
// their own message, whereas watchdog -2 gets the ordinary one.
TEST_F(ResetTest, OnlyAppliedEntriesCanBeDeleted) {
  auto entry = access_control::new_config(3);
  entry.ip = "10.0.0.1";
  stage(entry);  // created since the last apply
  struct Case {
    CommandFunction command;
    int32_t number;
    std::string printed;
  };
  const Case cases[] = {
      {config_no_accesscontrol, 3, "\n No access control 3 defined\n"},
      {config_no_qos, 9, "\n No qos rule 9 defined\n"},
      {config_no_watchdog, -2, "\n No watchdog -2 defined\n"},
      {config_no_interface, 20, "\n No port 20 defined\n"},
      {config_no_stp_msti_instance, 9, "\n No msti rule 9 defined\n"},
      {config_no_vlan, 30, "\n No vlan 30 defined\n"},
      {config_no_vlan, 0, "\n Invalid VLAN\n"},
      {config_no_vlan, -4, "\n Invalid VLAN\n"},
  };
  const std::size_t before = staged_rows<AccessControlConfig>().size();
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.command, arg::Number{c.number}), c.printed) << c.printed;
  }
  EXPECT_EQ(staged_rows<AccessControlConfig>().size(), before);
  EXPECT_TRUE(staged_rows<VlanConfig>().empty());
  EXPECT_TRUE(staged_rows<PortConfig>().empty());
}

// ArgValue holds one of several argument kinds, and a handler given the wrong one returns without
// printing or staging. Here a number goes to commands without arguments, and no argument goes to
// commands that need a number.
TEST_F(ResetTest, HandlersIgnoreArgumentsOfAnotherKind) {
  for (CommandFunction f : {config_no_ntp, config_no_hostname, config_no_discovery_tab}) {
    EXPECT_EQ(run(f, arg::Number{1}), "");
  }
  for (CommandFunction f : {config_no_vlan, config_no_qos, config_no_interface}) {
    EXPECT_EQ(run(f, arg::NoArg{}), "");
  }
  EXPECT_FALSE(storage::has_pending_changes(db));
}

TEST_F(ResetTest, AnApplySendsTheDefaults) {
  fake_switch::FakeSwitch sw;
  CliMode mode = CliMode::of(ModeCode::Apply);
  const auto apply = [&] {
    return run(apply_apply, arg::ApplyTargetAndMode{"192.168.1.99", mode});
  };
  // A first apply puts a changed priority and a new VLAN 20 in the applied rows. Without it VLAN
  // 20 could not be deleted, since deletion needs an applied entry.
  run(config_stp_priority, arg::Number{4096});
  run(vlan_name, arg::TextAndId{"cameras", 20});
  ASSERT_EQ(apply(), "");
  ASSERT_TRUE(applied<VlanConfig>(20));

  EXPECT_EQ(run(config_no_stp, arg::NoArg{}), "");
  EXPECT_EQ(run(config_no_vlan, arg::Number{20}), "");
  EXPECT_EQ(run(config_no_ntp, arg::NoArg{}), "");
  // The expected lines are taken before the second apply, while the spanning-tree reset is still
  // staged; afterwards nothing is pending to derive them from. The check for an empty list keeps
  // the loop below from passing without comparing anything.
  const auto expected = [&] {
    auto lines = stp::apply_icli(db, false);
    return lines;
  }();
  ASSERT_FALSE(expected.empty());
  mode = CliMode::of(ModeCode::Apply);
  EXPECT_EQ(apply(), "");
  EXPECT_FALSE(storage::has_pending_changes(db));
  const auto sent = sw.lines();
  for (const auto& line : expected) {
    EXPECT_NE(std::ranges::find(sent, line), sent.end()) << line;
  }
  // The lines above come from the program's own stp::apply_icli, so one is also spelled out here
  // and does not depend on it.
  EXPECT_NE(std::ranges::find(sent, "no spanning-tree"), sent.end());
  EXPECT_FALSE(applied<VlanConfig>(20));
  EXPECT_FALSE(SingleRowConfig<STPConfig>::load_staged_or_applied(db, false)->enable);
}

}  // namespace
}  // namespace quarvel::cli
