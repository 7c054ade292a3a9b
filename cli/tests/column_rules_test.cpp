// One rule per column: the CLI command, the page member and a restored backup that set a
// column accept and refuse the same values, boundaries included, on each board, and a
// refusal stages nothing.

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include "areas/area_support.hpp"
#include "areas/port.hpp"
#include "areas/qos.hpp"
#include "areas/stp.hpp"
#include "commands/commands.hpp"
#include "commands/staging.hpp"
#include "commands_fixture.hpp"
#include "document/document_build.hpp"
#include "engine/modes.hpp"
#include "staging/staging.hpp"
#include "store/apply.hpp"
#include "tables/column_rules.hpp"
#include "text/text.hpp"

namespace quarvel::cli {
namespace {

// The boards: 14 ports (12 copper, 2 SFP), 8 ports (6 copper, 2 SFP), 6 ports (copper).
class ColumnRulesTest : public CommandTest, public ::testing::WithParamInterface<std::string_view> {
 protected:
  // The rows added here carry applied_status 1, so a test starts with nothing staged. They give
  // the page document an entry at index 0 of its watchdog, QoS rule and port bounce lists, which
  // the cases below change in place.
  ColumnRulesTest() : CommandTest(GetParam()) {
    PingWatchdogConfig dog{.conf_mark_no = 1,
                           .port = 2,
                           .enable = true,
                           .hostname = "10.0.0.1",
                           .startup_delay = 300,
                           .ping_interval = 300,
                           .failure_threshold = 3,
                           .cut_power_for = 60,
                           .action = "BOUNCE POWER",
                           .applied_status = 1};
    EXPECT_TRUE(sql::insert(db, dog));
    // The type VLAN ID makes the rule's value a VLAN reference, which the "qos vlan value" case
    // relies on.
    EXPECT_TRUE(sql::insert(db, QosRuleConfig{.conf_mark_no = 1,
                                              .qos_type = "VLAN ID",
                                              .value = "1",
                                              .enable = true,
                                              .applied_status = 1}));
    // Ports 4 and 5 and the first instance's port 2 away from their defaults, so that
    // setting the default (128) or "off" (0) again is a change to judge.
    EXPECT_TRUE(
        db.run_statement("UPDATE portconfigs SET stp_priority = 8192, "
                         "shutdown_voltage = 12 WHERE conf_mark_no IN (4, 5)",
                         {}));
    // The list has fourteen places, one for a port of the largest board, and its second place,
    // port 2, holds 8192. Without a WHERE the statement changes the instances' rows alike.
    EXPECT_TRUE(
        db.run_statement("UPDATE stpmsticonfigs SET priorities = '128,8192,128,128,128,"
                         "128,128,128,128,128,128,128,128,128'",
                         {}));
    // Stored in upper case before the schedule words had their rule.
    EXPECT_TRUE(sql::insert(db, PortBounceConfig{.conf_mark_no = 1,
                                                 .port = 2,
                                                 .enable = true,
                                                 .cut_power_for = 5,
                                                 .schedule_type = "DAILY",
                                                 .hour = 3,
                                                 .applied_status = 1}));
  }

  // Tells a refusal from an acceptance by the database rather than by what was printed. An
  // accepted value must differ from the applied one, or nothing is staged and the case fails.
  bool nothing_staged() { return !storage::has_pending_changes(db); }

  // The ports of this board.
  int32_t ports() { return port::count_ports(db).value(); }

  // Drops the staged rows and keeps the applied ones, so the next writer starts from the same
  // state. The ASSERT leaves just this function when it fails; the calling test goes on.
  void discard() { ASSERT_TRUE(storage::discard_all(db)); }

