// The staging pattern as the users see it (accumulating changes, show, revert), and
// apply against the switch-application simulator.

#include <sys/stat.h>

#include <algorithm>

#include "commands/commands.hpp"
#include "commands/staging.hpp"
#include "commands_fixture.hpp"
#include "engine/dispatch.hpp"
#include "engine/session.hpp"
#include "fake_switch/fake_switch.hpp"
#include "simulator_process.hpp"
#include "store/apply.hpp"

namespace quarvel::cli {
namespace {

using fake_switch::FakeSwitch;
// Printed by apply_show in full when nothing is staged, and as the prefix of the list when
// something is. Tests compare it exactly, so each newline counts.
constexpr std::string_view kPendingHeader = "\n\nPENDING:\n=========\n\n\n";

// Compares whole lines, not parts of them: a recorded "speed 1000" does not satisfy a search for
// "speed 100".
bool contains(const std::vector<std::string>& lines, std::string_view line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

using StagingTest = CommandTest;

// Each accepted command adds a staged row copied from the newest one, so later rows carry the
// earlier edits. After forward delay 10 and max age 12 there are two rows, and the newest holds
// both values.
TEST_F(StagingTest, ChangesAccumulateShowListsThemAndRevertDropsThem) {
  EXPECT_EQ(run(config_stp_show, arg::NoArg{}), "\nNo pending changes\n");
  EXPECT_EQ(run(apply_show, arg::NoArg{}), kPendingHeader);

  EXPECT_EQ(run(config_stp_forward_delay, arg::Number{10}), "");
  EXPECT_EQ(run(config_stp_max_age, arg::Number{12}), "");
  ASSERT_EQ(staged_rows<STPConfig>().size(), 2u);
  // The flag picks the side: true loads the newest staged row, false the applied one.
  const auto newest = SingleRowConfig<STPConfig>::load_staged_or_applied(db, true);
  EXPECT_EQ(newest->forward_delay, 10);
  EXPECT_EQ(newest->max_age, 12);

  // The list compares the applied row with the newest staged row, not one staged row with the
  // next. Two staged rows therefore give one block with one line for each changed field.
  const std::string changes =
      "\nSTPCONFIGS\n\n--------------\n"
      "\nforward_delay: 15 => 10\n"
      "\nmax_age: 20 => 12\n";
  EXPECT_EQ(run(config_stp_show, arg::NoArg{}), changes);

  // Single-row tables come before the list tables.
  EXPECT_EQ(run(port_mtu, arg::NumberAndId{9000, 2}), "");
  // The expected text is the plain concatenation of header, STP block and port block. A list entry
  // is headed by its kind and number, a single-row table by its table name.
  EXPECT_EQ(run(apply_show, arg::NoArg{}), std::string(kPendingHeader) + changes +
                                               "\nPORT 2\n\n--------------\n\nmtu: 1528 => 9000\n");

  EXPECT_EQ(run(apply_revert, arg::NoArg{}), "\n all pending changes removed\n");
  EXPECT_FALSE(storage::has_pending_changes(db));
  EXPECT_EQ(run(apply_show, arg::NoArg{}), kPendingHeader);
}

// Secrets are staged directly, without a command, because the subject is the printing. A filled
// value is replaced by its length ("pa55word!" gives 9) and an empty one prints as nothing, which
// leaves two spaces before the arrow.
TEST_F(StagingTest, PendingListRedactsSecrets) {
  auto radius = *SingleRowConfig<RadiusConfig>::load_staged_or_applied(db, false);
  radius.secret = "hunter22";
  stage(radius);
  auto snmp = *SingleRowConfig<SNMPConfig>::load_staged_or_applied(db, false);
  snmp.community = "s3cret";
  stage(snmp);
  auto account = *SingleRowConfig<CredentialsConfig>::load_staged_or_applied(db, false);
  account.password = "pa55word!";
  stage(account);
  std::string shown = run(apply_show, arg::NoArg{});
  EXPECT_NE(shown.find("\npassword:  => <redacted 9 chars>\n"), std::string::npos) << shown;
  // And with a password applied on both sides.
  ASSERT_TRUE(db.run_statement(
      "UPDATE credentialsconfigs SET password = 'applied-pw' WHERE applied_status = 1", {}));
  // Only the applied side has changed since the first listing, from empty to the ten characters of
  // "applied-pw", so the left side must now be redacted too.
  shown = run(apply_show, arg::NoArg{});
  EXPECT_NE(shown.find("\npassword: <redacted 10 chars> => <redacted 9 chars>\n"),
            std::string::npos)
      << shown;
  // The search leaves out the final "!" so that a partly printed password is caught as well.
  EXPECT_EQ(shown.find("pa55word"), std::string::npos);
  EXPECT_NE(shown.find("\nsecret:  => <redacted 8 chars>\n"), std::string::npos) << shown;
  // Both sides have six characters and look alike once redacted. The line still appears, so the
  // change has to be detected on the real values, before redaction.
  EXPECT_NE(shown.find("\ncommunity: <redacted 6 chars> => <redacted 6 chars>\n"),
            std::string::npos)
      << shown;
  EXPECT_EQ(shown.find("hunter22"), std::string::npos);
  EXPECT_EQ(shown.find("s3cret"), std::string::npos);
}

// The refusal names the table and column, and each case expects the full text. Port commands and
// VLAN commands introduce it with different first lines, which is why the cases carry complete
// messages.
TEST_F(StagingTest, AControlCharacterIsRefusedByTheStagingGate) {
  const std::string refusal = ".name: must not hold a line break or other control character\n";
  const std::string vlan_refusal =
      ".description: must not hold a line break or other control character\n";
  struct Case {
    CommandFunction function;
    std::string typed;
    std::string message;
  };
  // The cases cover an escape sequence, line breaks, DEL and a two-byte UTF-8 control character.
  // The last one needs a check on characters rather than bytes, since refusing every byte above
  // 0x7f would also refuse the "ü" accepted below.
  const Case cases[] = {
      {port_name, "cam\x1b[2J", "\nError staging changes\n portconfigs" + refusal},
      {port_name, "uplink\nconf t", "\nError staging changes\n portconfigs" + refusal},
      {port_name, "del\x7f", "\nError staging changes\n portconfigs" + refusal},
      {port_name, "c1\xc2\x9b", "\nError staging changes\n portconfigs" + refusal},
      {vlan_name, "cams\r\nend", "\nError updating config\n vlanconfigs" + vlan_refusal},
  };
  for (const auto& c : cases) {
    // PrintToString escapes the control characters, so a failure message does not send them to the
    // terminal.
    SCOPED_TRACE(::testing::PrintToString(c.typed));
    EXPECT_EQ(run(c.function, arg::TextAndId{c.typed, 5}), c.message);
  }
  // This has to come before the accepted name below, which does stage a row.
  EXPECT_FALSE(storage::has_pending_changes(db));
  // Printable text beyond ASCII is a name like any other.
  EXPECT_EQ(run(port_name, arg::TextAndId{"Kamera Süd", 5}), "");
  EXPECT_EQ(staged<PortConfig>(5)->name, "Kamera Süd");
}

// An empty answer is also what a successful command prints, so the answers alone prove little. The
// final check for pending changes shows that none of the setters acted on the wrong argument.
TEST_F(StagingTest, HandlersIgnoreArgumentsOfAnotherKind) {
  CliMode mode = CliMode::of(ModeCode::Apply);
  for (CommandFunction f : {apply_show, apply_revert, config_stp_show, config_stp}) {
    EXPECT_EQ(run(f, arg::Number{3}), "");
  }
  EXPECT_EQ(run(apply_apply, arg::NoArg{}), "");
  EXPECT_EQ(run(config_stp_priority, arg::ApplyTargetAndMode{"x", mode}), "");
  EXPECT_EQ(run(port_mtu, arg::Id{3}), "");
  // The text is well formed, but this argument kind carries no VLAN number to apply it to.
  EXPECT_EQ(run(vlan_port, arg::Text{"3 U"}), "");
  EXPECT_EQ(run(msti_vlan_list, arg::Number{1}), "");
  EXPECT_FALSE(storage::has_pending_changes(db));
}

// Dropping the table makes the database refuse the staging. Only the first line and the table name
// are checked, which leaves the rest of the database's wording free to vary.
TEST_F(StagingTest, ARefusedInsertIsReportedWithItsReason) {
  ASSERT_TRUE(db.run_statement("DROP TABLE stpconfigs", {}));
  const std::string shown = run(config_stp_hello_time, arg::Number{3});
  EXPECT_TRUE(shown.starts_with("\nError updating config\n ")) << shown;
  EXPECT_NE(shown.find("stpconfigs"), std::string::npos) << shown;
}

// Runs apply against a simulator that lives as long as the test. Results are read from three
// places: the printed text, the applied and staged rows, and the lines the simulator received.
class ApplyModeTest : public CommandTest {
 protected:
  FakeSwitch sw;
  // The apply command changes this object through its argument, leaving it at the top mode on
  // success and on failure. A test that applies again sets it back to Apply first.
  CliMode mode = CliMode::of(ModeCode::Apply);

  std::string apply() { return run(apply_apply, arg::ApplyTargetAndMode{"192.168.1.99", mode}); }
  // Reads the applied row on purpose: a failed apply leaves a raised version in a staged row,
  // which must not count here.
  int32_t applied_version() {
    return SingleRowConfig<SwitchConfig>::load_staged_or_applied(db, false)->config_version;
  }
};

// Five edits in four areas go out in one apply, and the version rises by one, not by one per edit.
TEST_F(ApplyModeTest, AppliesStagedChangesCommitsThemAndRaisesTheVersion) {
  const int32_t before = applied_version();
  run(port_speed, arg::TextAndId{"100m-f", 5});
  run(port_flowcontrol, arg::TextAndId{"on", 5});
  run(vlan_name, arg::TextAndId{"cameras", 20});
  run(vlan_port, arg::TextAndId{"5 t", 20});
  run(config_stp_priority, arg::Number{4096});

  EXPECT_EQ(apply(), "");
  EXPECT_EQ(mode, CliMode::top());
  EXPECT_FALSE(storage::has_pending_changes(db));
  EXPECT_FALSE(root.exists("/tmp/applying-updates"));
  EXPECT_EQ(applied_version(), before + 1);
  // One value has three forms: typed "100m-f", stored "100M-F", sent as "speed 100" and "duplex
  // full". Likewise "on" is stored as "BOTH" and sent as "flowcontrol on".
  EXPECT_EQ(applied<PortConfig>(5)->link, "100M-F");
  EXPECT_EQ(applied<PortConfig>(5)->flow_control, "BOTH");
  // One letter per port, counted from the left: the fifth of fourteen is T because port 5 was
  // added as tagged.
  EXPECT_EQ(applied<VlanConfig>(20)->port_tags, "EEEETEEEEEEEEE");
  EXPECT_EQ(SingleRowConfig<STPConfig>::load_staged_or_applied(db, false)->priority, 4096);

  // Checks that each line was received, not the order in which they came.
  const auto lines = sw.lines();
  for (std::string_view line :
       {"int 2.5GigabitEthernet 1/5", "speed 100", "duplex full", "flowcontrol on",
        "spanning-tree mst 0 priority 4096", "switchport hybrid allowed vlan add 20"}) {
    EXPECT_TRUE(contains(lines, line)) << line;
  }
  EXPECT_EQ(run(apply_show, arg::NoArg{}), kPendingHeader);
}

// The port edit must survive the failure as a staged row while the applied row keeps 1528, so the
// user can simply apply again.
TEST_F(ApplyModeTest, AFailedBatchCommitsNothingAndSaysSo) {
  const int32_t before = applied_version();
  run(port_mtu, arg::NumberAndId{9000, 3});
  sw.refuse_connections();
  const std::string shown = apply();
  EXPECT_TRUE(shown.starts_with("\n Failure during apply: Unable to connect to server at "))
      << shown;
  EXPECT_EQ(mode, CliMode::top());
  EXPECT_EQ(applied<PortConfig>(3)->mtu, 1528);
  EXPECT_EQ(staged<PortConfig>(3)->mtu, 9000);
  EXPECT_EQ(applied_version(), before);
  EXPECT_FALSE(root.exists("/tmp/applying-updates"));

  // The next apply raises the version again from the staged switch row.
  sw.accept_connections();
  mode = CliMode::of(ModeCode::Apply);
  EXPECT_EQ(apply(), "");
  // With an applied version of 7, the failed try stages 8 and commits nothing. The retry starts
  // from that staged 8 and commits 9, hence two steps for one successful apply.
  EXPECT_EQ(applied_version(), before + 2);
  EXPECT_EQ(applied<PortConfig>(3)->mtu, 9000);
}

TEST_F(ApplyModeTest, ASwitchApplicationHaltedDuringTheApplyCommitsNothingAndSaysSo) {
  using Halt = testing::SimulatorProcess::Halt;
  // The write limit is cut to one second so that an apply facing a simulator that no longer reads
  // gives up quickly.
  testing::ShortIcliLimits limits({.write = std::chrono::seconds(1)});
  // The fixture's own simulator must give up its socket, because a separate process that can be
  // halted takes its place below.
  sw.remove_socket();
  for (const Halt halt : {Halt::Stop, Halt::Kill}) {
    SCOPED_TRACE(halt == Halt::Stop ? "stopped" : "killed");
    const int32_t before = applied_version();
    run(port_mtu, arg::NumberAndId{9000, 3});
    // The previous pass left the mode at the top, and its failed changes are still staged, so the
    // second pass also covers a retry after a failure.
    mode = CliMode::of(ModeCode::Apply);
    // Slow reading keeps the apply busy long enough for the halt to fall in the middle of it.
    testing::SimulatorProcess sim(root, testing::SimulatorProcess::slow_reader());
    const std::string shown = sim.halt_during(halt, [&] { return apply(); });
    // This differs from the "Unable to connect" failure: the apply had begun, so the message
    // speaks of a missing confirmation.
    EXPECT_TRUE(
        shown.starts_with("\n Failure during apply: not confirmed by the switch application: "))
        << shown;
    EXPECT_TRUE(shown.ends_with("\n Nothing was committed; the changes stay pending\n")) << shown;
    EXPECT_EQ(mode, CliMode::top());
    EXPECT_EQ(applied<PortConfig>(3)->mtu, 1528);
    EXPECT_EQ(applied_version(), before);
    EXPECT_FALSE(root.exists("/tmp/applying-updates"));
  }
}

// Writing a "keep" file below the .new path turns that path into a directory, so the step that
// writes the configuration there fails. Its command text contains the community, so the error may
// give only the exit status and a redacted command.
TEST_F(ApplyModeTest, AFailingShellStepIsReportedWithoutItsSecret) {
  // Applying SNMP settings rewrites snmpd's configuration (a step that carries the
  // community) and restarts it; here the file cannot be replaced.
  root.write_file("/tmp/quarvel-snmpd.conf.new/keep", "");
  const int32_t before = applied_version();
  auto snmp = *SingleRowConfig<SNMPConfig>::load_staged_or_applied(db, false);
  snmp.community = "s3cret-community";
  snmp.enable = true;
  stage(snmp);
  const std::string shown = apply();
  EXPECT_TRUE(shown.starts_with(
      "\n Failure during apply: System command failed with exit status 1: <redacted "))
      << shown;
  EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
  EXPECT_TRUE(shown.ends_with("\n Nothing was committed; the changes stay pending\n")) << shown;
  EXPECT_EQ(mode, CliMode::top());
  // The service was not changed: nothing counts as applied, the version included.
  EXPECT_EQ(applied_version(), before);
  // The two loads together show that the new community is still staged but not applied.
  EXPECT_NE(SingleRowConfig<SNMPConfig>::load_staged_or_applied(db, false)->community,
            snmp.community);
  EXPECT_EQ(SingleRowConfig<SNMPConfig>::load_staged_or_applied(db, true)->community,
            snmp.community);
  EXPECT_FALSE(root.exists("/tmp/applying-updates"));
}

// The flag that tells the daemon and the web server about the apply cannot be made: the
// apply still runs, and says what happened to the flag before and after.
TEST_F(ApplyModeTest, AFlagThatCannotBeSetOrClearedIsReported) {
  const int32_t before = applied_version();
  // A directory at the flag's path can be neither opened for writing nor removed as a file, so one
  // obstacle causes both errors.
  ASSERT_EQ(::mkdir(root.path("/tmp/applying-updates").c_str(), 0755), 0);
  EXPECT_EQ(apply(),
            "error setting /tmp/applying-updates: Failed to create file: Is a directory\n"
            "error clearing /tmp/applying-updates: Failed to remove file: Is a directory\n");
  // Nothing was staged, yet the version rises: an apply without pending edits still commits a
  // raised switch row.
  EXPECT_EQ(applied_version(), before + 1);
  EXPECT_EQ(mode, CliMode::top());
}

TEST_F(ApplyModeTest, RevertAlsoDropsTheSwitchRowOfAFailedApply) {
  sw.refuse_connections();
  apply();
  // No command staged this row. The failed apply did, when it raised the version.
  ASSERT_EQ(staged_rows<SwitchConfig>().size(), 1u);
  EXPECT_EQ(run(apply_revert, arg::NoArg{}), "\n all pending changes removed\n");
  // If the row stayed behind, the next apply would count on from it even though the user had
  // dropped everything.
  EXPECT_TRUE(staged_rows<SwitchConfig>().empty());
}

// The commands as the engine dispatches typed lines to them (the terminal adds nothing
// here): a port, a VLAN and the bridge priority, the pending list, then apply.
TEST_F(ApplyModeTest, TypedLinesStageShowAndApply) {
  Session session;
  session.mode_maps = standard_mode_maps();
  // The session has its own database handle, while the checks below use the fixture's. They
  // therefore see only what the session has really stored.
  session.db = storage::open_config_db(false);
  // A fresh output for each line means the result holds that line's text alone.
  const auto enter = [&](std::string line) {
    session.line = std::move(line);
    StringOutput typed;
    dispatch_line(session, typed);
    return typed.text();
  };
  enter("configure");
  enter("interface 4");
  EXPECT_EQ(session.mode.prompt_text(), "(port 4)#");
  enter("speed 1g");
  enter("flowcontrol on");
  enter("exit");
  enter("vlan 30");
  enter("port 4 t");
  enter("exit");
  // 4097 is not a multiple of 4096, so it is refused with the list of valid values. The mode is
  // unchanged and the next line, 8192, is taken.
  EXPECT_NE(enter("stp priority 4097").find("\n valid priorities: <0,4096,"), std::string::npos);
  enter("stp priority 8192");
  // With changes pending, "end" leads to the apply prompt instead of straight to the top mode.
  enter("end");
  ASSERT_EQ(session.mode.prompt_text(), "(apply?)#");

  const std::string shown = enter("show");
  // Each part is searched for on its own, so their order is not checked. VLAN 30 has no applied
  // row, which is why its left side reads None.
  for (std::string_view part :
       {"\nPENDING:\n=========\n", "\nSTPCONFIGS\n\n--------------\n\npriority: 32768 => 8192\n",
        "\nPORT 4\n\n--------------\n", "\nlink: AUTO => 1G\n", "\nflow_control: NONE => BOTH\n",
        "\nVLAN 30\n\n--------------\n", "\nport_tags: None => EEETEEEEEEEEEE\n"}) {
    EXPECT_NE(shown.find(part), std::string::npos) << part << shown;
  }

  enter("apply");
  EXPECT_EQ(session.mode, CliMode::top());
  EXPECT_FALSE(storage::has_pending_changes(db));
  const auto lines = sw.lines();
  for (std::string_view line :
       {"spanning-tree mst 0 priority 8192", "int 2.5GigabitEthernet 1/4", "speed 1000",
        "flowcontrol on", "switchport hybrid allowed vlan add 30"}) {
    EXPECT_TRUE(contains(lines, line)) << line;
  }
}

}  // namespace
}  // namespace quarvel::cli
