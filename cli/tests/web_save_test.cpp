// A save of the configuration page on a switch that the CLI configured: the page stages
// only what the administrator changed on it, and what the CLI staged survives.

#include <algorithm>

#include "areas/table_list.hpp"
#include "commands/commands.hpp"
#include "commands_fixture.hpp"
#include "document/document_build.hpp"
#include "engine/session.hpp"
#include "fake_switch/fake_switch.hpp"
#include "staging/staging.hpp"
#include "store/apply.hpp"

namespace quarvel::cli {
namespace {

using fake_switch::FakeSwitch;

// Puts two writers, the command line and the page, on one database: cli() and post() stage rows,
// apply() sends them to the simulated switch and leaves them applied. A test reads the staged rows
// before an apply, the applied rows and received lines after it.
class WebSaveTest : public CommandTest {
 protected:
  FakeSwitch sw;

  // A CLI command that must be accepted as it stands.
  void cli(CommandFunction function, ArgValue value) {
    // Silence means acceptance. Commands whose answer is not judged go through run() directly.
    const std::string said = run(function, std::move(value));
    EXPECT_EQ(said, "") << said;
  }

  // Leaves nothing staged, so whatever staged_tables() finds later comes from the steps after this
  // call. The ASSERT_ macros need a void function and return from this helper alone.
  void apply() {
    CliMode mode = CliMode::of(ModeCode::Apply);
    const std::string said = run(apply_apply, arg::ApplyTargetAndMode{"192.168.1.99", mode});
    ASSERT_EQ(said, "") << said;
    ASSERT_FALSE(storage::has_pending_changes(db));
  }

  // The page as GET serves it.
  ConfigDataJson page() {
    ConfigDataJson doc = bidir_data::build_config_json(db);
    doc.credentials_hashed_password.clear();
    return doc;
  }

  // Works like the page's save: the whole document goes in, and staging works out which columns
  // differ.
  void post(const ConfigDataJson& doc) {
    auto staged = bidir_data::stage_config_json(db, doc);
    ASSERT_TRUE(staged.has_value()) << staged.error().to_string();
  }

  // The lines the simulator receives from now on.
  std::vector<std::string> lines_since(size_t before) {
    // The min keeps the start iterator within the list when `before` exceeds the number of lines;
    // the result is then empty.
    const auto lines = sw.lines();
    return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(before, lines.size())),
            lines.end()};
  }

  // Walks over the record types instead of naming tables, so a save that stages an unexpected
  // table shows up by name.
  std::vector<std::string> staged_tables() {
    std::vector<std::string> tables;
    for_each_record_type([&]<class R>() {
      if (!staged_rows<R>().empty()) tables.emplace_back(R::kTable);
    });
    return tables;
  }
};

TEST_F(WebSaveTest, UnchangedPageOverCliStatesStagesOnlyTheVersion) {
  cli(port_speed, arg::TextAndId{"1g", 2});
  cli(port_poe, arg::TextAndId{"24v", 3});
  cli(port_poe, arg::TextAndId{"48vh", 4});
  cli(vlan_name, arg::TextAndId{"cameras", 30});
  cli(vlan_port, arg::TextAndId{"5 t", 30});
  cli(msti_vlan_list, arg::TextAndId{"30", 1});
  cli(msti_port_path_cost, arg::TextAndId{"2 auto", 1});
  // The rule number goes up before its use, so the nine types fill rules 1 to 9.
  uint32_t rule = 0;
  for (const auto& [type, value] :
       std::vector<std::pair<std::string, std::string>>{{"ether", "0x800"},
                                                        {"source mac", "00:11:22:33:44:55"},
                                                        {"dscp", "46"},
                                                        {"vlan id", "30"},
                                                        {"pcp", "5"},
                                                        {"ip protocol", "17"},
                                                        {"source ip", "10.0.0.0/8"},
                                                        {"destination tcp port", "22"},
                                                        {"destination udp port", "53"}}) {
    ++rule;
    SCOPED_TRACE(type);
    // The type goes first, because a value is judged against the type its rule has at that moment.
    run(qosrule_type, arg::TextAndId{type, rule});
    cli(qosrule_value, arg::TextAndId{value, rule});
  }
  cli(watchdog_port, arg::TextAndId{"6", 1});
  cli(watchdog_host, arg::TextAndId{"10.0.0.9", 1});
  cli(accesscontrol_ip, arg::TextAndId{"10.0.0.0/8", 1});
  cli(config_mirror_to_port, arg::OptionalNumber{7});
  cli(config_mirror_ports, arg::Text{"1,2"});
  apply();
  // A VLAN that an instance and a rule still name goes, as the CLI allows.
  run(config_no_vlan, arg::Number{30});
  // Now VLAN 30 is gone while rule 4 and instance 1 still name it; an unchanged page must be
  // accepted all the same.
  apply();
  // Rows stored before today's forms: the PoE word and a short address.
  ASSERT_TRUE(db.run_statement(
      "UPDATE portconfigs SET poe = '24VH' WHERE conf_mark_no = 5 AND applied_status = 1", {}));
  // Written by SQL to get past the stage checks: "10.1" has one dot, and new input needs three.
  ASSERT_TRUE(
      db.run_statement("UPDATE accesscontrolconfigs SET ip = '10.1' WHERE applied_status = 1", {}));

  post(page());
  EXPECT_EQ(staged_tables(), std::vector<std::string>{"switchconfigs"});
  const size_t before = sw.lines().size();
  apply();
  // Read from the applied row, so the expected line follows the stored value instead of a number
  // fixed here.
  const auto aging =
      SingleRowConfig<SwitchConfig>::load_staged_or_applied(db, false)->mac_aging_time;
  // The version's line, and the two areas whose builders send their state on every apply.
  EXPECT_EQ(lines_since(before),
            (std::vector<std::string>{
                "conf t", "mac address-table aging-time " + std::to_string(aging), "end", "conf t",
                "monitor session 1 destination int 2.5GigabitEthernet 1/7",
                "monitor session 1 source int 2.5GigabitEthernet 1/1 both",
                "monitor session 1 source int 2.5GigabitEthernet 1/2 both", "end", "conf t",
                "logging host localhost", "logging on", "end"}));
  // The word "1g" from the command line is stored as "1G", and the page save left it so.
  EXPECT_EQ(applied<PortConfig>(2)->link, "1G");
}

