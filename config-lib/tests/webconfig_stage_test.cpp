/*
 * Checks the way back from the configuration document to the database: a document is built from
 * the applied rows, changed as a web page would change it, and staged, and the staged rows are
 * then compared. Staging writes rows just for tables whose members differ, plus a switch row that
 * raises the version, so many tests count rows per table. Two further tests hold the member
 * descriptions against the rows and the document's JSON names, so a conversion or a new member
 * cannot be forgotten on one side. The last ones make staging fail and expect the database to be
 * left as it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <tuple>

#include "areas/credentials_check.hpp"
#include "areas/ping_watchdog.hpp"
#include "areas/port.hpp"
#include "areas/table_list.hpp"
#include "areas/vlan.hpp"
#include "document/conversions.hpp"
#include "document/document_build.hpp"
#include "document/document_tables.hpp"
#include "document/members.hpp"
#include "staging/staging.hpp"
#include "webconfig_fixture.hpp"

namespace quarvel {
namespace {

using bidir_data::build_config_json;
using bidir_data::stage_config_json;
using bidir_data::StageError;
using testing::WebconfigDb;

// Being both the test and the database, the class lets test bodies call add, staged and
// staged_rows directly. Six ports keep port lists such as "TTEEEE" short.
class WebconfigStage : public ::testing::Test, public WebconfigDb {
 protected:
  WebconfigStage() { add_defaults(6); }

  // ASSERT_TRUE leaves only this helper, so after a failed staging the calling test still runs on
  // and its own checks fail too.
  void stage(const ConfigDataJson& doc) {
    auto r = stage_config_json(db, doc);
    ASSERT_TRUE(r.has_value()) << r.error().to_string();
  }
};

TEST(WebconfigRoundTrip, UnchangedDocumentStagesOnlyTheVersion) {
  for (const auto& [model, ports] : {std::pair{testing::kModel14, 14}, {testing::kModel8, 8}}) {
    SCOPED_TRACE(model);
    WebconfigDb t(model);
    t.add_defaults(ports);
    const ConfigDataJson doc = build_config_json(t.db);
    ASSERT_TRUE(stage_config_json(t.db, doc).has_value());
    // A document that changes nothing still counts as one staging, recorded by a single switch row
    // with the next version.
    EXPECT_EQ(t.staged_tables(), std::vector<std::string>{"switchconfigs 1"});
    EXPECT_EQ(t.staged<SwitchConfig>()->config_version, 1);
    ASSERT_TRUE(stage_config_json(t.db, doc).has_value());
    // The second count starts from the pending version 1, not from the applied 0, although the
    // document is the same.
    EXPECT_EQ(t.staged<SwitchConfig>()->config_version, 2);
  }
}

// A member shown from a row and staged back gives the column the row holds: the two
// conversions of one description agree (a copper port's "1G" read back as "1G-F" did not).
template <class Doc, class R>
void expect_members_read_back(std::span<const bidir_data::Member<Doc, R>> members, const R& row) {
  Doc doc{};
  // Shows the whole row at once, after which the loop takes the members back one by one.
  bidir_data::show_members(members, row, doc);
  for (const auto& member : members) {
    // A member with one direction only has nothing to compare.
    if (member.show == nullptr || member.stage == nullptr) continue;
    // A fresh row for each member, so a value staged by another member cannot hide a wrong column.
    R staged{};
    member.stage(doc, staged);
    for_each_field<R>([&](const auto& field) {
      // Leaves the lambda for this field and goes on with the next; the column is found by its
      // name.
      if (field.name != member.column) return;
      EXPECT_EQ(staged.*(field.member), row.*(field.member)) << R::kTable << "." << field.name;
    });
  }
}

template <class R>
void expect_members_read_back(const R& row) {
  expect_members_read_back(bidir_data::document_members<R>(), row);
}

// E cannot be deduced from the row, so callers name it: one row type can feed several entry types,
// as PortConfig does for PortJson and LacpJson.
template <class E, class R>
void expect_entry_read_back(const R& row) {
  expect_members_read_back(bidir_data::entry_members<E, R>(), row);
}

// Passing false asks for the applied row, which must exist, because the result is dereferenced at
// once.
template <class... R>
void expect_tables_read_back(storage::ConfigDb& db) {
  (expect_members_read_back(*SingleRowConfig<R>::load_staged_or_applied(db, false)), ...);
}

TEST(WebconfigMembers, EveryMemberReadsBackWhatItShows) {
  WebconfigDb t;
  t.add_defaults(6);
  // The default rows come first, as they are the values a new switch would send back unchanged.
  expect_tables_read_back<SwitchConfig, CredentialsConfig, DiscoveryConfig, IPv4Config, IPv6Config,
                          MirrorConfig, NtpConfig, RadiusConfig, SMTPConfig, SNMPConfig, SSHConfig,
                          StormControlConfig, SyslogConfig, STPConfig, WebServerConfig,
                          AutoBackupConfig, IgmpSnoopingConfig, LocationConfig, PowerConfig,
                          SerialConfig, LagConfig>(t.db);
  // Values whose shown form differs from the stored one.
  expect_members_read_back(IPv4Config{.mode = "STATIC", .address = "10.0.0.2"});
  expect_members_read_back(StormControlConfig{.broadcast = "10M", .unicast = "OFF"});
  expect_members_read_back(SMTPConfig{.port = 587, .secure = false});
  expect_members_read_back(SMTPConfig{.port = 465, .secure = true});
  expect_members_read_back(MirrorConfig{.port = 3, .ports = "1,4"});
  expect_members_read_back(STPConfig{.priority = 4096, .cist_revision = 7});
  expect_members_read_back(SerialConfig{.baud = 9600, .mode = "MODBUSTCP", .parity = "E"});
  expect_entry_read_back<QosRuleJson>(QosRuleConfig{.qos_type = "DSCP", .value = "5", .queue = 3});
  expect_entry_read_back<AccessControlJson>(
      AccessControlConfig{.ip = "10.0.0.0/8", .enable = true, .description = "lab"});
  expect_entry_read_back<PingWatchdogJson>(ping_watchdog::new_config(2));
  PortConfig copper = port::new_config(3);
  copper.link = "1G";
  copper.poe = "48VH";
  copper.tx_limit = 1000;
  copper.stp_path_cost = "20000";
  expect_entry_read_back<PortJson>(copper);
  expect_entry_read_back<PortJson>(port::new_config(4));
  VlanConfig vlan = vlan::new_config(10, 6);
  vlan.description = "cameras";
  // One letter for each of the six ports, with different letters so that a shifted position would
  // show.
  vlan.port_tags = "UTEDQE";
  expect_entry_read_back<VlanJson>(vlan);
  expect_entry_read_back<PortBounceJson>(PortBounceConfig{
      .port = 3, .cut_power_for = 5, .schedule_type = "Weekly", .hour = 4, .weekday = "Friday"});
  const STPMstiConfig instance{
      .vlan_list = "1,10", .priorities = "4096,128,61440", .path_costs = "20000,AUTO,200000000"};
  expect_entry_read_back<MstiJson>(instance);
  // A port's values are items of a comma-separated list and not columns, so they are checked item
  // by item: each one is taken out, shown and staged, and must give the same text, AUTO included.
  for (const auto& member : bidir_data::msti_port_members()) {
    const std::string& list = instance.*(member.list);
    for (int32_t port = 1; port <= 3; ++port) {
      MstiPortJson shown;
      const std::string_view item = bidir_data::msti_port_item(list, port, 3);
      member.show(item, shown);
      EXPECT_EQ(member.stage(shown), item) << member.name << " of port " << port;
    }
  }
}

template <class E>
std::vector<std::string_view> json_names() {
  // json_fields() gives a tuple with one descriptor per member; apply spreads it so that the keys
  // land in a vector in the same order.
  return std::apply([](const auto&... f) { return std::vector<std::string_view>{f.key...}; },
                    E::json_fields());
}

// The members of an entry `E` that the table of `R` describes, checked against E's own.
template <class E, class R>
void expect_entry_described(std::vector<std::string_view> extra = {}) {
  // The extra names belong to members that the entry's table does not describe because they are
  // checked elsewhere.
  std::vector<std::string_view> described = std::move(extra);
  for (const auto& member : bidir_data::entry_members<E, R>()) described.push_back(member.name);
  // Both sides are sorted but duplicates stay, so a name described twice makes the lists differ
  // just as a missing one does.
  std::ranges::sort(described);
  auto names = json_names<E>();
  std::ranges::sort(names);
  EXPECT_EQ(described, names) << E::kJsonName;
}

// Every member of the document is described once: by the member table of the column it
// shows (staged, or only shown), as one item of an MSTI port list, or as a fixed value. A
// member added to the document without a description, or described twice, fails here.
TEST(WebconfigMembers, EveryDocumentMemberIsDescribedOnce) {
  std::vector<std::string_view> top;
  std::vector<std::string_view> mirror;
  // The function pointer parameter is unused; its type only carries R into the lambda.
  bidir_data::for_each_document_table([&]<class R>(R (*)()) {
    for (const auto& member : bidir_data::document_members<R>()) {
      if (member.name.starts_with("Mirror.")) {
        // "Mirror." has 7 characters, so "Mirror.X" leaves "X" for the nested list. The first such
        // member also enters "Mirror" itself in the top list, once.
        mirror.push_back(member.name.substr(7));
        if (mirror.size() == 1) top.emplace_back("Mirror");
      } else {
        top.push_back(member.name);
      }
    }
  });
  for (const auto& member : bidir_data::fixed_members()) top.push_back(member.name);
  // The lists, each described by its entry's table below, and the two the build makes
  // from other rows: the key rows and the management VLAN's interface.
  for (std::string_view list : {"Ports", "LACP", "VLANs", "MSTI", "PingWatchdogs", "AccessControls",
                                "PortBounces", "QoSRules", "SSH_Keys", "IFNAME"})
    top.push_back(list);
  std::ranges::sort(top);
  auto names = json_names<ConfigDataJson>();
  std::ranges::sort(names);
  EXPECT_EQ(top, names);
  std::ranges::sort(mirror);
  auto mirror_names = json_names<MirrorJson>();
  std::ranges::sort(mirror_names);
  EXPECT_EQ(mirror, mirror_names);

  expect_entry_described<PortJson, PortConfig>();
  expect_entry_described<LacpJson, PortConfig>();
  expect_entry_described<VlanJson, VlanConfig>();
  expect_entry_described<PingWatchdogJson, PingWatchdogConfig>();
  expect_entry_described<PortBounceJson, PortBounceConfig>();
  expect_entry_described<AccessControlJson, AccessControlConfig>();
  expect_entry_described<QosRuleJson, QosRuleConfig>();
  // The nested Ports list is no column of its own; its items are compared below.
  expect_entry_described<MstiJson, STPMstiConfig>({"Ports"});
  std::vector<std::string_view> items;
  for (const auto& member : bidir_data::msti_port_members()) items.push_back(member.name);
  std::ranges::sort(items);
  auto item_names = json_names<MstiPortJson>();
  std::ranges::sort(item_names);
  EXPECT_EQ(items, item_names);
}

// Starts without the default rows, so a staged row cannot be a copy of an applied one and has to
// be filled from the factory defaults.
TEST(WebconfigStageEmpty, ChangedTablesWithoutRowsGetWholeRows) {
  WebconfigDb t;
  t.add_ports(4);
  ConfigDataJson doc = build_config_json(t.db);
  doc.switch_name = "edge";
  doc.credentials_console_login = true;
  doc.power_warning_voltage = "12";
  ASSERT_TRUE(stage_config_json(t.db, doc).has_value());
  // Two switch rows: one for the new name and one for the version.
  EXPECT_EQ(t.staged_tables(), (std::vector<std::string>{"credentialsconfigs 1", "powerconfigs 1",
                                                         "switchconfigs 2"}));
  auto sw = t.staged_rows<SwitchConfig>();
  ASSERT_EQ(sw.size(), 2u);
  // The name is staged first and still has version 0; the version row follows with 1.
  EXPECT_EQ(sw[0].name, "edge");
  EXPECT_EQ(sw[0].config_version, 0);
  EXPECT_EQ(sw[1].config_version, 1);
  EXPECT_EQ(sw[1].port_count, 14);
  const CredentialsConfig factory = credentials::default_config();
  // The page changed the console login alone, so the other columns have to be the factory values
  // and not empty ones.
  EXPECT_EQ(t.staged<CredentialsConfig>()->icli_hash, factory.icli_hash);
  EXPECT_EQ(t.staged<CredentialsConfig>()->password, factory.password);
  EXPECT_EQ(t.staged<PowerConfig>()->warning_voltage, 12);
  // The voltage that was not posted gets its default.
  EXPECT_EQ(t.staged<PowerConfig>()->wakeup_voltage, 10);
}

TEST_F(WebconfigStage, SingleRowMembersReachTheirColumns) {
  struct Case {
    const char* name;
    std::function<void(ConfigDataJson&)> change;
    std::function<void(WebconfigDb&)> expect;
    // Staged tables with their row counts, sorted by name. "switchconfigs 1" is the version row
    // that each staging adds; a change to the switch record itself makes it 2. Listing the tables
    // in full also proves that nothing else was staged.
    std::vector<std::string> tables;
  };
  // Each case changes one member. Comparison is done on the converted value, so "static" equals
  // the stored STATIC and stages no address row, while "+2222" is read as the number 2222.
  const std::vector<Case> cases = {
      {"ssh port with plus",
       [](auto& d) { d.ssh_port = "+2222"; },
       [](auto& t) { EXPECT_EQ(t.template staged<SSHConfig>()->port, 2222); },
       {"sshconfigs 1", "switchconfigs 1"}},
      {"ipv4 mode lower case is unchanged",
       [](auto& d) { d.ipv4_mode = "static"; },
       [](auto&) {},
       {"switchconfigs 1"}},
      {"ipv4 dhcp",
       [](auto& d) { d.ipv4_mode = "dhcp"; },
       [](auto& t) { EXPECT_EQ(t.template staged<IPv4Config>()->mode, "DHCP"); },
       {"ipv4configs 1", "switchconfigs 1"}},
      {"mirror ports joined",
       [](auto& d) {
         // The list goes back into a single column, joined with commas.
         d.mirror.ports = {"1", "3"};
       },
       [](auto& t) { EXPECT_EQ(t.template staged<MirrorConfig>()->ports, "1,3"); },
       {"mirrorconfigs 1", "switchconfigs 1"}},
      {"ntp zone label",
       [](auto& d) { d.ntp_zone = "Europe/Paris (UTC+01:00)"; },
       [](auto& t) { EXPECT_EQ(t.template staged<NtpConfig>()->zone, "Europe/Paris"); },
       {"ntpconfigs 1", "switchconfigs 1"}},
      {"smtp secure in lower case",
       [](auto& d) { d.smtp_secure = "no"; },
       [](auto& t) { EXPECT_TRUE(t.template staged<SMTPConfig>()->secure); },
       {"smtpconfigs 1", "switchconfigs 1"}},
      {"pause frame stays on the switch record",
       [](auto& d) { d.storm_control_pause_frame = false; },
       [](auto& t) { EXPECT_FALSE(t.template staged_rows<SwitchConfig>().front().pause_frame); },
       {"switchconfigs 2"}},
      {"loop protection goes to storm control",
       [](auto& d) { d.storm_control_loop_protection = true; },
       [](auto& t) {
         // Both flags are read from one storm control row: the page's loop protection is stored,
         // and the row's own pause frame stays as it was.
         auto row = t.template staged<StormControlConfig>();
         EXPECT_TRUE(row->loop_protection);
         EXPECT_TRUE(row->pause_frame);
       },
       {"stormcontrolconfigs 1", "switchconfigs 1"}},
      {"storm levels upper-cased",
       [](auto& d) { d.storm_control_unicast = "16k"; },
       [](auto& t) { EXPECT_EQ(t.template staged<StormControlConfig>()->unicast, "16K"); },
       {"stormcontrolconfigs 1", "switchconfigs 1"}},
      {"serial texts upper-cased",
       [](auto& d) { d.serial_parity = "e"; },
       [](auto& t) { EXPECT_EQ(t.template staged<SerialConfig>()->parity, "E"); },
       {"serialconfigs 1", "switchconfigs 1"}},
      {"syslog port is text",
       [](auto& d) { d.syslog_port = "514 "; },
       [](auto& t) { EXPECT_EQ(t.template staged<SyslogConfig>()->port, "514 "); },
       {"switchconfigs 1", "syslogconfigs 1"}},
      {"stp version as posted",
       [](auto& d) { d.stp_version = "mstp"; },
       [](auto& t) { EXPECT_EQ(t.template staged<STPConfig>()->version, "mstp"); },
       {"stpconfigs 1", "switchconfigs 1"}},
      {"mstp revision",
       [](auto& d) { d.mstp_revision = 65535u; },
       [](auto& t) { EXPECT_EQ(t.template staged<STPConfig>()->cist_revision, 65535); },
       {"stpconfigs 1", "switchconfigs 1"}},
      {"power voltage",
       [](auto& d) { d.power_warning_voltage = "+12"; },
       [](auto& t) { EXPECT_EQ(t.template staged<PowerConfig>()->warning_voltage, 12); },
       {"powerconfigs 1", "switchconfigs 1"}},
      {"location",
       [](auto& d) { d.gps_latitude = "45.1"; },
       [](auto& t) { EXPECT_EQ(t.template staged<LocationConfig>()->latitude, "45.1"); },
       {"locationconfigs 1", "switchconfigs 1"}},
      {"ipv6 keeps its netmask",
       [](auto& d) { d.ipv6_gateway = "fe80::1"; },
       [](auto& t) { EXPECT_EQ(t.template staged<IPv6Config>()->netmask, "64"); },
       {"ipv6configs 1", "switchconfigs 1"}},
      {"https port",
       [](auto& d) { d.https_port = "8443"; },
       [](auto& t) { EXPECT_EQ(t.template staged<WebServerConfig>()->https_port, 8443); },
       {"switchconfigs 1", "webserverconfigs 1"}},
  };
  // A newer applied row with a netmask that the gateway case does not post, so that case can see
  // the column carried over.
  IPv6Config v6 = ipv6::default_config();
  v6.netmask = "64";
  add(v6, true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops what the previous case staged; otherwise its rows would be counted in this one.
    for_each_record_type([&]<class R>() { (void)SingleRowConfig<R>::discard_staged(db); });
    // Built anew for each case, so the document holds one change only.
    ConfigDataJson doc = build_config_json(db);
    c.change(doc);
    stage(doc);
    c.expect(*this);
    EXPECT_EQ(staged_tables(), c.tables);
  }
}

TEST_F(WebconfigStage, UntouchedMembersKeepWhatIsPending) {
  ConfigDataJson doc = build_config_json(db);
  const ConfigDataJson served = doc;
  doc.switch_name = "changed";
  stage(doc);
  stage(doc);  // the same change again: only the version moves
  // The first staging makes two rows, one for the name and one for the version. The second finds
  // the name already pending and adds just a version row.
  EXPECT_EQ(staged_rows<SwitchConfig>().size(), 3u);
  // A member equal to the applied value counts as untouched, not as a wish to go back to it.
  stage(served);  // the page as served: the pending name stays
  auto rows = staged_rows<SwitchConfig>();
  ASSERT_EQ(rows.size(), 4u);
  // The new version row is made from the newest pending row, which is how the name survives. The
  // versions run 0, 1, 2, 3 over the four rows.
  EXPECT_EQ(rows[3].name, "changed");
  EXPECT_EQ(rows[3].config_version, 3);
}

TEST_F(WebconfigStage, PageOlderThanTheLastApplyIsRefused) {
  ConfigDataJson doc = build_config_json(db);
  doc.switch_name = "late";
  // The document now claims version 1 while the applied row has 0. Staging compares the two before
  // it writes.
  doc.config_version += 1;
  auto r = stage_config_json(db, doc);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, StageError::Kind::Stale);
  EXPECT_NE(r.error().reason.find("reload"), std::string::npos);
  // Not even the version row may appear after a refusal.
  EXPECT_TRUE(staged_tables().empty());
}

TEST_F(WebconfigStage, CredentialsRule) {
  const std::string digest = credentials::password_digest("other");
  struct Case {
    std::string password, hashed;
    bool console;
    bool staged;
    std::string want_password;
    bool want_new_digest;
  };
  // Read before the loop, as the digest and the ICLI hash to which the staged rows are compared.
  const auto applied =
      SingleRowConfig<CredentialsConfig>::load_staged_or_applied(db, false).value();
  // The rule, case by case: the known digest or two empty texts change nothing; a clear password
  // is staged as it is and the old digest stays, even when a new digest comes with it; a new
  // digest alone replaces the old one; a console login change stages a row with the credentials
  // untouched.
  for (const Case& c : std::vector<Case>{
           {"", applied.hashed_password, false, false, "", false},
           {"", "", false, false, "", false},
           {"s3cret", digest, false, true, "s3cret", false},
           {"", digest, false, true, "", true},
           {"", "", true, true, "", false},
       }) {
    SCOPED_TRACE(c.password + "/" + c.hashed);
    (void)SingleRowConfig<CredentialsConfig>::discard_staged(db);
    ConfigDataJson doc = build_config_json(db);
    doc.credentials_password = c.password;
    doc.credentials_hashed_password = c.hashed;
    doc.credentials_console_login = c.console;
    stage(doc);
    auto row = staged<CredentialsConfig>();
    ASSERT_EQ(row.has_value(), c.staged);
    // Nothing staged, as the case expects, so there is no row to look at.
    if (!row) continue;
    EXPECT_EQ(row->password, c.want_password);
    // A new digest counts only when no clear password is given.
    EXPECT_EQ(row->hashed_password, c.want_new_digest ? digest : applied.hashed_password);
    // The page has no say over this hash; it is carried over from the applied row.
    EXPECT_EQ(row->icli_hash, applied.icli_hash);
    EXPECT_EQ(row->console_login, c.console);
  }
}

TEST_F(WebconfigStage, PortsByNumber) {
  // Entries are found by port number: index 1 is port 2, and the staged row has mark 2.
  ConfigDataJson doc = build_config_json(db);
  doc.ports[1].poe = "24vh";
  doc.ports[1].flow_control = true;
  doc.ports[1].link = "auto";
  doc.ports[1].tx_limit = "2048";
  doc.ports[2].priority = "99";  // display only
  doc.lacp[3].role = "Passive";  // display only
  stage(doc);
  auto rows = staged_rows<PortConfig>();
  // The display-only changes to ports 3 and 4 must not produce rows.
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].conf_mark_no, 2);
  EXPECT_EQ(rows[0].poe, "24V");
  EXPECT_EQ(rows[0].flow_control, "BOTH");
  EXPECT_EQ(rows[0].link, "AUTO");
  EXPECT_EQ(rows[0].tx_limit, 2048);
  // The page shows this cost as empty text, and the row must still hold AUTO.
  EXPECT_EQ(rows[0].stp_path_cost, "AUTO");
  EXPECT_EQ(rows[0].sfp_no, 0);
  stage(doc);
  // The same page again matches the pending row, so no second one is added.
  EXPECT_EQ(staged_rows<PortConfig>().size(), 1u);
}

TEST_F(WebconfigStage, ListsKeepEveryEntryOnItsOwnMark) {
  add(AccessControlConfig{.conf_mark_no = 1, .ip = "10.0.0.1", .enable = true}, true);
  add(AccessControlConfig{.conf_mark_no = 4, .ip = "10.0.0.4", .enable = true}, true);
  // Rules numbered from 1 at the command line, and a pending new rule 3.
  add(QosRuleConfig{.conf_mark_no = 1, .qos_type = "DSCP", .value = "5", .enable = true}, true);
  add(QosRuleConfig{.conf_mark_no = 2, .qos_type = "PCP", .value = "1", .enable = true}, true);
  add(QosRuleConfig{.conf_mark_no = 3, .qos_type = "PCP", .value = "2", .enable = true}, false);
  for (int32_t m : {0, 1, 2})
    add(PingWatchdogConfig{.conf_mark_no = m, .port = 1, .hostname = "h"}, true);
  add(SSHKeys{.key = "ssh-ed25519 AAAA old", .conf_mark_no = 1}, true);

  ConfigDataJson doc = build_config_json(db);
  // The spaces around the address are trimmed before it is stored.
  doc.access_controls.push_back({.ip = " 10.0.0.5 ", .description = "", .enable = true});
  doc.access_controls.push_back({.ip = "10.0.0.6", .description = "", .enable = true});
  doc.access_controls.erase(doc.access_controls.begin());  // 10.0.0.1 goes
  doc.qos_rules[0].type = "dscp";                          // unchanged
  doc.qos_rules.push_back(
      {.port = 0, .type = "VLAN ID", .value = "1", .queue = "2", .enable = true});
  doc.ping_watchdogs.pop_back();
  // The second key is blank and stages nothing but still uses up its position, so the third key
  // gets mark 3. The ideographic space at its end is trimmed like an ordinary one.
  doc.ssh_keys = {"ssh-ed25519 AAAA a", "   ", "ssh-ed25519 AAAA c\u3000"};
  stage(doc);

  std::vector<std::pair<int32_t, std::string>> access;
  for (const auto& r : staged_rows<AccessControlConfig>())
    access.emplace_back(r.conf_mark_no, r.ip + (r.marked_delete ? " del" : ""));
  EXPECT_EQ(access, (std::vector<std::pair<int32_t, std::string>>{
                        {1, "10.0.0.1 del"}, {5, "10.0.0.5"}, {6, "10.0.0.6"}}));
  auto qos = staged_rows<QosRuleConfig>();
  // The first of the two is the rule that was already pending; "dscp" in small letters made no
  // row.
  ASSERT_EQ(qos.size(), 2u);
  EXPECT_EQ(qos[1].conf_mark_no, 4);  // 2 and 3 are taken
  EXPECT_EQ(qos[1].qos_type, "VLAN ID");
  EXPECT_EQ(qos[1].queue, 2);
  auto dogs = staged_rows<PingWatchdogConfig>();
  ASSERT_EQ(dogs.size(), 1u);
  // The last of the marks 0, 1 and 2 was left out of the page.
  EXPECT_EQ(dogs[0].conf_mark_no, 2);
  EXPECT_EQ(dogs[0].marked_delete, 1);
  std::vector<std::pair<int32_t, std::string>> keys;
  for (const auto& r : staged_rows<SSHKeys>())
    keys.emplace_back(r.conf_mark_no, r.key + (r.marked_delete ? " del" : ""));
  // The deletion of the old key comes before the new key on the same mark. In the other order it
  // would remove the new one.
  EXPECT_EQ(keys, (std::vector<std::pair<int32_t, std::string>>{{1, "ssh-ed25519 AAAA old del"},
                                                                {1, "ssh-ed25519 AAAA a"},
                                                                {3, "ssh-ed25519 AAAA c"}}));
}

// Lists without a key of their own line up with the page's base list as sequences:
// entries alike pair, a left-out entry is deleted at its own key, and between two pairs
// the other entries pair in order before the rest is added or deleted.
TEST_F(WebconfigStage, KeylessListsAlignWithTheBaseAsSequences) {
  struct Case {
    const char* what;
    std::vector<std::string> posted;  // DSCP values; the base is 10 20 30 40 at keys 1-4
    std::vector<std::string> staged;  // "key:value" or "key del", oldest first
  };
  // In "one changed, the next left out", 10 and 40 pair; between them 35 takes the place of 20 at
  // key 2, and 30 is deleted at key 3. In "two swapped", 10, 30 and 40 pair in order, so the 20
  // after 10 is deleted at key 2 and the posted 20 before it is new and gets key 5.
  const Case cases[] = {
      {"unchanged", {"10", "20", "30", "40"}, {}},
      {"the second left out", {"10", "30", "40"}, {"2 del"}},
      {"the first and the last left out", {"20", "30"}, {"1 del", "4 del"}},
      {"one added between", {"10", "15", "20", "30", "40"}, {"5:15"}},
      {"one changed", {"10", "25", "30", "40"}, {"2:25"}},
      {"one changed, the next left out", {"10", "35", "40"}, {"2:35", "3 del"}},
      {"two swapped", {"20", "10", "30", "40"}, {"2 del", "5:20"}},
      {"all new", {"1", "2"}, {"1:1", "2:2", "3 del", "4 del"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Removes applied and staged rows alike, so each case starts from the same four rules.
    ASSERT_TRUE(db.run_statement("DELETE FROM qosruleconfigs", {}));
    for (int32_t key = 1; key <= 4; ++key) {
      add(QosRuleConfig{.conf_mark_no = key,
                        .qos_type = "DSCP",
                        .value = std::to_string(10 * key),
                        .queue = 1,
                        .enable = true},
          true);
    }
    ConfigDataJson doc = build_config_json(db);
    // The posted entries are made from values alone, as the page sends no keys; the alignment has
    // to find them.
    doc.qos_rules.clear();
    for (const auto& value : c.posted) {
      doc.qos_rules.push_back(
          {.port = 0, .type = "DSCP", .value = value, .queue = "1", .enable = true});
    }
    stage(doc);
    std::vector<std::string> staged;
    for (const auto& r : staged_rows<QosRuleConfig>()) {
      staged.push_back(std::to_string(r.conf_mark_no) +
                       (r.marked_delete != 0 ? " del" : ":" + r.value));
    }
    EXPECT_EQ(staged, c.staged);
  }
}

// Entries the page adds to an empty list are numbered from 1, as the command line names
// them: an entry 0 could not be edited there.
TEST_F(WebconfigStage, EntriesAddedToAnEmptyListStartAtOne) {
  // The defaults hold no watchdogs and no rules, so there is no mark to continue from.
  ConfigDataJson doc = build_config_json(db);
  doc.ping_watchdogs.push_back({.port = 1,
                                .hostname = "10.0.0.9",
                                .startup_delay = 300,
                                .ping_interval = 300,
                                .failure_threshold = 3,
                                .cut_power_for = 60,
                                .action = "BOUNCE POWER"});
  doc.qos_rules.push_back({.port = 0, .type = "DSCP", .value = "5", .queue = "1", .enable = true});
  doc.qos_rules.push_back({.port = 0, .type = "PCP", .value = "2", .queue = "1", .enable = true});
  stage(doc);
  auto dogs = staged_rows<PingWatchdogConfig>();
  ASSERT_EQ(dogs.size(), 1u);
  EXPECT_EQ(dogs[0].conf_mark_no, 1);
  auto rules = staged_rows<QosRuleConfig>();
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].conf_mark_no, 1);
  // The second entry counts on from the first one staged in the same call.
  EXPECT_EQ(rules[1].conf_mark_no, 2);
}

TEST_F(WebconfigStage, ManagementVlanMoves) {
  VlanConfig v10 = vlan::new_config(10, 6);
  v10.port_tags = "TTEEEE";
  add(v10, true);
  add(vlan::new_config(20, 6), true);
  // The address rows staged so far in both tables; 2 means one IPv4 and one IPv6 row.
  const auto restaged = [&] {
    return staged_rows<IPv4Config>().size() + staged_rows<IPv6Config>().size();
  };

  // VLAN 10 first, VLAN 1 left out: VLAN 1 is emptied, the addresses staged again.
  ConfigDataJson doc = build_config_json(db);
  // VLANs 1, 10 and 20, with 1 in front as the management VLAN.
  ASSERT_EQ(doc.vlans.size(), 3u);
  // Leaves VLAN 10 at the front, and the first entry is the management VLAN.
  doc.vlans.erase(doc.vlans.begin());
  // An address typed for the management VLAN is not stored with it: the row must say SYSTEM, as
  // the address itself is in the address tables.
  doc.vlans[0].ipv4_address = "10.1.1.1";
  stage(doc);
  auto rows = staged_rows<VlanConfig>();
  // VLAN 20 was posted unchanged and gets no row.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].conf_mark_no, 10);
  EXPECT_EQ(rows[0].ipv4_address, "SYSTEM");
  EXPECT_EQ(rows[0].ipv6_address, "SYSTEM");
  EXPECT_EQ(rows[1].conf_mark_no, 1);
  // VLAN 1 is not deleted when it is left out. It stays with E on all six ports and without an
  // address, and its delete mark remains 0.
  EXPECT_EQ(rows[1].port_tags, "EEEEEE");
  EXPECT_EQ(rows[1].ipv4_address, "");
  EXPECT_EQ(rows[1].marked_delete, 0);
  EXPECT_EQ(restaged(), 2u);

  // Without VLAN 20 while VLAN 1 stays the management VLAN: 20 is deleted, 1 untouched.
  for_each_record_type([&]<class R>() {
    // List tables and one-record tables have separate discard functions; the VLAN and address rows
    // from the first half must both go, or they would be counted below.
    if constexpr (ListRecord<R>)
      (void)MultiRowConfig<R>::discard_staged(db);
    else
      (void)SingleRowConfig<R>::discard_staged(db);
  });
  // Rebuilt from the applied rows, where VLAN 1 is in front again; the last entry is VLAN 20.
  doc = build_config_json(db);
  doc.vlans.pop_back();
  doc.vlans.push_back({.id = "30", .name = "new", .enable = true, .port_settings = "EEEEEE"});
  stage(doc);
  rows = staged_rows<VlanConfig>();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].conf_mark_no, 20);
  EXPECT_EQ(rows[0].marked_delete, 1);
  EXPECT_EQ(rows[1].conf_mark_no, 30);
  // The management VLAN did not change, so the addresses are left alone.
  EXPECT_EQ(restaged(), 0u);
}

TEST_F(WebconfigStage, MstiByPosition) {
  ConfigDataJson doc = build_config_json(db);
  ASSERT_EQ(doc.msti.size(), 7u);
  // Instances 6 and 7 are missing from the page, which neither deletes nor empties them.
  doc.msti.resize(5);
  doc.msti[1].vlan_list = "1";
  doc.msti[2].priority = "4096";  // not staged
  doc.msti[3].ports[0].priority = "4096";
  stage(doc);
  // Instances go by position: index 1 is instance 2 and index 3 is instance 4. Index 2 changed
  // only the instance priority and gives no row.
  auto rows = staged_rows<STPMstiConfig>();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].conf_mark_no, 2);
  EXPECT_EQ(rows[0].vlan_list, "1");
  EXPECT_EQ(rows[1].conf_mark_no, 4);
  // One port's value changes one item; the other five are written back as they were, since the
  // column holds the whole list.
  EXPECT_EQ(rows[1].priorities, "4096,128,128,128,128,128");
}

TEST_F(WebconfigStage, VersionWrapsAsAnUnsignedNumber) {
  SwitchConfig sw = switch_cfg::default_config();
  // As an unsigned number this is 4294967295, the highest version; adding one gives 0.
  sw.config_version = -1;
  add(sw, true);
  stage(build_config_json(db));
  EXPECT_EQ(staged<SwitchConfig>()->config_version, 0);
}

TEST_F(WebconfigStage, FailureHalfWayLeavesNothingStaged) {
  // Makes SQLite refuse inserts into one table, so staging fails at a known place.
  ASSERT_TRUE(db.run_statement("CREATE TRIGGER refuse BEFORE INSERT ON lagconfigs "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END",
                               {})
                  .has_value());
  ConfigDataJson doc = build_config_json(db);
  // The switch and port tables change together with the refused one, so rows inserted before the
  // refusal have to be rolled back.
  doc.switch_name = "changed";
  doc.ports[0].name = "uplink";
  doc.aggregation_mode_source_mac = true;
  auto r = stage_config_json(db, doc);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, StageError::Kind::DbFailure);
  // The error names the table whose insert failed.
  EXPECT_EQ(r.error().where, "lagconfigs");
  EXPECT_TRUE(staged_tables().empty());
  // The failure is also written to the switch log, for someone who does not see the returned
  // error.
  ASSERT_FALSE(root.switch_log().empty());
  EXPECT_NE(root.switch_log().back().find("STAGING CHANGES"), std::string::npos);
}

TEST_F(WebconfigStage, LockedDatabaseStagesNothing) {
  auto other = storage::open_config_db(false);
  // BEGIN IMMEDIATE takes SQLite's write lock at once. Others can still read, so the document
  // below can be built, but staging cannot start writing.
  ASSERT_TRUE(other.run_statement("BEGIN IMMEDIATE", {}).has_value());
  // A wait of 50 ms for the lock keeps the test short.
  auto mine =
      storage::open_config_db(storage::OpenOptions{.busy_timeout = std::chrono::milliseconds(50)});
  ConfigDataJson doc = build_config_json(mine);
  doc.switch_name = "changed";
  EXPECT_FALSE(stage_config_json(mine, doc).has_value());
  ASSERT_TRUE(other.run_statement("ROLLBACK", {}).has_value());
  EXPECT_TRUE(staged_tables().empty());
}

}  // namespace
}  // namespace quarvel
