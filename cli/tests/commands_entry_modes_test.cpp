// The QoS-rule, access-control and watchdog modes: each command stages one change of
// the mode's entry.

#include "areas/access_control.hpp"
#include "areas/ping_watchdog.hpp"
#include "areas/qos.hpp"
#include "commands/commands.hpp"
#include "commands_entries_fixture.hpp"
#include "engine/dispatch.hpp"
#include "engine/modes.hpp"
#include "engine/session.hpp"
#include "store/apply.hpp"

namespace quarvel::cli {
namespace {

// Shared base of the three mode fixtures. Entries that must exist beforehand are stored as applied
// rows, then commands are run with the entry number that the mode would supply, and the newest
// staged row is compared.
class EntryModeTest : public EntryCommandTest {
 protected:
  template <class R>
  std::size_t staged_count() {
    // Counts rows, not entries: two accepted edits of the same entry give 2. That lets a test show
    // both that a refused command staged nothing and how many were accepted.
    return staged_rows<R>().size();
  }
};

// Builds the expected text from the area's own error, so the tests check which error is chosen and
// how the command frames it, without repeating its wording.
std::string qos_text(qos::QosRuleInputError::Kind kind) {
  return "\n " + qos::QosRuleInputError{kind}.to_string() + "\n";
}

// ---- QoS-rule mode ----

using QosRuleModeTest = EntryModeTest;
using QosKind = qos::QosRuleInputError::Kind;

// Rule 5 exists nowhere at first. Its first setting creates a complete row in which the other
// fields hold their defaults.
TEST_F(QosRuleModeTest, ANewRuleStartsFromItsDefaults) {
  EXPECT_EQ(run(qosrule_show, arg::Id{5}), "\nNo pending changes\n");
  // The value comes first and the entry number second: queue 3 of rule 5.
  EXPECT_EQ(run(qosrule_queue, arg::NumberAndId{3, 5}), "");
  const auto rule = staged<QosRuleConfig>(5);
  ASSERT_TRUE(rule);
  EXPECT_EQ(rule->qos_type, "ETHER");
  EXPECT_EQ(rule->value, "");
  EXPECT_EQ(rule->port, 0);
  EXPECT_EQ(rule->queue, 3);
  EXPECT_TRUE(rule->enable);
  EXPECT_EQ(rule->marked_delete, 0);

  const std::string shown = run(qosrule_show, arg::Id{5});
  EXPECT_TRUE(shown.starts_with("\nQOSRULE 5\n")) << shown;
  // There is no applied row to compare with, so the left side is None and not a default value.
  EXPECT_NE(shown.find("\nqueue: None => 3\n"), std::string::npos) << shown;
  // Only the mode's own rule is listed.
  EXPECT_EQ(run(qosrule_show, arg::Id{6}), "\nNo pending changes\n");
}

TEST_F(QosRuleModeTest, EverySettingIsCheckedByTheArea) {
  struct Case {
    CommandFunction command;
    ArgValue value;
    std::string printed;
  };
  // All the refusals run on rule 2 before it has a row, which the last case depends on. Once an
  // accepted command has staged the rule, it has a type and its value would be checked against
  // that.
  const Case refused[] = {
      {qosrule_queue, arg::NumberAndId{8, 2}, qos_text(QosKind::QueueOutOfRange)},
      {qosrule_queue, arg::NumberAndId{-1, 2}, qos_text(QosKind::QueueOutOfRange)},
      {qosrule_port, arg::TextAndId{"15", 2}, qos_text(QosKind::PortOutOfRange)},
      {qosrule_port, arg::TextAndId{"some", 2}, qos_text(QosKind::InvalidPortSelection)},
      {qosrule_type, arg::TextAndId{"dest tcp port", 2}, qos_text(QosKind::InvalidType)},
      // A rule without any row has no type to check a value against.
      {qosrule_value, arg::TextAndId{"0x800", 2}, qos_text(QosKind::TypeNotSet)},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(run(c.command, c.value), c.printed) << c.printed;
  }
  EXPECT_EQ(staged_count<QosRuleConfig>(), 0u);

  EXPECT_EQ(run(qosrule_queue, arg::NumberAndId{0, 2}), "");
  // "ALL" is stored as port 0, the same as the default of a new rule.
  EXPECT_EQ(run(qosrule_port, arg::TextAndId{"ALL", 2}), "");
  EXPECT_EQ(staged<QosRuleConfig>(2)->port, 0);
  EXPECT_EQ(run(qosrule_port, arg::TextAndId{"14", 2}), "");
  EXPECT_EQ(staged<QosRuleConfig>(2)->port, 14);
  // The reminder is not a refusal: the type is staged, trimmed and in capitals. The value is left
  // for the user to set, since it has to suit the new type.
  EXPECT_EQ(run(qosrule_type, arg::TextAndId{"  source mac ", 2}),
            "\n Don't forget to update the qos value or this qos-rule will not be applied\n");
  EXPECT_EQ(staged<QosRuleConfig>(2)->qos_type, "SOURCE MAC");
  // The value is now judged by the type just staged, so "pcp" fails as a source MAC address.
  EXPECT_EQ(run(qosrule_value, arg::TextAndId{"pcp", 2}), qos_text(QosKind::InvalidSourceMac));
  EXPECT_EQ(run(qosrule_value, arg::TextAndId{"00:11:22:33:44:55", 2}), "");
  const auto rule = staged<QosRuleConfig>(2);
  EXPECT_EQ(rule->value, "00:11:22:33:44:55");
  EXPECT_EQ(rule->port, 14);
  // Five accepted commands: the queue, two ports, the type and the value. The refused MAC address
  // added no row.
  EXPECT_EQ(staged_count<QosRuleConfig>(), 5u);
}

// With no staged row yet, the edit starts from the applied one and not from the defaults. Type and
// queue survive, and the listing shows the port alone.
TEST_F(QosRuleModeTest, AnExistingRuleKeepsWhatItHas) {
  QosRuleConfig rule = qos::new_rule(7);
  rule.qos_type = "VLAN ID";
  rule.value = "1";
  rule.queue = 6;
  store_applied(rule);
  EXPECT_EQ(run(qosrule_port, arg::TextAndId{"3", 7}), "");
  const auto staged_rule = staged<QosRuleConfig>(7);
  EXPECT_EQ(staged_rule->qos_type, "VLAN ID");
  EXPECT_EQ(staged_rule->queue, 6);
  EXPECT_EQ(staged_rule->port, 3);
  EXPECT_EQ(run(qosrule_show, arg::Id{7}), "\nQOSRULE 7\n\n--------------\n\nport: 0 => 3\n");
}

// ---- Access-control mode ----

using AccessControlModeTest = EntryModeTest;

TEST_F(AccessControlModeTest, OnlyWholeAddressesAndBlocksAreTaken) {
  // "10", "10.1" and "1.2" are short forms that some address parsers expand to a full address.
  // Here an address needs all four parts, with an optional prefix length.
  for (const char* typed : {"192.168.1.300", "host.example", "1.2", "10", "10.1", "1.2.3.4 x"}) {
    EXPECT_EQ(run(accesscontrol_ip, arg::TextAndId{typed, 3}), "\nPlease provide an IP address\n\n")
        << typed;
  }
  EXPECT_EQ(staged_count<AccessControlConfig>(), 0u);
  for (const char* typed : {"192.168.1.0", "10.0.0.0/8"}) {
    EXPECT_EQ(run(accesscontrol_ip, arg::TextAndId{typed, 3}), "") << typed;
    EXPECT_EQ(staged<AccessControlConfig>(3)->ip, typed);
  }
}

TEST_F(AccessControlModeTest, DescriptionOfANewAndOfAnExistingEntry) {
  EXPECT_EQ(run(accesscontrol_description, arg::TextAndId{"ab", 4}),
            "\nPlease provide at least 3 characters for the accesscontrol description\n\n");
  // The text is long enough, so the refusal comes from the escape character inside it.
  EXPECT_EQ(run(accesscontrol_description, arg::TextAndId{"a\x1b[2Jb", 4}),
            "\n " +
                access_control::AccessControlError{
                    access_control::AccessControlError::Kind::InvalidDescription}
                    .to_string() +
                "\n");
  EXPECT_EQ(staged_count<AccessControlConfig>(), 0u);

  EXPECT_EQ(run(accesscontrol_description, arg::TextAndId{"office", 4}), "");
  auto entry = staged<AccessControlConfig>(4);
  EXPECT_EQ(entry->description, "office");
  EXPECT_EQ(entry->ip, "");
  EXPECT_TRUE(entry->enable);

  auto existing = access_control::new_config(5);
  existing.ip = "10.1.1.1";
  // Disabled on purpose, against the default: if the edit started from a new entry, it would
  // switch this one on unnoticed.
  existing.enable = false;
  store_applied(existing);
  EXPECT_EQ(run(accesscontrol_description, arg::TextAndId{"lab", 5}), "");
  entry = staged<AccessControlConfig>(5);
  EXPECT_EQ(entry->ip, "10.1.1.1");
  EXPECT_FALSE(entry->enable);
  EXPECT_EQ(run(accesscontrol_show, arg::Id{5}),
            "\nACCESSCONTROL 5\n\n--------------\n\ndescription:  => lab\n");
}

// A deletion is itself a staged row with marked_delete set to 1. A later edit stages a row with
// the mark cleared, and the command says so because the user's earlier request is undone.
TEST_F(AccessControlModeTest, EditingAnEntryStagedForDeletionWithdrawsTheDeletion) {
  auto existing = access_control::new_config(6);
  existing.ip = "10.1.1.1";
  store_applied(existing);
  EXPECT_EQ(run(config_no_accesscontrol, arg::Number{6}), "");
  EXPECT_EQ(staged<AccessControlConfig>(6)->marked_delete, 1);
  // The answer is a notice, not a refusal: the new address is staged as well.
  EXPECT_EQ(run(accesscontrol_ip, arg::TextAndId{"10.2.2.2", 6}),
            "\n Access control 6 is no longer staged for deletion\n");
  EXPECT_EQ(staged<AccessControlConfig>(6)->marked_delete, 0);
  EXPECT_EQ(staged<AccessControlConfig>(6)->ip, "10.2.2.2");
}

// ---- Watchdog mode ----

using WatchdogModeTest = EntryModeTest;

// A watchdog without a row counts as having its defaults, and both switches are on there. The
// commands therefore answer "already" and stage nothing.
TEST_F(WatchdogModeTest, SwitchesOnANewWatchdogAreAlreadyOn) {
  EXPECT_EQ(run(watchdog_enable, arg::Id{1}), "\n Watchdog already enabled\n");
  EXPECT_EQ(run(watchdog_notify, arg::Id{1}), "\n Watchdog already set to notify on failure\n");
  EXPECT_EQ(staged_count<PingWatchdogConfig>(), 0u);

  auto off = ping_watchdog::new_config(2);
  off.enable = false;
  off.notify_on_bounce = false;
  store_applied(off);
  EXPECT_EQ(run(watchdog_enable, arg::Id{2}), "");
  EXPECT_EQ(run(watchdog_notify, arg::Id{2}), "");
  // The applied row is still off, so this answer comes from the staged row: here the switches look
  // at the newest state, staged or not.
  EXPECT_EQ(run(watchdog_enable, arg::Id{2}), "\n Watchdog already enabled\n");
  const auto row = staged<PingWatchdogConfig>(2);
  EXPECT_TRUE(row->enable);
  EXPECT_TRUE(row->notify_on_bounce);
  EXPECT_EQ(staged_count<PingWatchdogConfig>(), 2u);
}

// The refusals come first, while watchdog 1 has no row, so a count of zero proves that none of
// them staged anything.
TEST_F(WatchdogModeTest, EverySettingIsCheckedThenStaged) {
  const std::string ports = "\n Enter port or none <none, 1-14>\n";
  const std::string too_short = "\nEnter at least least 1 characters\n\n";
  const std::string count = "\n Enter a value greater than 1\n";
  const std::string bad_host = "\n Enter a host name, an IP address or an http(s) URL\n";
  const std::string actions =
      "\nChoose between <bounce power, bounce link, disable power, enable power, disable "
      "link>\n\n";
  struct Case {
    CommandFunction command;
    ArgValue value;
    std::string printed;
  };
  // Port "0" is refused even though 0 is how "none" is stored; the user has to type the word. The
  // hosts include an option, extra arguments, shell characters and a scheme other than http(s).
  const Case refused[] = {
      {watchdog_port, arg::TextAndId{"0", 1}, ports},
      {watchdog_port, arg::TextAndId{"15", 1}, ports},
      {watchdog_port, arg::TextAndId{"-3", 1}, ports},
      {watchdog_port, arg::TextAndId{"nothing", 1}, ports},
      {watchdog_description, arg::TextAndId{"", 1}, too_short},
      {watchdog_host, arg::TextAndId{"", 1}, too_short},
      {watchdog_host, arg::TextAndId{"-f", 1}, bad_host},
      {watchdog_host, arg::TextAndId{"10.0.0.1 -s 65000", 1}, bad_host},
      {watchdog_host, arg::TextAndId{"a;reboot", 1}, bad_host},
      {watchdog_host, arg::TextAndId{"http://$(id)", 1}, bad_host},
      {watchdog_host, arg::TextAndId{"ftp://server", 1}, bad_host},
      {watchdog_startup, arg::NumberAndId{0, 1}, count},
      {watchdog_interval, arg::NumberAndId{-5, 1}, count},
      {watchdog_failures, arg::NumberAndId{0, 1}, count},
      {watchdog_action, arg::TextAndId{"bounce", 1}, actions},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(run(c.command, c.value), c.printed) << c.printed;
  }
  EXPECT_EQ(staged_count<PingWatchdogConfig>(), 0u);

  EXPECT_EQ(run(watchdog_port, arg::TextAndId{"14", 1}), "");
  EXPECT_EQ(staged<PingWatchdogConfig>(1)->port, 14);
  // Trimmed and accepted in any case. Port 14 was staged just before, so the first pass has to
  // bring the stored port back to 0.
  for (const char* none : {"none", "NONE", " None "}) {
    EXPECT_EQ(run(watchdog_port, arg::TextAndId{none, 1}), "") << none;
    EXPECT_EQ(staged<PingWatchdogConfig>(1)->port, 0);
  }
  for (const char* host :
       {"camera-3.site.lan", "8.8.8.8", "fe80::1", "https://example.com/health?x=1"}) {
    EXPECT_EQ(run(watchdog_host, arg::TextAndId{host, 1}), "") << host;
    EXPECT_EQ(staged<PingWatchdogConfig>(1)->hostname, host);
  }
  EXPECT_EQ(run(watchdog_description, arg::TextAndId{"camera", 1}), "");
  // 1 is the lowest count taken, as 0 was refused above.
  EXPECT_EQ(run(watchdog_startup, arg::NumberAndId{1, 1}), "");
  EXPECT_EQ(run(watchdog_interval, arg::NumberAndId{30, 1}), "");
  EXPECT_EQ(run(watchdog_failures, arg::NumberAndId{5, 1}), "");
  EXPECT_EQ(run(watchdog_action, arg::TextAndId{" Bounce Link ", 1}), "");

  // Comparing the whole record also shows that no command disturbed another field. The port is
  // left at its default because the last port typed was "none".
  PingWatchdogConfig expected = ping_watchdog::new_config(1);
  expected.hostname = "https://example.com/health?x=1";
  expected.description = "camera";
  expected.startup_delay = 1;
  expected.ping_interval = 30;
  expected.failure_threshold = 5;
  expected.action = "BOUNCE LINK";
  auto row = staged<PingWatchdogConfig>(1);
  // The database assigns the row's id, so it is copied over before the comparison.
  expected.id = row->id;
  EXPECT_EQ(*row, expected);
}

// The highest port number comes from the stored port rows. Without them even port 3 cannot be
// checked, so the command refuses instead of guessing.
TEST_F(WatchdogModeTest, APortNeedsTheBoardsPorts) {
  ASSERT_TRUE(db.run_statement("DELETE FROM portconfigs", {}));
  EXPECT_EQ(run(watchdog_port, arg::TextAndId{"3", 1}),
            "\n The switch's port count cannot be read; the port is left unchanged\n");
  EXPECT_EQ(staged_count<PingWatchdogConfig>(), 0u);
}

TEST_F(WatchdogModeTest, ShowDeletionAndItsWithdrawal) {
  auto existing = ping_watchdog::new_config(4);
  existing.hostname = "10.0.0.9";
  store_applied(existing);
  EXPECT_EQ(run(watchdog_show, arg::Id{4}), "\nNo pending changes\n");
  // A staged row equal to the applied one is no change.
  EXPECT_EQ(run(watchdog_action, arg::TextAndId{"bounce power", 4}), "");
  EXPECT_EQ(run(watchdog_show, arg::Id{4}), "\nNo pending changes\n");
  EXPECT_EQ(run(watchdog_failures, arg::NumberAndId{7, 4}), "");
  // The staged action equals the applied one and is left out; only the threshold differs.
  EXPECT_EQ(run(watchdog_show, arg::Id{4}),
            "\nPINGWATCHDOG 4\n\n--------------\n\nfailure_threshold: 3 => 7\n");

  EXPECT_EQ(run(config_no_watchdog, arg::Number{4}), "");
  EXPECT_EQ(staged<PingWatchdogConfig>(4)->marked_delete, 1);
  // Two staged rows precede this one, the threshold of 7 and the deletion. The withdrawal builds
  // on neither of them.
  EXPECT_EQ(run(watchdog_description, arg::TextAndId{"router", 4}),
            "\n Watchdog 4 is no longer staged for deletion\n");
  const auto row = staged<PingWatchdogConfig>(4);
  EXPECT_EQ(row->marked_delete, 0);
  EXPECT_EQ(row->description, "router");
  // Withdrawn from the applied row: the earlier staged change is not carried along.
  EXPECT_EQ(row->failure_threshold, 3);
}

// Typed lines: the engine enters each mode with its entry number, the commands stage
// that entry, and "exit" returns to the configuration mode.
TEST_F(EntryModeTest, TypedThroughTheModes) {
  Session session;
  session.db = storage::open_config_db(false);
  session.mode_maps = standard_mode_maps();
  // Starts in the configuration mode directly, so no "configure" line is needed.
  session.mode = CliMode::of(ModeCode::Config);
  const auto enter = [&](std::string line) {
    session.line = std::move(line);
    StringOutput written;
    dispatch_line(session, written);
    return written.take();
  };
  const auto in_config = [&] { return session.mode == CliMode::of(ModeCode::Config); };

  enter("qos 4");
  // The entry number is part of the mode, and the handlers receive it from there; the typed lines
  // below do not repeat it.
  EXPECT_EQ(session.mode, CliMode::of(ModeCode::QosRule, 4));
  EXPECT_EQ(session.mode.current_id(), 4u);
  // The type has to come before the value, because the value is checked against it.
  enter("type pcp");
  enter("value 3");
  enter("queue 6");
  enter("exit");
  EXPECT_TRUE(in_config());
  const auto rule = staged<QosRuleConfig>(4);
  ASSERT_TRUE(rule);
  EXPECT_EQ(rule->qos_type, "PCP");
  EXPECT_EQ(rule->value, "3");
  EXPECT_EQ(rule->queue, 6);

  enter("accesscontrol 2");
  EXPECT_EQ(session.mode.current_id(), 2u);
  enter("ip 10.0.0.0/24");
  // The description takes the rest of the line, spaces included.
  enter("description office net");
  enter("exit");
  EXPECT_TRUE(in_config());
  EXPECT_EQ(staged<AccessControlConfig>(2)->ip, "10.0.0.0/24");
  EXPECT_EQ(staged<AccessControlConfig>(2)->description, "office net");

  enter("watchdog 3");
  EXPECT_EQ(session.mode.current_id(), 3u);
  enter("host 10.0.0.5");
  // The action is also more than one word; it is stored in capitals.
  enter("action disable link");
  enter("port 7");
  enter("exit");
  EXPECT_TRUE(in_config());
  const auto watchdog = staged<PingWatchdogConfig>(3);
  EXPECT_EQ(watchdog->hostname, "10.0.0.5");
  EXPECT_EQ(watchdog->action, "DISABLE LINK");
  EXPECT_EQ(watchdog->port, 7);
}

// The text "5" could pass for a port, a queue or an entry number. The handlers must not read it as
// one: without an argument that carries an entry number they do nothing.
TEST_F(EntryModeTest, HandlersIgnoreArgumentsOfAnotherKind) {
  for (CommandFunction f :
       {qosrule_port, qosrule_queue, qosrule_show, qosrule_type, qosrule_value,
        accesscontrol_description, accesscontrol_ip, accesscontrol_show, watchdog_action,
        watchdog_description, watchdog_enable, watchdog_failures, watchdog_host, watchdog_interval,
        watchdog_notify, watchdog_port, watchdog_show, watchdog_startup}) {
    EXPECT_EQ(run(f, arg::Text{"5"}), "");
  }
  // Needed because silence alone would also fit a setter that had staged something.
  EXPECT_FALSE(storage::has_pending_changes(db));
}

}  // namespace
}  // namespace quarvel::cli
