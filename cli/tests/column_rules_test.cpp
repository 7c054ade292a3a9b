// One rule per column: the CLI command and the page member that set a column accept and
// refuse the same values, boundaries included, and a refusal stages nothing.

#include <functional>

#include "commands/commands.hpp"
#include "commands/staging.hpp"
#include "commands_fixture.hpp"
#include "document/document_build.hpp"
#include "staging/staging.hpp"
#include "store/apply.hpp"
#include "tables/column_rules.hpp"

namespace quarvel::cli {
namespace {

class ColumnRulesTest : public CommandTest {
 protected:
  ColumnRulesTest() {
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

  bool nothing_staged() { return !storage::has_pending_changes(db); }

  void discard() { ASSERT_TRUE(storage::discard_all(db)); }
};

// A value for one column: the command's argument, and the page's member change.
struct Column {
  std::string name;
  std::function<ArgValue(int64_t)> cli_arg;
  CommandFunction cli = nullptr;
  std::function<void(ConfigDataJson&, int64_t)> web;
  std::vector<std::pair<int64_t, bool>> values;  // value, accepted
};

std::string text_of(int64_t v) { return std::to_string(v); }

TEST_F(ColumnRulesTest, CliAndPageAcceptAndRefuseTheSameNumbers) {
  const std::vector<Column> columns = {
      {"port mtu",
       [](int64_t v) {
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
         return arg::NumberAndId{static_cast<int32_t>(v), 4};
       },
       port_stp_priority,
       [](ConfigDataJson& d, int64_t v) { d.ports[3].stp_priority = text_of(v); },
       {{3, false}, {0, true}, {128, true}, {4096, true}, {61440, true}, {61441, false}}},
      {"msti port priority",
       [](int64_t v) {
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
         return arg::NumberAndId{static_cast<int32_t>(v), 1};
       },
       watchdog_startup,
       [](ConfigDataJson& d, int64_t v) {
         d.ping_watchdogs[0].startup_delay = static_cast<int32_t>(v);
       },
       {{-5, false}, {0, false}, {1, true}, {600, true}}},
  };
  for (const Column& c : columns) {
    for (const auto& [value, accepted] : c.values) {
      SCOPED_TRACE(c.name + " " + std::to_string(value));
      const std::string said = run(c.cli, c.cli_arg(value));
      EXPECT_EQ(said.empty(), accepted) << said;
      EXPECT_EQ(nothing_staged(), !accepted);
      discard();

      ConfigDataJson doc = bidir_data::build_config_json(db);
      c.web(doc, value);
      const auto posted = bidir_data::stage_config_json(db, doc);
      EXPECT_EQ(posted.has_value(), accepted) << (posted ? "" : posted.error().to_string());
      if (!posted) {
        EXPECT_EQ(posted.error().kind, StageError::Kind::Refused);
        EXPECT_TRUE(nothing_staged());
      }
      discard();
    }
  }
}

TEST_F(ColumnRulesTest, CliAndPageAcceptAndRefuseTheSameTexts) {
  struct Text {
    std::string name;
    std::function<ArgValue(const std::string&)> cli_arg;
    CommandFunction cli;
    std::function<void(ConfigDataJson&, const std::string&)> web;
    std::string value;
    bool accepted;
    std::string reason = {};  // of a refusal, in both answers
  };
  const std::string kTooLong =
      "must not be longer than " + std::to_string(column_rules::kMaxTextBytes) + " bytes";
  const std::vector<Text> texts = {
      {"watchdog action",
       [](const std::string& v) {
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
      // References: VLANs that exist, ports the switch has (14).
      {"msti vlan list",
       [](const std::string& v) {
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
         return arg::TextAndId{v, 1};
       },
       qosrule_value, [](ConfigDataJson& d, const std::string& v) { d.qos_rules[0].value = v; },
       "99", false},
      {"mirror port", [](const std::string& v) { return arg::OptionalNumber{std::stoi(v)}; },
       config_mirror_to_port, [](ConfigDataJson& d, const std::string& v) { d.mirror.port = v; },
       "15", false},
      {"mirror port", [](const std::string& v) { return arg::OptionalNumber{std::stoi(v)}; },
       config_mirror_to_port, [](ConfigDataJson& d, const std::string& v) { d.mirror.port = v; },
       "14", true},
      {"watchdog port",
       [](const std::string& v) {
         return arg::TextAndId{v, 1};
       },
       watchdog_port,
       [](ConfigDataJson& d, const std::string& v) { d.ping_watchdogs[0].port = std::stoi(v); },
       "15", false},
      // VLAN 1 holds every port untagged.
      {"port untagged in two VLANs",
       [](const std::string& v) {
         return arg::TextAndId{v, 10};
       },
       vlan_port,
       [](ConfigDataJson& d, const std::string&) {
         d.vlans.push_back({.id = "10", .enable = true, .port_settings = "EEUEEEEEEEEEEE"});
       },
       "3 u", false},
  };
  for (const Text& t : texts) {
    SCOPED_TRACE(t.name + " " + t.value.substr(0, 40) + " (" + std::to_string(t.value.size()) +
                 " bytes)");
    const std::string said = run(t.cli, t.cli_arg(t.value));
    EXPECT_EQ(said.empty(), t.accepted) << said.substr(0, 300);
    EXPECT_NE(said.find(t.reason), std::string::npos) << said.substr(0, 300);
    EXPECT_EQ(nothing_staged(), !t.accepted);
    discard();
    ConfigDataJson doc = bidir_data::build_config_json(db);
    t.web(doc, t.value);
    const auto posted = bidir_data::stage_config_json(db, doc);
    EXPECT_EQ(posted.has_value(), t.accepted) << (posted ? "" : posted.error().to_string());
    if (!posted) {
      EXPECT_NE(posted.error().reason.find(t.reason), std::string::npos);
    }
    EXPECT_EQ(nothing_staged(), !t.accepted);
    discard();
  }
}

// Values only the page sets: a refusal names the member that holds it.
TEST_F(ColumnRulesTest, PageMembersWithoutACommandNameTheMember) {
  struct Case {
    std::string name;
    std::function<void(ConfigDataJson&)> change;
    std::string path;  // of the refusal; empty: accepted
  };
  const std::vector<Case> cases = {
      {"vlan id",
       [](auto& d) { d.vlans.push_back({.id = "5000", .port_settings = "EEEEEEEEEEEEEE"}); },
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
         d.port_bounces[0].schedule_type = "Weekly";
         d.port_bounces[0].weekday = "Funday";
       },
       "PortBounces[0].Weekday"},
      {"weekly",
       [](auto& d) {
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
         d.ipv6_gateway = "fe80::1";
         d.ipv6_secondary_dns = "2001:4860:4860::8844";
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigDataJson doc = bidir_data::build_config_json(db);
    c.change(doc);
    const auto posted = bidir_data::stage_config_json(db, doc);
    if (c.path.empty()) {
      EXPECT_TRUE(posted.has_value()) << posted.error().to_string();
      EXPECT_FALSE(nothing_staged());
    } else {
      ASSERT_FALSE(posted.has_value());
      EXPECT_EQ(posted.error().kind, StageError::Kind::Refused);
      EXPECT_TRUE(posted.error().where.ends_with(c.path)) << posted.error().to_string();
      EXPECT_TRUE(nothing_staged());
    }
    discard();
  }
}

}  // namespace
}  // namespace quarvel::cli