  // The page's post and a restore of the same changed document: both accept or both
  // refuse; a refusal is a refused value (with `reason` in it) and stages nothing; an
  // accepted value is stored as `stored()` gives it, when that is set, as `expected`.
  void expect_web_writers(const std::function<void(ConfigDataJson&)>& change, bool accepted,
                          std::string_view reason = {},
                          const std::function<std::string()>& stored = nullptr,
                          std::string_view expected = {}) {
    // The page goes first and the restore second, with a discard after each, so that neither sees
    // what the other staged.
    for (const bool restore : {false, true}) {
      SCOPED_TRACE(restore ? "restore" : "page");
      // Built afresh for each writer from the applied rows: the change is then the one difference
      // between the document and the database.
      ConfigDataJson doc = bidir_data::build_config_json(db);
      change(doc);
      const auto staged = restore ? bidir_data::stage_restored_config_json(db, doc)
                                  : bidir_data::stage_config_json(db, doc);
      EXPECT_EQ(staged.has_value(), accepted) << (staged ? "" : staged.error().to_string());
      if (!staged) {
        EXPECT_EQ(staged.error().kind, StageError::Kind::Refused);
        // An empty `reason` is found in any text, so this line checks something just for callers
        // that pass one.
        EXPECT_NE(staged.error().reason.find(reason), std::string::npos)
            << staged.error().to_string();
      }
      // Staged changes have to be there exactly when the value was accepted; a refusal that left
      // part of the document staged would fail here.
      EXPECT_EQ(nothing_staged(), !accepted);
      // Read before the discard below, which would remove the staged row that `stored` looks at.
      if (accepted && stored) {
        EXPECT_EQ(stored(), expected);
      }
      discard();
    }
  }
};

// A value for one column: the command's argument, and the page's member change.
struct Column {
  std::string name;
  // Wraps the value in the argument type its command expects, including the port or entry number
  // for commands that work inside such a mode.
  std::function<ArgValue(int64_t)> cli_arg;
  CommandFunction cli = nullptr;
  std::function<void(ConfigDataJson&, int64_t)> web;
  // The pairs sit on both sides of a limit where there is one: for the MTU 1517 is refused and
  // 1518 accepted, 9600 accepted and 9601 refused.
  std::vector<std::pair<int64_t, bool>> values;  // value, accepted
};

// The document keeps most of these numbers as text, while the commands take them as integers.
std::string text_of(int64_t v) { return std::to_string(v); }

// Runs a table of numeric columns through the command, the page and the restore. A row ties the
// three together: `cli_arg` and `web` must aim at the same port or entry, or the writers would be
// compared on different columns.
TEST_P(ColumnRulesTest, CliAndPageAcceptAndRefuseTheSameNumbers) {
  const std::vector<Column> columns = {
      {"port mtu",
       [](int64_t v) {
         // The second member is the port number, 3, counted from 1; the page's list counts from 0,
         // so the same port is ports[2].
         return arg::NumberAndId{static_cast<int32_t>(v), 3};
       },
       port_mtu,
       [](ConfigDataJson& d, int64_t v) { d.ports[2].mtu = text_of(v); },
       {{1, false}, {1517, false}, {1518, true}, {9600, true}, {9601, false}}},
      {"bridge priority",
       [](int64_t v) { return arg::Number{static_cast<int32_t>(v)}; },
       config_stp_priority,
       [](ConfigDataJson& d, int64_t v) { d.stp_priority = text_of(v); },
       {{1, false}, {0, true}, {4096, true}, {61440, true}, {65536, false}}},
      {"hello time",
       [](int64_t v) { return arg::Number{static_cast<int32_t>(v)}; },
       config_stp_hello_time,
       [](ConfigDataJson& d, int64_t v) { d.stp_hello_time = text_of(v); },
       {{0, false}, {1, true}, {10, true}, {11, false}, {999, false}}},
      {"port stp priority",
       [](int64_t v) {
         // Port 4 is one of those the fixture set to 8192, which makes the default 128 a real
         // change. 3 and 61441 are refused although they lie near accepted values.
         return arg::NumberAndId{static_cast<int32_t>(v), 4};
       },
       port_stp_priority,
       [](ConfigDataJson& d, int64_t v) { d.ports[3].stp_priority = text_of(v); },
       {{3, false}, {0, true}, {128, true}, {4096, true}, {61440, true}, {61441, false}}},
      {"msti port priority",
       [](int64_t v) {
         // The text carries the port and the value, as in "2 4096", and the id 1 is the instance.
         // On the page that is ports[1] of msti[0], whose applied priority is 8192.
         return arg::TextAndId{"2 " + text_of(v), 1};
       },
       msti_port_priority,
       [](ConfigDataJson& d, int64_t v) { d.msti[0].ports[1].priority = text_of(v); },
       {{7, false}, {128, true}, {4096, true}, {61440, true}, {65536, false}}},
      {"ssh port",
       [](int64_t v) { return arg::Number{static_cast<int32_t>(v)}; },
       config_ssh_server_port,
       [](ConfigDataJson& d, int64_t v) { d.ssh_port = text_of(v); },
       {{0, false}, {1, true}, {65535, true}, {65536, false}, {70000, false}}},
      {"https port",
       [](int64_t v) { return arg::Number{static_cast<int32_t>(v)}; },
       config_https_server_port,
       [](ConfigDataJson& d, int64_t v) { d.https_port = text_of(v); },
       {{-1, false}, {8443, true}}},
      {"warning voltage",
       [](int64_t v) { return arg::Number{static_cast<int32_t>(v)}; },
       config_power_warning_voltage,
       [](ConfigDataJson& d, int64_t v) { d.power_warning_voltage = text_of(v); },
       {{-50, false}, {8, false}, {9, true}, {30, true}, {31, false}}},
      {"port shutdown voltage",
       [](int64_t v) {
         // Port 5 starts at 12 volts, so 0 ("off") is a change. The accepted values have a gap: 0
         // is taken, 8 is not, and 9 to 60 are taken at both ends.
         return arg::NumberAndId{static_cast<int32_t>(v), 5};
       },
       port_power_shutdown_voltage,
       [](ConfigDataJson& d, int64_t v) { d.ports[4].shutdown_voltage = text_of(v); },
       {{-50, false}, {0, true}, {8, false}, {9, true}, {60, true}, {61, false}}},
      {"serial baud",
       [](int64_t v) { return arg::Number{static_cast<int32_t>(v)}; },
       config_serial_baud,
       [](ConfigDataJson& d, int64_t v) { d.serial_baud_rate = text_of(v); },
       {{3, false}, {9600, true}, {57600, true}}},
      {"watchdog start-up delay",
       [](int64_t v) {
         // Entry 1 is the watchdog the fixture inserted with a delay of 300, so both 1 and 600
         // differ from what is applied.
         return arg::NumberAndId{static_cast<int32_t>(v), 1};
       },
       watchdog_startup,
       [](ConfigDataJson& d, int64_t v) {
         // This member is a number in the document, so the value goes in without text_of.
         d.ping_watchdogs[0].startup_delay = static_cast<int32_t>(v);
       },
       {{-5, false}, {0, false}, {1, true}, {600, true}}},
  };
  // Every pair goes through three writers: the command first, then the page and the restore inside
  // expect_web_writers.
  for (const Column& c : columns) {
    for (const auto& [value, accepted] : c.values) {
      SCOPED_TRACE(c.name + " " + std::to_string(value));
      // `run` gives back what the command printed. Silence means it accepted the value, and a
      // refusal has to say something.
      const std::string said = run(c.cli, c.cli_arg(value));
      EXPECT_EQ(said.empty(), accepted) << said;
      EXPECT_EQ(nothing_staged(), !accepted);
      // Without this the command's staged value would still be there when the page document is
      // built, and the page's post would no longer be judged on its own.
      discard();
      expect_web_writers([&](ConfigDataJson& d) { c.web(d, value); }, accepted);
    }
  }
}

// The same comparison for columns that hold text. Here a row has one value, so a column with an
// accepted and a refused text appears twice, and a refusal can name a reason that both the
// command's output and the page's error must contain.
TEST_P(ColumnRulesTest, CliAndPageAcceptAndRefuseTheSameTexts) {
  struct Text {
    std::string name;
    // Turns the text into the command's argument; the id in a TextAndId is the entry or port the
    // command works on.
    std::function<ArgValue(const std::string&)> cli_arg;
    CommandFunction cli;
    std::function<void(ConfigDataJson&, const std::string&)> web;
    std::string value;
    // The expected verdict, the same for the command, the page and the restore.
    bool accepted;
    std::string reason = {};  // of a refusal, in both answers
  };
  // Built from the rule's constant, so the expected wording follows the limit when the limit
  // changes.
  const std::string kTooLong =
      "must not be longer than " + std::to_string(column_rules::kMaxTextBytes) + " bytes";
  const std::vector<Text> texts = {
      {"watchdog action",
       [](const std::string& v) {
         // Id 1 is the fixture's watchdog, the same entry as ping_watchdogs[0]. Its applied action
         // is "BOUNCE POWER", so the accepted case has to use another action.
         return arg::TextAndId{v, 1};
       },
       watchdog_action,
       [](ConfigDataJson& d, const std::string& v) { d.ping_watchdogs[0].action = v; }, "NOPE",
       false},
      {"watchdog action",
       [](const std::string& v) {
         return arg::TextAndId{v, 1};
       },
       watchdog_action,
       [](ConfigDataJson& d, const std::string& v) { d.ping_watchdogs[0].action = v; },
       "BOUNCE LINK", true},
      {"watchdog host",
       [](const std::string& v) {
         // The refused host holds a ';', and the accepted one below differs from the applied
         // 10.0.0.1.
         return arg::TextAndId{v, 1};
       },
       watchdog_host,
       [](ConfigDataJson& d, const std::string& v) { d.ping_watchdogs[0].hostname = v; },
       "x;reboot", false},
      {"watchdog host",
       [](const std::string& v) {
         return arg::TextAndId{v, 1};
       },
       watchdog_host,
       [](ConfigDataJson& d, const std::string& v) { d.ping_watchdogs[0].hostname = v; },
       "10.0.0.7", true},
      // The length bound of a text column, at its edge.
      {"port name",
       [](const std::string& v) {
         // Exactly kMaxTextBytes bytes are accepted; the next row has one byte more and is refused
         // with the length reason.
         return arg::TextAndId{v, 3};
       },
       port_name, [](ConfigDataJson& d, const std::string& v) { d.ports[2].name = v; },
       std::string(column_rules::kMaxTextBytes, 'n'), true},
      {"port name",
       [](const std::string& v) {
         return arg::TextAndId{v, 3};
       },
       port_name, [](ConfigDataJson& d, const std::string& v) { d.ports[2].name = v; },
       std::string(column_rules::kMaxTextBytes + 1, 'n'), false, kTooLong},
      {"watchdog description",
       [](const std::string& v) {
         // Ten mebibytes of text, to show that a value far past the limit gets the same reason as
         // one a single byte over.
         return arg::TextAndId{v, 1};
       },
       watchdog_description,
       [](ConfigDataJson& d, const std::string& v) { d.ping_watchdogs[0].description = v; },
       std::string(10 * 1024 * 1024, 'd'), false, kTooLong},
      {"latitude", [](const std::string& v) { return arg::Text{v}; }, config_location_latitude,
       [](ConfigDataJson& d, const std::string& v) { d.gps_latitude = v; }, "90", false},
      {"latitude", [](const std::string& v) { return arg::Text{v}; }, config_location_latitude,
       [](ConfigDataJson& d, const std::string& v) { d.gps_latitude = v; }, "-89.5", true},
      {"longitude", [](const std::string& v) { return arg::Text{v}; }, config_location_longitude,
       [](ConfigDataJson& d, const std::string& v) { d.gps_longitude = v; }, "east", false},
      {"tftp server", [](const std::string& v) { return arg::Text{v}; }, config_auto_backup_tftp,
       [](ConfigDataJson& d, const std::string& v) { d.auto_backup_tftp_url = v; },
       "10.0.0.9 backup", false},
      {"tftp server", [](const std::string& v) { return arg::Text{v}; }, config_auto_backup_tftp,
       [](ConfigDataJson& d, const std::string& v) { d.auto_backup_tftp_url = v; }, "10.0.0.9",
       true},
      {"host name", [](const std::string& v) { return arg::Text{v}; }, config_hostname,
       [](ConfigDataJson& d, const std::string& v) { d.switch_hostname = v; }, "sw", false},
      // References: VLANs that exist, ports the switch has.
      {"msti vlan list",
       [](const std::string& v) {
         // One unknown VLAN spoils the list: 1 exists and 99 does not, so "1,99" is refused as a
         // whole while "1" passes.
         return arg::TextAndId{v, 1};
       },
       msti_vlan_list, [](ConfigDataJson& d, const std::string& v) { d.msti[0].vlan_list = v; },
       "1,99", false},
      {"msti vlan list",
       [](const std::string& v) {
         return arg::TextAndId{v, 1};
       },
       msti_vlan_list, [](ConfigDataJson& d, const std::string& v) { d.msti[0].vlan_list = v; },
       "1", true},
      {"qos vlan value",
       [](const std::string& v) {
         // The applied rule matches on VLAN ID with value 1, so "99" is judged as a VLAN the
         // switch does not have.
         return arg::TextAndId{v, 1};
       },
       qosrule_value, [](ConfigDataJson& d, const std::string& v) { d.qos_rules[0].value = v; },
       "99", false},
      {"mirror port", [](const std::string& v) { return arg::OptionalNumber{std::stoi(v)}; },
       config_mirror_to_port, [](ConfigDataJson& d, const std::string& v) { d.mirror.port = v; },
       std::to_string(ports() + 1), false},
      {"mirror port", [](const std::string& v) { return arg::OptionalNumber{std::stoi(v)}; },
       config_mirror_to_port, [](ConfigDataJson& d, const std::string& v) { d.mirror.port = v; },
       std::to_string(ports()), true},
      {"watchdog port",
       [](const std::string& v) {
         // ports() + 1 is the first number past the board: 15, 9 or 7 depending on the parameter.
         return arg::TextAndId{v, 1};
       },
       watchdog_port,
       [](ConfigDataJson& d, const std::string& v) { d.ping_watchdogs[0].port = std::stoi(v); },
       std::to_string(ports() + 1), false},
      // VLAN 1 holds every port untagged.
      {"port untagged in two VLANs",
       [](const std::string& v) {
         // The id is the VLAN here and the port stands in the text: "3 u" makes port 3 untagged in
         // VLAN 10, and port 3 is already untagged in VLAN 1.
         return arg::TextAndId{v, 10};
       },
       vlan_port,
       [this](ConfigDataJson& d, const std::string&) {
         // One letter for each port of the board, so the string's length has to follow ports().
         // With six ports it becomes "EEUEEE".
         std::string letters(static_cast<size_t>(ports()), 'E');
         // Index 2 is port 3, the same port the command names.
         letters[2] = 'U';
         d.vlans.push_back({.id = "10", .enable = true, .port_settings = letters});
       },
       "3 u", false},
  };
  // Follows the steps of the number test, with the reason of a refusal checked as well.
  for (const Text& t : texts) {
    // The trace shows at most 40 bytes and the full size, since some values are megabytes long;
    // the failure messages below are cut to 300 bytes for the same cause.
    SCOPED_TRACE(t.name + " " + t.value.substr(0, 40) + " (" + std::to_string(t.value.size()) +
                 " bytes)");
    const std::string said = run(t.cli, t.cli_arg(t.value));
    EXPECT_EQ(said.empty(), t.accepted) << said.substr(0, 300);
    // Rows without a reason have an empty text here, which is found in whatever the command said.
    EXPECT_NE(said.find(t.reason), std::string::npos) << said.substr(0, 300);
    EXPECT_EQ(nothing_staged(), !t.accepted);
    discard();
    // Hands the reason on, so the page and the restore have to explain a refusal in the command's
    // words.
    expect_web_writers([&](ConfigDataJson& d) { t.web(d, t.value); }, t.accepted, t.reason);
  }
}

// Values only the page sets: a refusal names the member that holds it.
TEST_P(ColumnRulesTest, PageMembersWithoutACommandNameTheMember) {
  // A case changes the document and says where the refusal must point. There is no command column,
  // so the page's post is the one writer tried here.
  struct Case {
    std::string name;
    std::function<void(ConfigDataJson&)> change;
    std::string path;  // of the refusal; empty: accepted
  };
  const std::vector<Case> cases = {
      {"vlan id",
       [this](auto& d) {
         // The new VLAN comes after VLAN 1 in the list, so it has index 1 and the refusal names
         // VLANs[1]. VLAN ids have 12 bits, and 5000 does not fit.
         d.vlans.push_back({.id = "5000", .port_settings = std::string(ports(), 'E')});
       },
       "VLANs[1].ID"},
      {"cut power for", [](auto& d) { d.ping_watchdogs[0].cut_power_for = -9; },
       "PingWatchdogs[0].CutPowerFor"},
      {"switch name", [](auto& d) { d.switch_name = std::string(10 * 1024 * 1024, 'n'); },
       "Switch_Name"},
      {"link", [](auto& d) { d.ports[0].link = "FAST"; }, "Ports[0].Link"},
      {"schedule in upper case", [](auto& d) { d.port_bounces[0].schedule_type = "WEEKLY"; },
       "PortBounces[0].ScheduleType"},
      {"weekly without a day", [](auto& d) { d.port_bounces[0].schedule_type = "Weekly"; },
       "PortBounces[0].Weekday"},
      {"weekday",
       [](auto& d) {
         // The word "Weekly" is good in itself; with it the weekday is judged, so the refusal
         // names Weekday and not ScheduleType.
         d.port_bounces[0].schedule_type = "Weekly";
         d.port_bounces[0].weekday = "Funday";
       },
       "PortBounces[0].Weekday"},
      {"weekly",
       [](auto& d) {
         // Shows that a weekday in small letters is accepted, unlike the schedule word, where
         // "WEEKLY" in capitals is refused as a new value.
         d.port_bounces[0].schedule_type = "Weekly";
         d.port_bounces[0].weekday = "friday";
       },
       ""},
      // The old upper-case word stays while another member changes.
      {"hour of an old row", [](auto& d) { d.port_bounces[0].hour = 4; }, ""},
      {"ipv6 gateway", [](auto& d) { d.ipv6_gateway = "gw"; }, "IPv6_Gateway"},
      {"ipv6 dns", [](auto& d) { d.ipv6_primary_dns = "8.8.8.8"; }, "IPv6_Primary_DNS"},
      {"ipv6 addresses",
       [](auto& d) {
         // A link-local gateway and a global DNS address both pass. The rows before this one give
         // a word and an IPv4 address, which are refused.
         d.ipv6_gateway = "fe80::1";
         d.ipv6_secondary_dns = "2001:4860:4860::8844";
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken from the database on each pass, after the discard of the pass before, so that the
    // changes do not add up.
    ConfigDataJson doc = bidir_data::build_config_json(db);
    c.change(doc);
    const auto posted = bidir_data::stage_config_json(db, doc);
    // An empty path is the mark of a case that must be accepted; otherwise the path is what the
    // refusal has to name.
    if (c.path.empty()) {
      // error() is evaluated just when the expectation fails, that is, when there is an error to
      // read.
      EXPECT_TRUE(posted.has_value()) << posted.error().to_string();
      EXPECT_FALSE(nothing_staged());
    } else {
      // ASSERT rather than EXPECT, because the next lines read error(), which needs a result
      // without a value.
      ASSERT_FALSE(posted.has_value());
      EXPECT_EQ(posted.error().kind, StageError::Kind::Refused);
      // Compares the end of the location, so text in front of the member's path does not matter.
      EXPECT_TRUE(posted.error().where.ends_with(c.path)) << posted.error().to_string();
      EXPECT_TRUE(nothing_staged());
    }
    discard();
  }
}

// The rules the command line alone used to know: each command refuses with its own
// message (never the staging gate's), the page and a restore refuse the same values, and
// all three store an accepted value in the same form.
TEST_P(ColumnRulesTest, TheCommandsRulesHoldForEveryWriter) {
  // The fixture has no access control entry. The description cases need one: entry 1 for the
  // command and access_controls[0] for the page.
  EXPECT_TRUE(sql::insert(db, AccessControlConfig{.conf_mark_no = 1,
                                                  .ip = "10.0.0.0/24",
                                                  .enable = true,
                                                  .description = "office",
                                                  .applied_status = 1}));
  const std::string_view model = GetParam();
  // The prefix of the model name picks the board. With "ZP8-8-200-DC" both flags are false, so
  // 48VH on port 3 and 48v on the last port must be refused there, and 24V on port 1 accepted.
  const bool p14 = model.starts_with("ZP8-14");
  const bool p6 = model.starts_with("ZP8-6");
  const int32_t last = ports();

  // Beside the verdict, a case says what must end up in the database. A writer that accepts "
  // 24vh" but stores it as typed would fail, since the expected form is "24V".
  struct Case {
    std::string name;
    CommandFunction cli;
    std::function<ArgValue(const std::string&)> cli_arg;
    std::function<void(ConfigDataJson&, const std::string&)> web;
    // Called while the value is staged, once after the command and again after the page and the
    // restore.
    std::function<std::string()> stored;  // the staged column
    std::string value;
    bool accepted;
    std::string expected = {};  // as stored; empty: the value as typed
  };
  const auto text = [](const std::string& v) -> ArgValue { return arg::Text{v}; };
  // Gives back a function that remembers the port, so one helper serves the PoE and allowed VLAN
  // rows for different ports.
  const auto on_port = [](uint32_t port) {
    return [port](const std::string& v) -> ArgValue { return arg::TextAndId{v, port}; };
  };
  const auto on_entry_1 = [](const std::string& v) -> ArgValue { return arg::TextAndId{v, 1}; };
  // Takes the port number as people count it and subtracts 1 for the list: port 2 is ports[1]. A
  // row has to pass the same number to on_port and poe_of.
  const auto poe_of = [](size_t port) {
    return [port](ConfigDataJson& d, const std::string& v) { d.ports[port - 1].poe = v; };
  };
  // The last staged row is the one the case has just written, as the discards leave no rows from
  // earlier cases. The readers below work the same way on their own tables.
  const auto staged_poe = [this] { return staged_rows<PortConfig>().back().poe; };
  // Index 2 is port 3, matching the on_port(3) of the allowed VLAN rows.
  const auto allowed = [](ConfigDataJson& d, const std::string& v) {
    d.ports[2].allowed_vlans = v;
  };
  const auto staged_allowed = [this] { return staged_rows<PortConfig>().back().allowed_vlans; };
  const auto storm = [](ConfigDataJson& d, const std::string& v) { d.storm_control_broadcast = v; };
  const auto staged_storm = [this] { return staged_rows<StormControlConfig>().back().broadcast; };
  const auto radius_host = [](ConfigDataJson& d, const std::string& v) { d.radius_host = v; };
  const auto staged_radius_host = [this] { return staged_rows<RadiusConfig>().back().host; };
  const auto radius_secret = [](ConfigDataJson& d, const std::string& v) { d.radius_secret = v; };
  const auto staged_radius_secret = [this] { return staged_rows<RadiusConfig>().back().secret; };
  const auto community = [](ConfigDataJson& d, const std::string& v) {
    d.snmp_server_community = v;
  };
  const auto staged_community = [this] { return staged_rows<SNMPConfig>().back().community; };
  const auto contact = [](ConfigDataJson& d, const std::string& v) { d.snmp_server_contact = v; };
  const auto staged_contact = [this] { return staged_rows<SNMPConfig>().back().contact; };
  const auto snmp_location = [](ConfigDataJson& d, const std::string& v) {
    d.snmp_server_location = v;
  };
  const auto staged_snmp_location = [this] { return staged_rows<SNMPConfig>().back().location; };
  const auto login = [](ConfigDataJson& d, const std::string& v) { d.credentials_name = v; };
  const auto staged_login = [this] { return staged_rows<CredentialsConfig>().back().name; };
  const auto password = [](ConfigDataJson& d, const std::string& v) { d.credentials_password = v; };
  const auto staged_password = [this] { return staged_rows<CredentialsConfig>().back().password; };
  const auto place = [](ConfigDataJson& d, const std::string& v) { d.switch_location = v; };
  const auto staged_place = [this] { return staged_rows<LocationConfig>().back().name; };
  const auto ntp = [](ConfigDataJson& d, const std::string& v) { d.ntp_host = v; };
  const auto staged_ntp = [this] { return staged_rows<NtpConfig>().back().host; };
  const auto access = [](ConfigDataJson& d, const std::string& v) {
    d.access_controls[0].description = v;
  };
  const auto staged_access = [this] {
    return staged_rows<AccessControlConfig>().back().description;
  };
  // Adds a key to the list instead of replacing one, as the command it is compared with does.
  const auto key = [](ConfigDataJson& d, const std::string& v) { d.ssh_keys.push_back(v); };
  const auto staged_key = [this] { return staged_rows<SSHKeys>().back().key; };
  const auto action = [](ConfigDataJson& d, const std::string& v) {
    d.ping_watchdogs[0].action = v;
  };
  const auto staged_action = [this] { return staged_rows<PingWatchdogConfig>().back().action; };
  // An unsigned copy of the last port number, the type on_port takes. Being the last port, it is
  // port 6 on the smallest board, which supplies 48V, and an SFP port on the other two.
  const auto lp = static_cast<uint32_t>(last);

  // The verdict of a PoE row can depend on the board: `p14` means accepted with 14 ports alone,
  // `p6` with 6 ports alone, and `!p6` on the two larger boards. The rows after them hold for the
  // three boards alike.
  const std::vector<Case> cases = {
      // PoE: the modes of the board's port (48VH on 1-8, 1-2 and 2 alone; none on an SFP
      // port; port 1 of the 6-port board has no PoE). "24VH" is the older "24V".
      {"poe 48VH port 2", port_poe, on_port(2), poe_of(2), staged_poe, "48VH", true},
      {"poe 48VH port 3", port_poe, on_port(3), poe_of(3), staged_poe, "48VH", p14},
      {"poe 24V port 1", port_poe, on_port(1), poe_of(1), staged_poe, "24V", !p6},
      {"poe 24vh port 2", port_poe, on_port(2), poe_of(2), staged_poe, " 24vh", true, "24V"},
      {"poe 48v last port", port_poe, on_port(lp), poe_of(lp), staged_poe, "48v", p6, "48V"},
      {"poe 60V", port_poe, on_port(2), poe_of(2), staged_poe, "60V", false},
      // Allowed VLANs: VLANs that exist.
      {"allowed vlans", port_allowedvlans, on_port(3), allowed, staged_allowed, "1", true},
      {"allowed vlans 999", port_allowedvlans, on_port(3), allowed, staged_allowed, "999", false},
      {"allowed vlans 1,999", port_allowedvlans, on_port(3), allowed, staged_allowed, "1,999",
       false},
      {"allowed vlans abc", port_allowedvlans, on_port(3), allowed, staged_allowed, "abc", false},
      // Storm control: the 22 rate words, stored in capitals.
      {"storm 1k", config_storm_control_broadcast, text, storm, staged_storm, "1k", true, "1K"},
      {"storm 1024K", config_storm_control_broadcast, text, storm, staged_storm, "1024K", true},
      {"storm 3", config_storm_control_broadcast, text, storm, staged_storm, "3", false},
      {"storm 5M", config_storm_control_broadcast, text, storm, staged_storm, "5M", false},
      // RADIUS: an IPv4 server; secrets, names and hosts of 3 bytes at least.
      {"radius name", config_radius_host, text, radius_host, staged_radius_host,
       "radius.example.com", false},
      {"radius address", config_radius_host, text, radius_host, staged_radius_host, "10.0.0.5",
       true},
      {"radius secret ab", config_radius_secret, text, radius_secret, staged_radius_secret, "ab",
       false},
      {"radius secret abc", config_radius_secret, text, radius_secret, staged_radius_secret, "abc",
       true},
      {"community ab", config_snmp_server_community, text, community, staged_community, "ab",
       false},
      {"community blank ab", config_snmp_server_community, text, community, staged_community,
       " ab ", false},
      {"community blank abc", config_snmp_server_community, text, community, staged_community,
       " abc", true, "abc"},
      {"contact ab", config_snmp_server_contact, text, contact, staged_contact, "ab", false},
      {"contact ops", config_snmp_server_contact, text, contact, staged_contact, "ops", true},
      {"snmp location ab", config_snmp_server_location, text, snmp_location, staged_snmp_location,
       "ab", false},
      {"user name ab", config_credentials_name, text, login, staged_login, "ab", false},
      {"user name bob", config_credentials_name, text, login, staged_login, "bob", true},
      {"password ab", config_credentials_password, text, password, staged_password, "ab", false},
      {"password abc", config_credentials_password, text, password, staged_password, "abc", true},
      {"location name ab", config_location_name, text, place, staged_place, "ab", false},
      {"location name lab", config_location_name, text, place, staged_place, "lab", true},
      {"ntp host ab", config_ntp_host, text, ntp, staged_ntp, "ab", false},
      {"ntp host", config_ntp_host, text, ntp, staged_ntp, "pool.ntp.org", true},
      {"access description ab", accesscontrol_description, on_entry_1, access, staged_access, "ab",
       false},
      {"access description lab", accesscontrol_description, on_entry_1, access, staged_access,
       "lab", true},
      {"ssh key ab", config_ssh_server_keys_add, text, key, staged_key, "ab", false},
      {"ssh key", config_ssh_server_keys_add, text, key, staged_key, "ssh-ed25519 AAAAC3 me", true},
      // Watchdog action: one of the five, in any case.
      {"action bounce link", watchdog_action, on_entry_1, action, staged_action, " bounce link",
       true, "BOUNCE LINK"},
      {"action nope", watchdog_action, on_entry_1, action, staged_action, "NOPE", false},
  };
  // The command, the page and the restore must agree twice for a case: on whether the value is
  // taken and on the form in which it is stored.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows whose text is stored unchanged leave `expected` empty. For "storm 1k" it is "1K", for
    // "storm 1024K" the typed value itself.
    const std::string expected = c.expected.empty() ? c.value : c.expected;
    const std::string said = run(c.cli, c.cli_arg(c.value));
    EXPECT_EQ(said.empty(), c.accepted) << said;
    // The command's own message, not the gate's refusal.
    EXPECT_EQ(said.find("Error"), std::string::npos) << said;
    EXPECT_EQ(nothing_staged(), !c.accepted);
    // After a refusal there is no staged row, so `stored` must not be called then.
    if (c.accepted) {
      EXPECT_EQ(c.stored(), expected);
    }
    discard();
    // The reason is left empty: the page may word a refusal differently from the command. The
    // stored form is compared again for both web writers.
    expect_web_writers([&](ConfigDataJson& d) { c.web(d, c.value); }, c.accepted, {}, c.stored,
                       expected);
  }
}

// A command that names a port takes the board's ports, the ones the staging gate counts,
// and names that range in its own message.
TEST_P(ColumnRulesTest, PortCommandsNameTheBoardsRange) {
  // The board's own count decides both the tried numbers and the expected texts. With 8 ports, 9
  // is refused with a message naming 1-8, and 8 is accepted.
  const int32_t last = ports();
  const std::string beyond = std::to_string(last + 1);
  EXPECT_EQ(run(watchdog_port, arg::TextAndId{beyond, 1}),
            fmt::format("\n Enter port or none <none, 1-{}>\n", last));
  EXPECT_EQ(run(config_mirror_to_port, arg::OptionalNumber{last + 1}),
            fmt::format("\nEnter a valid port number (1-{})\n", last));
  // Port 1 in the list is good, and the message names just the port that is not, such as 9.
  EXPECT_EQ(run(config_mirror_ports, arg::Text{"1," + beyond}),
            fmt::format("\n value: {} is not a valid port\n", last + 1));
  // Checked before the accepted commands below, which do stage rows.
  EXPECT_TRUE(nothing_staged());
  // The highest port is still inside the range, so these three commands print nothing.
  EXPECT_EQ(run(watchdog_port, arg::TextAndId{std::to_string(last), 1}), "");
  EXPECT_EQ(run(config_mirror_to_port, arg::OptionalNumber{last}), "");
  EXPECT_EQ(run(config_mirror_ports, arg::Text{"1," + std::to_string(last)}), "");
  // The changes were not discarded in between, so the watchdog and the mirror rows are staged side
  // by side here.
  EXPECT_EQ(staged_rows<PingWatchdogConfig>().back().port, last);
  EXPECT_EQ(staged_rows<MirrorConfig>().back().port, last);
}

// An entry number has the range of the command that names the entry: a page or a
// restore cannot add an entry past it.
TEST_P(ColumnRulesTest, EntryNumbersHaveTheirCommandsRange) {
  // For the watchdog the steps are: entering 4095 is refused and 4094 works; with entries up to
  // 4093 applied a page entry still gets 4094; with 4094 applied as well the next one has no
  // number left and is refused.
  struct Case {
    std::string name;
    void (*enter)(CmdArg);
    // The highest entry number, taken from the rule; the expected message spells the same range
    // out as text, so changing one without the other fails.
    int32_t high;
    std::string message;
    // Adds applied entries numbered up to `top`, then a page entry after them.
    std::function<void(int32_t top)> fill;
    // The new entry copies the last one, or has plain values of its own, so its number is what the
    // page's answer depends on.
    std::function<void(ConfigDataJson&)> add;
    std::string entered = {};  // said on entering a new entry
  };
  // Makes a function that fills a table by SQL, since inserting tens of thousands of rows one at a
  // time would be slow. `values` must match `columns` in order and number.
  const auto fill = [this](std::string_view table, std::string_view columns,
                           std::string_view values) {
    // The views are copied, not the text behind them. That holds because the callers pass string
    // literals, which live as long as the program.
    return [this, table, columns, values](int32_t top) {
      // Counts k from 1 to `top` and skips the numbers already in the table. With entry 1 there, a
      // first call with 4093 adds 2 to 4093, and a later call with 4094 adds the one row still
      // missing.
      ASSERT_TRUE(db.run_statement(
          fmt::format(
              "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < {}) "
              "INSERT INTO {} (conf_mark_no, applied_status, marked_delete, {}) "
              "SELECT k, 1, 0, {} FROM n WHERE k NOT IN (SELECT conf_mark_no FROM {})",
              top, table, columns, values, table),
          {}));
    };
  };
  const std::vector<Case> cases = {
      {"watchdog", enter_watchdog_mode, column_rules::kWatchdogNumber.high,
       "Watchdog id must be a value between 1-4094",
       fill("pingwatchdogconfigs",
            "port, enable, notify_on_bounce, hostname, description, startup_delay, ping_interval, "
            "failure_threshold, cut_power_for, link, action",
            "0, 1, 1, '', '', 300, 300, 3, 60, 0, 'BOUNCE POWER'"),
       [](ConfigDataJson& d) { d.ping_watchdogs.push_back(d.ping_watchdogs.back()); }},
      {"qos rule", enter_qos_rule_mode, column_rules::kQosRuleNumber.high,
       "QoS rule number must be a value between 1-65535",
       fill("qosruleconfigs", "port, qos_type, value, queue, enable", "0, 'VLAN ID', '1', 0, 1"),
       [](ConfigDataJson& d) { d.qos_rules.push_back(d.qos_rules.back()); },
       "\n\n Since this is a new QOS rule, it must have it's type and value updated or it will "
       "not be applied\n\n"},
      {"access control", enter_accesscontrol_mode, column_rules::kAccessControlNumber.high,
       "Access Control id must be a value between 1-4094",
       [this](int32_t top) {
         // Inserts a single row numbered `top` and leaves the numbers below it free. The refusal
         // expected later therefore rests on the highest number in use and not on how many entries
         // there are.
         EXPECT_TRUE(sql::insert(
             db, AccessControlConfig{
                     .conf_mark_no = top, .ip = "10.0.0.1", .enable = true, .applied_status = 1}));
       },
       [](ConfigDataJson& d) { d.access_controls.push_back({.ip = "10.0.0.2", .enable = true}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The enter functions get both modes through their argument and change `current` on success,
    // so they are created anew for each case.
    CliMode previous = CliMode::top();
    CliMode current = CliMode::of(ModeCode::Config);
    // One past the limit: the message appears and the mode stays Config.
    EXPECT_EQ(run(c.enter, arg::WordAndModeContext{std::to_string(c.high + 1), previous, current}),
              "\n\n  " + c.message + "\n\n");
    EXPECT_EQ(current.code, ModeCode::Config);
    // The limit itself is accepted. A new QoS rule prints a note on entering, so silence is not
    // the sign of success here; `entered` holds what is expected.
    EXPECT_EQ(run(c.enter, arg::WordAndModeContext{std::to_string(c.high), previous, current}),
              c.entered);
    EXPECT_NE(current.code, ModeCode::Config);

    // Leaves one number free, so the added page entry takes the limit itself and is accepted by
    // both web writers, which discard it again.
    c.fill(c.high - 1);
    expect_web_writers(c.add, true);
    // Takes that last number with an applied row; the same addition is now refused, and the reason
    // has to give the range from 1 to the limit.
    c.fill(c.high);
    expect_web_writers(c.add, false, column_rules::IntRange{1, c.high}.reason());
  }
}

// The numbers written in a text, in order; a "-" right after a digit is a dash.
std::vector<int64_t> numbers_in(std::string_view text) {
  // Lets a test compare the limits in a message without repeating its wording. "1-4094" gives 1
  // and 4094, because the '-' follows a digit; "-90-90" gives -90 and 90.
  std::vector<int64_t> numbers;
  for (size_t i = 0; i < text.size(); ++i) {
    // The cast matters: isdigit is undefined for the negative values a plain char can have with
    // non-ASCII bytes.
    if (std::isdigit(static_cast<unsigned char>(text[i])) == 0) continue;
    // A '-' is a sign at the start of the text or after something that is no digit. The i < 2 test
    // comes first, so text[i - 2] is not read before the beginning.
    const bool negative = i > 0 && text[i - 1] == '-' &&
                          (i < 2 || std::isdigit(static_cast<unsigned char>(text[i - 2])) == 0);
    size_t end = i;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0) ++end;
    const int64_t value = std::stoll(std::string(text.substr(i, end - i)));
    numbers.push_back(negative ? -value : value);
    // The loop's own ++i then passes over the character at `end`, which is no digit, so no number
    // is missed.
    i = end;
  }
  return numbers;
}

// The words of a list in a text, between `open` and `close`, in upper case and sorted.
std::vector<std::string> words_in(std::string_view text, std::string_view open,
                                  std::string_view close, char separator) {
  // The text has to contain `open`. When `close` is missing, the list runs to the end of the text.
  const size_t from = text.find(open) + open.size();
  const std::string_view list = text.substr(from, text.find(close, from) - from);
  std::vector<std::string> words;
  for (std::string_view word : area_support::split(list, separator)) {
    // Blanks around a word and its letter case do not count in the comparison.
    words.push_back(text::ascii_upper(text::trim(word)));
  }
  // Sorted, so the order in which a message lists the words is free; a word listed twice still
  // shows up as a difference.
  std::ranges::sort(words);
  return words;
}

// Brings a rule's own word list into the form words_in gives. It does not change letter case, so
// the lists compared with it have to be in capitals already.
template <class Words>
std::vector<std::string> sorted_words(const Words& words) {
  std::vector<std::string> sorted(std::begin(words), std::end(words));
  std::ranges::sort(sorted);
  return sorted;
}

using ColumnRuleTexts = CommandTest;

// The commands' messages are their own texts, byte for byte: the limits they name are the
// column's rule.
TEST_F(ColumnRuleTexts, TheLimitsATextNamesAreTheRules) {
  namespace rules = column_rules;
  using Numbers = std::vector<int64_t>;
  // Low and high in the order the messages write them, as the comparison of numbers depends on
  // order.
  const auto both = [](const rules::IntRange& r) { return Numbers{r.low, r.high}; };
  const auto min_text = static_cast<int64_t>(rules::kMinTextBytes);
  // Runs a command with a value it must refuse and returns its message. The checks inside see to
  // it that the text is a refusal: something was printed and nothing was staged.
  const auto refused = [&](CommandFunction command, ArgValue value) {
    std::string said = run(command, std::move(value));
    EXPECT_FALSE(said.empty());
    EXPECT_FALSE(storage::has_pending_changes(db));
    return said;
  };
  // Keeps the first two numbers of a QoS error, which are taken as the range; more may follow in
  // the text. The min keeps the end of the copy inside the list when a text has fewer than two.
  const auto qos = [](qos::QosRuleInputError::Kind kind) {
    const auto numbers = numbers_in(qos::QosRuleInputError{kind}.to_string());
    return Numbers(numbers.begin(), numbers.begin() + std::min<size_t>(2, numbers.size()));
  };
  using Qos = qos::QosRuleInputError::Kind;
  // On the left are the numbers read from a message, on the right those of the rule. Some messages
  // come from a refused command and others straight from the error type's to_string, which needs
  // no command to run.
  const std::vector<std::pair<Numbers, Numbers>> texts = {
      {numbers_in(refused(config_ssh_server_port, arg::Number{0})), both(rules::kIpPort)},
      {numbers_in(refused(config_radius_port, arg::Number{0})), both(rules::kIpPort)},
      {numbers_in(refused(config_https_server_port, arg::Number{0})), both(rules::kIpPort)},
      {numbers_in(refused(config_serial_tcpport, arg::Number{0})), both(rules::kIpPort)},
      {numbers_in(refused(config_power_warning_voltage, arg::Number{8})),
       both(rules::kPowerVoltage)},
      {numbers_in(refused(config_location_latitude, arg::Text{"91"})),
       {-static_cast<int64_t>(rules::kLatitudeLimit), static_cast<int64_t>(rules::kLatitudeLimit)}},
      {numbers_in(refused(config_location_longitude, arg::Text{"181"})),
       {-static_cast<int64_t>(rules::kLongitudeLimit),
        static_cast<int64_t>(rules::kLongitudeLimit)}},
      {numbers_in(refused(config_revert_timer, arg::Number{1})),
       {*rules::kRevertTimer.also, rules::kRevertTimer.low, rules::kRevertTimer.high}},
      {numbers_in(refused(msti_revision, arg::Number{-1})), both(rules::kMstpRevision)},
      {numbers_in(refused(config_hostname, arg::Text{"ab"})),
       {static_cast<int64_t>(rules::kMinHostNameBytes)}},
      {numbers_in(refused(config_snmp_server_community, arg::Text{"ab"})), {min_text}},
      {numbers_in(refused(config_ssh_server_keys_add, arg::Text{"ab"})), {min_text}},
      {numbers_in(refused(accesscontrol_description, arg::TextAndId{"ab", 1})), {min_text}},
      {qos(Qos::QueueOutOfRange), both(rules::kQosQueue)},
      {qos(Qos::InvalidDscp), both(rules::kQosDscp)},
      {qos(Qos::InvalidPcp), both(rules::kQosPcp)},
      {qos(Qos::InvalidIpProtocol), both(rules::kQosIpProtocol)},
      {qos(Qos::InvalidTcpPort), both(rules::kIpPort)},
      {qos(Qos::InvalidUdpPort), both(rules::kIpPort)},
      {numbers_in(
           stp::MstiPortValueError{stp::MstiPortValueError::Kind::InvalidPathCost}.to_string()),
       both(rules::kPathCost)},
      {numbers_in(port::PortInputError{port::PortInputError::Kind::InvalidPathCost}.to_string()),
       both(rules::kPathCost)},
  };
  Numbers priorities;
  // The priority message lists the permitted values one by one instead of a range, so the expected
  // list is built by stepping from the rule's low to its high.
  for (int32_t p = rules::kPortStpPriority.low; p <= rules::kPortStpPriority.high;
       p += rules::kPortStpPriority.step) {
    priorities.push_back(p);
  }
  EXPECT_EQ(
      numbers_in(
          stp::MstiPortValueError{stp::MstiPortValueError::Kind::InvalidPriority}.to_string()),
      priorities);
  // The index in a failure counts from 0: "text 4" is the warning voltage.
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(texts[i].first, texts[i].second) << "text " << i;
  }

  // Here the list stands between a colon and the end of the line; the three messages below put
  // theirs between angle brackets.
  EXPECT_EQ(words_in(refused(config_storm_control_broadcast, arg::Text{"3"}), ": ", "\n", ','),
            sorted_words(rules::kStormRates));
  // "x" stands in none of the lists, so the command answers with the words it would accept, and
  // these must be the rule's words, none missing and none added.
  EXPECT_EQ(words_in(refused(watchdog_action, arg::TextAndId{"x", 1}), "<", ">", ','),
            sorted_words(rules::kWatchdogActions));
  EXPECT_EQ(words_in(refused(port_speed, arg::TextAndId{"x", 1}), "<", ">", ','),
            sorted_words(rules::kPortSpeeds));
  EXPECT_EQ(words_in(refused(port_qos_scheduler, arg::TextAndId{"x", 1}), "<", ">", ','),
            sorted_words(rules::kPortSchedulers));
}

// Runs the TEST_P cases of ColumnRulesTest once for each of the three boards; the ColumnRuleTexts
// test is a plain TEST_F and is not repeated.
INSTANTIATE_TEST_SUITE_P(
    Boards, ColumnRulesTest, ::testing::Values("ZP8-14-600-AC", "ZP8-8-200-DC", "ZP8-6-MINI"),
    [](const auto& info) {
      // The suffix is worked out from the position, so it has to follow the order of the models
      // above: index 0 is Ports14, 1 is Ports8 and 2 is Ports6. The model names themselves would
      // not do, as GoogleTest does not allow '-' in a test name.
      return "Ports" + std::to_string(info.index == 0 ? 14 : info.index == 1 ? 8 : 6);
    });

}  // namespace
}  // namespace quarvel::cli
