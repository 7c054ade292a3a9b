/*
 * Tests that a configuration document is checked as a whole before any of it is staged. The first
 * test pins which password hash strings are accepted. The second builds a valid document from a
 * populated database, spoils one value in a fresh copy for each case, and expects staging to
 * refuse it with the path of that value and leave no table staged. The last calls the validator
 * directly on documents that must pass, so that the rules do not grow stricter than what the build
 * writes.
 */
#include <gtest/gtest.h>

#include <functional>

#include "areas/credentials_check.hpp"
#include "document/document_build.hpp"
#include "staging/staging.hpp"
#include "staging/validate.hpp"
#include "webconfig_fixture.hpp"

namespace quarvel {
namespace {

using bidir_data::StageError;

TEST(PasswordHashCheck, StrictForms) {
  // A 22-character salt holds 132 bits for 16 bytes and a 31-character digest holds 186 bits for
  // 23 bytes, so the last character of each has spare low bits that must be zero. In the bcrypt
  // alphabet O is 16 (010000) and e is 32 (100000), which fit. The b (29) and f (33) put in their
  // places below do not.
  const std::string bcrypt = "$2b$10$" + std::string(21, 'a') + "O" + std::string(30, 'b') + "e";
  ASSERT_EQ(bcrypt.size(), 60u);
  EXPECT_TRUE(credentials::is_valid_password_hash(bcrypt));
  EXPECT_TRUE(credentials::is_valid_password_hash(credentials::password_digest("x")));
  std::vector<std::string> bad = {
      "",
      "$2x$10$" + bcrypt.substr(7),                    // unknown variant
      "$2b$03$" + bcrypt.substr(7),                    // cost below 4
      "$2b$1a$" + bcrypt.substr(7),                    // cost not two digits
      bcrypt.substr(0, 59),                            // short
      bcrypt.substr(0, 28) + "b" + bcrypt.substr(29),  // salt with trailing bits set
      bcrypt.substr(0, 59) + "f",                      // digest with trailing bits set
      bcrypt.substr(0, 40) + "!" + bcrypt.substr(41),
      std::string(64, 'A'),  // hex digits in upper case
      std::string(63, 'a') + "\n",
  };
  for (const auto& hash : bad) EXPECT_FALSE(credentials::is_valid_password_hash(hash)) << hash;
}

TEST(WebconfigValidate, RefusesOneBadValueOfEachKindAndStagesNothing) {
  testing::WebconfigDb t;
  t.add_defaults(14);
  // The cases below edit element 0 of these lists, so each needs a row here. Paths count positions
  // in the document, not mark numbers: the access rule has mark 1 but is reported as
  // AccessControls[0].
  t.add(PingWatchdogConfig{.conf_mark_no = 0, .port = 1, .hostname = "10.0.0.9"}, true);
  t.add(AccessControlConfig{.conf_mark_no = 1, .ip = "10.0.0.0/8", .enable = true}, true);
  t.add(QosRuleConfig{.conf_mark_no = 0, .qos_type = "DSCP", .value = "5", .enable = true}, true);
  t.add(PortBounceConfig{.conf_mark_no = 0, .port = 2}, true);
  const ConfigDataJson good = bidir_data::build_config_json(t.db);

  struct Case {
    std::function<void(ConfigDataJson&)> change;
    std::string path;
  };
  const std::vector<Case> cases = {
      {[](auto& d) { d.switch_name = "a\nb"; }, "Switch_Name"},
      {[](auto& d) { d.switch_hostname = "a\rb"; }, "Switch_Hostname"},
      {[](auto& d) { d.snmp_server_contact = "x\x1b"; }, "SNMP_Server_Contact"},
      {[](auto& d) { d.ports[3].name = "p\n"; }, "Ports[3].Name"},
      {[](auto& d) {
         // Only the second entry is bad, so the path must carry index 1 rather than the list's
         // name alone.
         d.mirror.ports = {"1", "2\x7f"};
       },
       "Mirror.Ports[1]"},
      {[](auto& d) {
         // U+0085 is a control character that UTF-8 encodes as two bytes, both above 0x7f, so a
         // test for bytes below 0x20 would miss it.
         d.ssh_keys = {"k", "k\u0085"};
       },
       "SSH_Keys[1]"},
      {[](auto& d) { d.ports[0].mtu = "9000 "; }, "Ports[0].MTU"},
      {[](auto& d) { d.power_wakeup_voltage = ""; }, "Power_Wakeup_Voltage"},
      {[](auto& d) { d.ssh_port = "22a"; }, "SSH_Port"},
      {[](auto& d) { d.stp_priority = "99999999999"; }, "STP_Priority"},
      {[](auto& d) { d.qos_rules[0].queue = "x"; }, "QoSRules[0].Queue"},
      {[](auto& d) { d.qos_rules[0].queue = "9"; }, "QoSRules[0].Queue"},
      {[](auto& d) { d.qos_rules[0].type = "bogus"; }, "QoSRules[0].Type"},
      {[](auto& d) { d.qos_rules[0].value = "99"; }, "QoSRules[0].Value"},
      {[](auto& d) { d.ipv4_mode = "auto"; }, "IPv4_Mode"},
      {[](auto& d) { d.ipv4_address = "192.168.1"; }, "IPv4_Address"},
      {[](auto& d) { d.ipv4_netmask = "255.0.255.0"; }, "IPv4_Netmask"},
      {[](auto& d) { d.ipv4_secondary_dns = "dns"; }, "IPv4_Secondary_DNS"},
      {[](auto& d) { d.ipv6_mode = "SLAAC"; }, "IPv6_Mode"},
      {[](auto& d) {
         // The reported field is not one this case sets: static mode with IPv6 enabled makes the
         // address required, so the error names the address.
         d.ipv6_enable = true;
         d.ipv6_mode = "Static";
       },
       "IPv6_Address"},
      {[](auto& d) { d.ntp_zone = "Mars/Olympus"; }, "NTP_Zone"},
      {[](auto& d) { d.radius_host = "a b"; }, "RADIUS_Host"},
      {[](auto& d) { d.storm_control_broadcast = "lots"; }, "Storm_Control_Broadcast"},
      {[](auto& d) { d.stp_version = "XSTP"; }, "STP_Version"},
      {[](auto& d) { d.credentials_name = " admin"; }, "Credentials_Name"},
      {[](auto& d) { d.credentials_name = ""; }, "Credentials_Name"},
      {[](auto& d) { d.credentials_hashed_password = "plain"; }, "Credentials_HashedPassword"},
      {[](auto& d) { d.access_controls[0].ip = "10.0.0.300"; }, "AccessControls[0].IP"},
      {[](auto& d) { d.ping_watchdogs[0].hostname = "-f"; }, "PingWatchdogs[0].Hostname"},
      {[](auto& d) { d.ping_watchdogs[0].port = 15; }, "PingWatchdogs[0].Port"},
      {[](auto& d) { d.port_bounces[0].port = -1; }, "PortBounces[0].Port"},
      {[](auto& d) { d.ports[2].number = 99; }, "Ports[2].Number"},
      {[](auto& d) { d.ports[2].number = 2; }, "Ports[2].Number"},
      {[](auto& d) { d.ports[1].tx_limit = "-1"; }, "Ports[1].TxLimit"},
      {[](auto& d) { d.ports[1].rx_limit = "1k"; }, "Ports[1].RxLimit"},
      {[](auto& d) { d.ports[1].stp_path_cost = "cheap"; }, "Ports[1].STP_Path_Cost"},
      {[](auto& d) { d.ports[1].shutdown_voltage = "x"; }, "Ports[1].Shutdown_Voltage"},
      {[](auto& d) { d.mirror.port = "20"; }, "Mirror.Port"},
      {[](auto& d) {
         d.mirror.ports = {"1", ""};
       },
       "Mirror.Ports[1]"},
      {[](auto& d) { d.vlans.push_back({.id = "x"}); }, "VLANs[1].ID"},
      {[](auto& d) { d.vlans.push_back({.id = "1"}); }, "VLANs[1].ID"},
      {[](auto& d) { d.vlans.push_back({.id = "7", .port_settings = "UZ"}); },
       "VLANs[1].PortSettings"},
      {[](auto& d) {
         d.vlans.push_back({.id = "7", .ipv4_enable = true, .ipv4_address = "1.2.3"});
       },
       "VLANs[1].IPv4_Address"},
      {[](auto& d) { d.msti[0].vlan_list = "5"; }, "MSTI[0].VLAN_List"},
      {[](auto& d) { d.msti[0].ports[2].path_cost = "cheap"; }, "MSTI[0].Ports[2].Path_Cost"},
      {[](auto& d) { d.msti[0].ports[1].priority = "high"; }, "MSTI[0].Ports[1].Priority"},
      {[](auto& d) { d.ports[4].stp_priority = ""; }, "Ports[4].STPPriority"},
  };
  // All cases share one database, so the empty staging check after each one also keeps a leftover
  // from affecting the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    ConfigDataJson doc = good;
    c.change(doc);
    auto r = bidir_data::stage_config_json(t.db, doc);
    // This must be an ASSERT, because the lines after it read the error, which exists only when
    // staging failed.
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, StageError::Kind::Refused);
    EXPECT_EQ(r.error().where, c.path) << r.error().to_string();
    EXPECT_TRUE(t.staged_tables().empty());
  }
}