TEST_F(WebSaveTest, CliChangesSurviveAPageSave) {
  cli(vlan_name, arg::TextAndId{"ten", 10});
  cli(vlan_name, arg::TextAndId{"forty", 40});
  cli(watchdog_host, arg::TextAndId{"10.0.0.9", 1});
  apply();

  // Staged at the command line, not yet applied.
  cli(port_mtu, arg::NumberAndId{9000, 8});
  // Row 1 now has an applied host and a different staged one; the save must keep the staged one.
  cli(watchdog_host, arg::TextAndId{"10.0.0.10", 1});
  cli(vlan_name, arg::TextAndId{"ten-cli", 10});
  cli(msti_port_path_cost, arg::TextAndId{"3 77", 2});
  run(config_no_vlan, arg::Number{40});
  cli(config_credentials_password, arg::Text{"n3w-secret"});

  ConfigDataJson doc = page();
  auto port3 = std::ranges::find(doc.ports, 3u, &PortJson::number);
  // Port 3 gets a new name and nothing else, so its mtu must stay as it was.
  port3->name = "from the web";
  auto ten = std::ranges::find(doc.vlans, std::string("10"), &VlanJson::id);
  // Index 1 is port 2. VLAN 10 now has a description staged by the CLI and a port letter from the
  // page, so the two must merge column by column within one row.
  ten->port_settings[1] = 'T';
  post(doc);

  EXPECT_EQ(staged<PortConfig>(8)->mtu, 9000);
  EXPECT_EQ(staged<PingWatchdogConfig>(1)->hostname, "10.0.0.10");
  EXPECT_EQ(staged<VlanConfig>(10)->description, "ten-cli");
  EXPECT_EQ(staged<VlanConfig>(10)->port_tags[1], 'T');
  // A deletion is a staged row too, and the save must not turn it back into a live VLAN.
  EXPECT_EQ(staged<VlanConfig>(40)->marked_delete, 1);
  // "3 77" sets the third item of the list; the seven characters compared cover ports 1 to 3 and
  // the comma after them.
  EXPECT_EQ(staged<STPMstiConfig>(2)->path_costs.substr(0, 7), "0,0,77,");
  EXPECT_EQ(SingleRowConfig<CredentialsConfig>::load_staged_or_applied(db, true)->password,
            "n3w-secret");
  // The account's apply starts programs this test does not stand in for.
  ASSERT_TRUE(SingleRowConfig<CredentialsConfig>::discard_staged(db));

  // Counted after the save, so the lines looked at below come from this apply alone.
  const size_t before = sw.lines().size();
  apply();
  EXPECT_EQ(applied<PortConfig>(3)->name, "from the web");
  EXPECT_EQ(applied<PortConfig>(3)->mtu, 1528);
  EXPECT_EQ(applied<PortConfig>(8)->mtu, 9000);
  EXPECT_EQ(applied<VlanConfig>(10)->description, "ten-cli");
  EXPECT_EQ(applied<VlanConfig>(10)->port_tags[1], 'T');
  // Applying a staged deletion removes the row itself, not just its mark.
  EXPECT_FALSE(applied<VlanConfig>(40).has_value());
  const auto sent = lines_since(before);
  EXPECT_NE(std::ranges::find(sent, "mtu 9000"), sent.end());
}

}  // namespace
}  // namespace quarvel::cli