TEST(WebconfigValidate, AcceptsWhatTheBuildWrites) {
  testing::WebconfigDb empty;
  // A database with no rows must still build a document that passes, here with an empty port list.
  EXPECT_TRUE(bidir_data::validate_config_json(bidir_data::build_config_json(empty.db), {}));
  testing::WebconfigDb t;
  t.add_defaults(14);
  ConfigDataJson doc = bidir_data::build_config_json(t.db);
  // The management VLAN's "SYSTEM" addresses, a bcrypt hash, the empty unset texts.
  doc.credentials_hashed_password =
      "$2y$12$" + std::string(21, '.') + "u" + std::string(30, '9') + "e";
  // The settings string has 14 letters to match the 14 ports. This VLAN must also be present for
  // the MSTI list "1,5" below, since the refusal test rejects "5" when no such VLAN is in the
  // document.
  doc.vlans.push_back({.id = "5", .enable = true, .port_settings = std::string(14, 'E')});
  doc.msti[0].vlan_list = "1,5";
  doc.msti[0].ports[0].path_cost = "auto";
  // An empty path cost passes just as "auto" does, while a word such as "cheap" is refused.
  doc.msti[0].ports[1].path_cost = "";
  // Entries made at the command line and not yet complete.
  doc.ping_watchdogs.push_back({.hostname = "10.0.0.1"});
  doc.access_controls.push_back({.ip = "", .description = "", .enable = true});
  doc.qos_rules.push_back({.port = 0, .type = "ETHER", .value = "", .queue = "0", .enable = true});
  // These are the port numbers the document is checked against, matching the 14 default ports
  // added above.
  const std::vector<int32_t> ports{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  auto r = bidir_data::validate_config_json(doc, ports);
  // The streamed message is evaluated only when the expectation fails, so error() is not called on
  // a successful result.
  EXPECT_TRUE(r) << r.error().to_string();
}

}  // namespace
}  // namespace quarvel
