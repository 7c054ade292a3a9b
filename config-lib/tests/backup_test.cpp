/*
 * Runs configuration backups through export and import and compares the resulting documents,
 * notices and errors. An export is a tar archive holding www/config.json and, when there are SSH
 * keys, a key file; import reads it back against the target's port layout and current document.
 * That current document supplies what the backup lacks or may not set, such as ports without a
 * source or the admin password hash when the backup has no usable one. The last tests call the
 * port layout functions directly. Documents come from a database filled with default rows, and
 * tests change copies of them.
 */
#include "backup/backup.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "areas/credentials_check.hpp"
#include "backup/tar.hpp"
#include "document/document_build.hpp"
#include "webconfig_fixture.hpp"

namespace quarvel::config_import {
namespace {

using qcfg::TarMember;

// A layout is two groups of ports, and the second group always sits at the end of the numbering.
// Between these two layouts ports 1 to 6 keep their numbers, while 13 and 14 on the larger match 7
// and 8 on the smaller.
constexpr PortLayout k14{12, 2};
constexpr PortLayout k8{6, 2};
constexpr std::string_view kBcrypt = "$2b$04$hYk09uzyy8jxIbOkHRrmYeGrQ1frVp2vrgDP15nWglkXRJQyuNXDS";

// The document a switch with `ports` ports builds from its default rows.
ConfigDataJson switch_document(std::string_view model, int32_t ports) {
  testing::WebconfigDb t(model);
  t.add_defaults(ports);
  return bidir_data::build_config_json(t.db);
}

// Built on first use and then shared by the tests, hence the const reference: a test that needs
// other values must take a copy first.
const ConfigDataJson& doc14() {
  static const ConfigDataJson d = switch_document(testing::kModel14, 14);
  return d;
}
const ConfigDataJson& doc8() {
  static const ConfigDataJson d = switch_document(testing::kModel8, 8);
  return d;
}

// Packs a config value the way import expects it, with further members after it. Tests use this
// instead of export_backup when the JSON must hold something that a ConfigDataJson could not.
std::string archive_of(const json::Value& config, std::vector<TarMember> more = {}) {
  std::vector<TarMember> members{{"www/config.json", json::to_text(config)}};
  members.insert(members.end(), more.begin(), more.end());
  return qcfg::tar_write_members(members);
}

// Dereferences without a check, so pass only values known to be objects. The reference points into
// the value and edits it in place.
json::Object& obj(json::Value& v) { return *v.as_object(); }

json::Value obj_of(std::vector<json::Member> members) { return json::Object(std::move(members)); }

TEST(BackupExport, MembersAndTheirForm) {
  ConfigDataJson d = doc14();
  d.ssh_keys = {"ssh-ed25519 AAAA one", "ssh-rsa BBBB two"};
  auto members = qcfg::tar_read_members(export_backup(d));
  ASSERT_TRUE(members);
  ASSERT_EQ(members->size(), 2u);
  EXPECT_EQ((*members)[0].name, "www/config.json");
  EXPECT_EQ((*members)[1].name, "etc/dropbear/authorized_keys");
  EXPECT_EQ((*members)[1].data, "ssh-ed25519 AAAA one\nssh-rsa BBBB two\n");

  const std::string& text = (*members)[0].data;
  EXPECT_TRUE(text.starts_with("{\n  \"AccessControls\": []"));
  EXPECT_TRUE(text.ends_with("\n}"));
  // Members are ordered by name, so the hash that export adds falls between its neighbours: "Na"
  // sorts before "Ne", and "Ne" before "P".
  EXPECT_LT(text.find("\"Credentials_Name\""), text.find("\"Credentials_NewHashedPassword\""));
  EXPECT_LT(text.find("\"Credentials_NewHashedPassword\""), text.find("\"Credentials_Password\""));
  const std::size_t vlans = text.find("\n  \"VLANs\": [");
  ASSERT_NE(vlans, std::string::npos);
  // Only top-level names follow a newline and exactly two spaces, since nested ones are indented
  // further. Finding no such match past "VLANs" therefore proves that it comes last.
  EXPECT_EQ(text.find("\n  \"", vlans + 1), std::string::npos) << "VLANs is the last member";
  // Nested records by name as well: "AllowedVLANs" opens each port.
  EXPECT_NE(text.find("\"Ports\": [\n    {\n      \"AllowedVLANs\""), std::string::npos);
  // Written from the record, it is the text a JSON value of it would give.
  auto value = json::parse_value(text);
  ASSERT_TRUE(value);
  EXPECT_EQ(json::to_text(*value, json::Layout::pretty), text);

  // Without keys the key file is left out, not written empty. The difference matters on import,
  // where an empty file clears the keys and a missing one leaves SSH_Keys from the config in
  // force.
  d.ssh_keys.clear();
  members = qcfg::tar_read_members(export_backup(d));
  ASSERT_TRUE(members);
  EXPECT_EQ(members->size(), 1u);
}

// Every restore would otherwise install the shipped hash as the admin password.
TEST(BackupExport, HashMemberCarriesTheSwitchsOwnHash) {
  // Dereferences each step unchecked, so the member must be present as text even when there is no
  // hash to give; export then writes an empty string.
  const auto exported_hash = [](const ConfigDataJson& d) {
    auto members = qcfg::tar_read_members(export_backup(d));
    auto value = json::parse_value(members->front().data);
    return *value->as_object()->find("Credentials_NewHashedPassword")->as_string();
  };
  ConfigDataJson d = doc14();
  // The default row holds a 64-character digest, and that form is exported unchanged, just like a
  // valid bcrypt hash.
  ASSERT_EQ(d.credentials_hashed_password.size(), 64u);
  EXPECT_EQ(exported_hash(d), d.credentials_hashed_password);
  d.credentials_hashed_password = kBcrypt;
  EXPECT_EQ(exported_hash(d), kBcrypt);
  // The second value starts like bcrypt but is too short to be one. It has to come out empty, so
  // that a later restore does not try to use it.
  for (const char* unusable : {"", "$2b$10$garbage"}) {
    d.credentials_hashed_password = unusable;
    EXPECT_EQ(exported_hash(d), "") << unusable;
  }
  d.credentials_hashed_password = std::string(kShippedExportPasswordHash);
  EXPECT_EQ(exported_hash(d), "");
}

TEST(BackupImport, OwnExportRestoresTheSameDocument) {
  for (const auto& [doc, layout] : {std::pair{&doc14(), k14}, std::pair{&doc8(), k8}}) {
    ConfigDataJson d = *doc;
    d.ssh_keys = {"ssh-ed25519 AAAA one"};
    // The quote must be escaped in the JSON and the two-byte character must survive it, so this
    // name covers both on the way out and back.
    d.switch_name = "rack \"7\" \xc3\xa9";
    d.port_bounces.push_back(PortBounceJson{.port = 2,
                                            .enable = true,
                                            .description = "cam",
                                            .cut_power_for = 5,
                                            .schedule_type = "Daily",
                                            .hour = 3,
                                            .weekday = "",
                                            .day_of_the_month = 1});
    // Mirror ports are numbers held as text. On 14 ports this gives "14" with sources "1" and
    // "13", which touches both port groups; equal layouts must leave them unchanged.
    d.mirror.port = std::to_string(layout.count());
    d.mirror.ports = {"1", std::to_string(layout.count() - 1)};
    auto imported = import_backup(export_backup(d), layout, d);
    ASSERT_TRUE(imported) << imported.error();
    EXPECT_EQ(imported->document, d);
    // The dropped key is Credentials_NewHashedPassword: export adds it for the hash, but the
    // document has no such field. Any import of an export therefore carries this notice.
    EXPECT_EQ(imported->notices,
              std::vector<std::string>{"1 source key(s) not present on ZP8 were dropped"});
  }
}

TEST(BackupImport, RestoreOntoAnotherSwitchKeepsItsCredentialsRules) {
  ConfigDataJson backup = doc14();
  backup.credentials_hashed_password = kBcrypt;
  ConfigDataJson current = doc14();
  auto imported = import_backup(export_backup(backup), k14, current);
  ASSERT_TRUE(imported) << imported.error();
  // A usable hash in the backup replaces the switch's own, and no notice about the password is
  // expected.
  EXPECT_EQ(imported->document.credentials_hashed_password, kBcrypt);
  EXPECT_EQ(imported->document.credentials_password, "");
}

TEST(BackupImport, CredentialsCases) {
  const ConfigDataJson& current = doc14();
  const std::string digest = credentials::password_digest("pw");
  const std::string kept = current.credentials_hashed_password;
  const std::string no_hash =
      "backup carries no usable web-UI password hash; kept the device's current admin password";
  // The notice quotes at most the first three bytes of the refused hash and never half a
  // character. "ab" followed by a two-byte character would be cut inside it, so only "ab" is
  // shown; "a" and the same character make exactly three bytes and are shown whole.
  const auto refused = [](std::string_view quoted) {
    return "backup password hash format '" + std::string(quoted) +
           "\u2026' is not verifiable on ZP8; kept the device's current admin password";
  };
  struct Case {
    const char* what;
    // No value here means the member is absent from the backup. For the old member below, no value
    // is written as null, because a serialized document already contains that key.
    std::optional<json::Value> fresh;   // Credentials_NewHashedPassword
    std::optional<json::Value> hashed;  // Credentials_HashedPassword
    std::string want;
    std::string notice;  // empty: none
  };
  std::string upper = digest;
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // A valid bcrypt hash in the new member wins. Empty text, the shipped hash, "plain" or a
  // non-text value there falls through to the old member. Text that looks like bcrypt but is
  // malformed does not fall through: the current hash is kept even with a good digest beside it.
  // The cost case swaps only the seven-character prefix, so that 99, above bcrypt's limit of 31,
  // is the sole reason for refusal.
  const Case cases[] = {
      {"bcrypt in the new member", kBcrypt, digest, std::string(kBcrypt), ""},
      {"shipped hash, digest beside it", kShippedExportPasswordHash, digest, digest, ""},
      {"shipped hash alone", kShippedExportPasswordHash, "", kept, no_hash},
      {"shipped hash in the old member", std::nullopt, kShippedExportPasswordHash, kept, no_hash},
      {"digest only", std::nullopt, digest, digest, ""},
      {"digest upper case", "", upper, digest, ""},
      {"neither", std::nullopt, std::nullopt, kept, no_hash},
      {"both empty", "", "", kept, no_hash},
      {"new member not bcrypt", "plain", digest, digest, ""},
      {"hash not text", json::Value(5), json::Value(true), kept, no_hash},
      {"128 hex digits", std::nullopt, std::string(128, 'a'), kept, refused("aaa")},
      {"bcrypt-looking but malformed", "$2x$10$abc", digest, kept, refused("$2x")},
      {"bcrypt cost out of range", "$2b$99$" + std::string(kBcrypt.substr(7)), digest, kept,
       refused("$2b")},
      {"cut inside a character", std::nullopt, "ab\xc3\xa9xyz", kept, refused("ab")},
      {"whole character fits", std::nullopt, "a\xc3\xa9xyz", kept, refused("a\xc3\xa9")},
  };
  for (const Case& c : cases) {
    json::Value config = current.serialize();
    // The clear-text password of a backup must not be taken over; the check below expects the
    // current document's value whatever is written here.
    obj(config).insert_or_assign("Credentials_Password", "typed in clear");
    if (c.fresh) obj(config).insert_or_assign("Credentials_NewHashedPassword", *c.fresh);
    // The config starts as a copy of the current document and so already holds its hash. It must
    // be overwritten or nulled, or the cases without a hash would find that one and give no
    // notice.
    if (c.hashed) {
      obj(config).insert_or_assign("Credentials_HashedPassword", *c.hashed);
    } else {
      *obj(config).find("Credentials_HashedPassword") = json::Value();
    }
    auto imported = import_backup(archive_of(config), k14, current);
    ASSERT_TRUE(imported) << c.what << ": " << imported.error();
    EXPECT_EQ(imported->document.credentials_hashed_password, c.want) << c.what;
    EXPECT_EQ(imported->document.credentials_password, current.credentials_password) << c.what;
    std::vector<std::string> notices;
    // Notices are compared in order: dropped keys come first, the password notice after them.
    if (c.fresh) notices.push_back("1 source key(s) not present on ZP8 were dropped");
    if (!c.notice.empty()) notices.push_back(c.notice);
    EXPECT_EQ(imported->notices, notices) << c.what;
  }
}

TEST(BackupImport, Failures) {
  const ConfigDataJson& current = doc14();
  json::Value good = current.serialize();
  // Each call edits a fresh copy of the good config, so one broken value cannot affect another
  // case.
  const auto with = [&](std::string_view key, json::Value v) {
    json::Value c = good;
    obj(c).insert_or_assign(std::string(key), std::move(v));
    return archive_of(c);
  };
  json::Value twelve = good;
  // Cut from 14 to 12 entries. Counts are totals over both groups, so 12 is not a known size
  // although the larger layout has 12 ports in its first group.
  obj(twelve).find("Ports")->as_array()->resize(12);
  json::Value bad_mtu = good;
  // Index 1 is the second port, and the error names it by that zero-based index. MTU is text in
  // the document, so "big" converts without trouble and is refused only by the later value checks;
  // the bad revision below already fails at the conversion.
  obj((*obj(bad_mtu).find("Ports")->as_array())[1]).insert_or_assign("MTU", "big");
  json::Value bad_number = good;
  obj(bad_number).insert_or_assign("MSTP_Revision", "seven");
  std::string broken_tar = archive_of(good);
  // Byte 124 of a tar header begins the member's size, stored as octal digits, so the archive
  // fails before any JSON is read.
  broken_tar[124] = 'x';

  // The first two cases share an error: the member name must match exactly, so a leading "./" is
  // not found, and an empty archive counts as one without members. A missing list and a Ports
  // value of the wrong type are also reported alike.
  const struct {
    std::string archive;
    std::string error;
  } cases[] = {
      {qcfg::tar_write_members({{"./www/config.json", json::to_text(good)}}),
       "backup has no www/config.json"},
      {"", "backup has no www/config.json"},
      {broken_tar, "bad octal 'x"},
      {qcfg::tar_write_members({{"www/config.json", "{\"Ports\": [1,]}"}}), "config.json parse: "},
      {with("Ports", json::Object{}), "config.json has no Ports array"},
      {qcfg::tar_write_members({{"www/config.json", "[]"}}), "config.json has no Ports array"},
      {archive_of(twelve), "unrecognised source port count 12"},
      {archive_of(bad_number), "import -> ConfigDataJson: "},
      {archive_of(bad_mtu), "backup refused: Ports[1].MTU: not a number"},
      {with("SNMP_Server_Community", "pub\nlic"), "backup refused: SNMP_Server_Community: "},
  };
  for (const auto& c : cases) {
    auto imported = import_backup(c.archive, k14, current);
    ASSERT_FALSE(imported) << c.error;
    // Only the beginning is compared, because parser and validator messages go on with details.
    EXPECT_TRUE(imported.error().starts_with(c.error)) << imported.error();
  }
}

TEST(BackupImport, ValuesInOtherFormsTakeTheDocumentsTypes) {
  const ConfigDataJson& current = doc14();
  json::Value config = current.serialize();
  // Text is accepted for a flag regardless of case and surrounding blanks, and an empty string
  // means false.
  const struct {
    const char* key;
    const char* text;
    bool want;
  } flags[] = {
      {"SSH_Enable", "Enabled", true}, {"NTP_Enable", " ON ", true},
      {"STP_Enable", "yes", true},     {"SMTP_Enable", "1", true},
      {"Syslog_Enable", "off", false}, {"RADIUS_Enable", "no", false},
      {"Tarpit_Enable", "0", false},   {"IPv6_Enable", "", false},
  };
  for (const auto& f : flags) obj(config).insert_or_assign(f.key, f.text);
  obj(config).insert_or_assign("MSTP_Revision", " 42 ");
  // Conversion also goes the other way: fields held as text take a number as its digits and a
  // boolean as "true".
  obj(config).insert_or_assign("SSH_Port", 2222);
  obj(config).insert_or_assign("Switch_Name", true);
  auto imported = import_backup(archive_of(config), k14, current);
  ASSERT_TRUE(imported) << imported.error();
  // Serialized again so that the loop can look up each flag by its key instead of naming every
  // field.
  const json::Value out = imported->document.serialize();
  for (const auto& f : flags) {
    EXPECT_EQ(*out.as_object()->find(f.key)->as_bool(), f.want) << f.key;
  }
  EXPECT_EQ(imported->document.mstp_revision, 42u);
  EXPECT_EQ(imported->document.ssh_port, "2222");
  EXPECT_EQ(imported->document.switch_name, "true");
}

TEST(BackupImport, ListsFollowTheBackupsLength) {
  const ConfigDataJson& current = doc14();
  // The positions checked below depend on this: with one VLAN to begin with, the two added entries
  // land at indexes 1 and 2.
  ASSERT_EQ(current.vlans.size(), 1u);
  json::Value config = current.serialize();
  json::Array& vlans = *obj(config).find("VLANs")->as_array();
  // A short entry: what it lacks comes from the switch's first VLAN.
  vlans.push_back(obj_of({{"ID", "20"}, {"Name", "cams"}}));
  vlans.push_back(obj_of({{"ID", "30"}, {"Name", "phones"}}));
  auto imported = import_backup(archive_of(config), k14, current);
  ASSERT_TRUE(imported) << imported.error();
  const auto& out = imported->document.vlans;
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1].id, "20");
  EXPECT_EQ(out[2].name, "phones");
  EXPECT_EQ(out[2].port_settings, current.vlans[0].port_settings);
  EXPECT_EQ(out[2].enable, current.vlans[0].enable);

  // The reference still points into config, so the next archive holds an empty list. Empty means
  // no VLANs; the switch's own are not kept in its place.
  vlans.clear();
  imported = import_backup(archive_of(config), k14, current);
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_TRUE(imported->document.vlans.empty());
}

TEST(BackupImport, SshKeysFromTheKeyFile) {
  ConfigDataJson current = doc14();
  current.ssh_keys = {"ssh-rsa CURRENT"};
  json::Value config = current.serialize();
  // Three different sources of keys are in play: the switch, the config and the key file. If the
  // key file exists it decides alone, even when empty; otherwise the config's list is used, not
  // the switch's.
  obj(config).insert_or_assign("SSH_Keys", json::Array{"ssh-rsa FROM-CONFIG"});
  // Lines are trimmed, carriage returns included, and blank ones are skipped. A byte that is not
  // valid UTF-8 becomes the replacement character U+FFFD. The literals are split before "C"
  // because a hex escape would otherwise take it in as another digit.
  const struct {
    std::optional<std::string> file;
    std::vector<std::string> want;
  } cases[] = {
      {std::nullopt, {"ssh-rsa FROM-CONFIG"}},
      {"", {}},
      {"  ssh-ed25519 A one \r\n\n\r\n\tssh-rsa B two\n", {"ssh-ed25519 A one", "ssh-rsa B two"}},
      {"ssh-rsa \xff"
       "C",
       {"ssh-rsa \xef\xbf\xbd"
        "C"}},
  };
  for (const auto& c : cases) {
    std::vector<TarMember> more;
    if (c.file) more.push_back({"etc/dropbear/authorized_keys", *c.file});
    auto imported = import_backup(archive_of(config, more), k14, current);
    ASSERT_TRUE(imported) << imported.error();
    EXPECT_EQ(imported->document.ssh_keys, c.want);
  }
}

// A 14-port backup with settings on every kind of per-port member.
ConfigDataJson marked_14() {
  ConfigDataJson d = doc14();
  for (auto& p : d.ports) p.name = "src " + std::to_string(p.number);
  // Twelve U and two T, one character per port, so the T marks show whether the last two ports
  // stay together when the layout changes.
  d.vlans[0].port_settings = "UUUUUUUUUUUUTT";
  // Port 13 has a counterpart on eight ports and port 10 has none, so one entry must be renumbered
  // and the other dropped.
  d.port_bounces = {PortBounceJson{.port = 13,
                                   .enable = true,
                                   .description = "sfp",
                                   .cut_power_for = 5,
                                   .schedule_type = "Daily",
                                   .hour = 1,
                                   .weekday = "",
                                   .day_of_the_month = 1},
                    PortBounceJson{.port = 10,
                                   .enable = true,
                                   .description = "gone",
                                   .cut_power_for = 5,
                                   .schedule_type = "Daily",
                                   .hour = 1,
                                   .weekday = "",
                                   .day_of_the_month = 1}};
  // Port 0 is not a port number to be mapped, so the rule must come through unchanged and not be
  // dropped as a missing port.
  d.qos_rules = {
      QosRuleJson{.port = 0, .type = "VLAN ID", .value = "1", .queue = "3", .enable = true}};
  d.mirror.port = "12";
  d.mirror.ports = {"1", "14", "9"};
  for (auto& m : d.msti) m.ports[13].priority = "16";
  return d;
}

TEST(BackupImport, FourteenPortBackupOnEightPorts) {
  ConfigDataJson current = doc8();
  // All eight target ports have a source in the backup, so none of these names may remain
  // afterwards.
  for (auto& p : current.ports) p.name = "own " + std::to_string(p.number);
  auto imported = import_backup(export_backup(marked_14()), k8, current);
  ASSERT_TRUE(imported) << imported.error();
  const ConfigDataJson& d = imported->document;
  ASSERT_EQ(d.ports.size(), 8u);
  for (uint32_t i = 1; i <= 6; ++i) EXPECT_EQ(d.ports[i - 1].name, "src " + std::to_string(i));
  EXPECT_EQ(d.ports[6].name, "src 13");
  EXPECT_EQ(d.ports[7].name, "src 14");
  // Rows are moved and also renumbered: the row that was port 13 must now say 7.
  for (uint32_t i = 1; i <= 8; ++i) EXPECT_EQ(d.ports[i - 1].number, i);
  ASSERT_EQ(d.lacp.size(), 8u);
  EXPECT_EQ(d.lacp[7].port, 8u);
  EXPECT_EQ(d.vlans[0].port_settings, "UUUUUUTT");
  ASSERT_EQ(d.port_bounces.size(), 1u);
  EXPECT_EQ(d.port_bounces[0].port, 7);
  EXPECT_EQ(d.qos_rules[0].port, 0);
  // A single port that has no counterpart becomes "0", while a list simply loses the entry: "1",
  // "14", "9" turns into "1", "8".
  EXPECT_EQ(d.mirror.port, "0");
  EXPECT_EQ(d.mirror.ports, (std::vector<std::string>{"1", "8"}));
  ASSERT_FALSE(d.msti.empty());
  ASSERT_EQ(d.msti[0].ports.size(), 8u);
  EXPECT_EQ(d.msti[0].ports[7].priority, "16");
  // Ports in a notice follow the order in which they were met, the mirror's own port 12 before 9
  // from its list. The per-port rows of ports 7 to 12 vanish without a notice of their own.
  EXPECT_EQ(imported->notices,
            (std::vector<std::string>{
                "1 source key(s) not present on ZP8 were dropped",
                "PortBounces: dropped the entries for port(s) 10, which this switch lacks",
                "Mirror: dropped the entries for port(s) 12, 9, which this switch lacks"}));
}

TEST(BackupImport, EightPortBackupOnFourteenPorts) {
  ConfigDataJson backup = doc8();
  for (auto& p : backup.ports) p.name = "src " + std::to_string(p.number);
  // T and D differ so that a swap of the last two ports would show. They move to places 13 and 14,
  // and six more U fill places 7 to 12.
  backup.vlans[0].port_settings = "UUUUUUTD";
  backup.mirror.port = "8";
  backup.mirror.ports = {"7"};
  backup.ping_watchdogs = {PingWatchdogJson{.port = 8,
                                            .description = "ap",
                                            .enable = true,
                                            .notify_on_bounce = false,
                                            .hostname = "10.0.0.9",
                                            .startup_delay = 1,
                                            .ping_interval = 2,
                                            .failure_threshold = 3,
                                            .cut_power_for = 4,
                                            .link = false,
                                            .action = "BOUNCE"}};
  ConfigDataJson current = doc14();
  // Both values differ from the backup's, which lets the checks tell a port kept from this switch
  // from one that was restored.
  for (auto& p : current.ports) {
    p.name = "own " + std::to_string(p.number);
    p.mtu = "9000";
  }
  auto imported = import_backup(export_backup(backup), k14, current);
  ASSERT_TRUE(imported) << imported.error();
  const ConfigDataJson& d = imported->document;
  ASSERT_EQ(d.ports.size(), 14u);
  for (uint32_t i = 1; i <= 6; ++i) EXPECT_EQ(d.ports[i - 1].name, "src " + std::to_string(i));
  // Ports without a source keep this switch's own settings.
  for (uint32_t i = 7; i <= 12; ++i) {
    EXPECT_EQ(d.ports[i - 1], current.ports[i - 1]) << i;
  }
  EXPECT_EQ(d.ports[12].name, "src 7");
  EXPECT_EQ(d.ports[13].name, "src 8");
  // The whole port is taken from the backup, not just its name: the switch's 9000 must be gone.
  EXPECT_EQ(d.ports[12].mtu, backup.ports[6].mtu);
  EXPECT_EQ(d.vlans[0].port_settings, "UUUUUUUUUUUUTD");
  EXPECT_EQ(d.mirror.port, "14");
  EXPECT_EQ(d.mirror.ports, std::vector<std::string>{"13"});
  ASSERT_EQ(d.ping_watchdogs.size(), 1u);
  EXPECT_EQ(d.ping_watchdogs[0].port, 14);
  ASSERT_FALSE(d.msti.empty());
  EXPECT_EQ(d.msti[0].ports.size(), 14u);
  // Going to more ports loses nothing, so no notice about dropped entries appears.
  EXPECT_EQ(imported->notices,
            std::vector<std::string>{"1 source key(s) not present on ZP8 were dropped"});
}

TEST(PortLayout, SourceLayouts) {
  EXPECT_EQ(source_layout(6)->layout, (PortLayout{6, 0}));
  // Six ports is the one size here with an empty second group, and it is accepted with a notice;
  // 26 ports gives none.
  EXPECT_TRUE(source_layout(6)->notice.has_value());
  EXPECT_EQ(source_layout(8)->layout, (PortLayout{6, 2}));
  EXPECT_EQ(source_layout(10)->layout, (PortLayout{8, 2}));
  EXPECT_EQ(source_layout(14)->layout, (PortLayout{12, 2}));
  EXPECT_EQ(source_layout(26)->layout, (PortLayout{24, 2}));
  EXPECT_FALSE(source_layout(26)->notice.has_value());
  for (uint64_t n : {0, 12, 7, 27}) {
    // Must stop the test here, because error() may only be read when there is no layout.
    ASSERT_FALSE(source_layout(n));
    EXPECT_EQ(source_layout(n).error(), "unrecognised source port count " + std::to_string(n));
  }
  EXPECT_EQ(device_layout(switch_access::info(switch_access::SwitchModel::Port8Dc)), k8);
  EXPECT_EQ(device_layout(switch_access::info(switch_access::SwitchModel::Port14Ac)), k14);
}

TEST(PortLayout, ConversionWithoutTheTargetsDocument) {
  json::Array ports;
  for (uint32_t i = 1; i <= 10; ++i) {
    // Each setting differs from the defaults expected further down (true, "Auto", "Off"), so a
    // filled-in port cannot be mistaken for a copied one.
    ports.push_back(obj_of({{"Number", i},
                            {"Name", "p" + std::to_string(i)},
                            {"Enable", false},
                            {"Link", "1G"},
                            {"PoE", "24V"}}));
  }
  // An entry that is not an object has to pass through in its place, without an error and without
  // shifting its neighbours.
  ports[3] = json::Value("not an object");
  json::Value doc =
      json::Object({{"Ports", ports},
                    {"Vlans", json::Array{obj_of({{"PortSettings", "ABCDEFGH\xc3\xa9J"}}),
                                          obj_of({{"PortSettings", "TT"}}), json::Value(3)}}});
  // Ports 1 to 8 stay, 9 and 10 become 13 and 14, and 9 to 12 are new. With no target document
  // given, the new ones get default settings and a name made from their number.
  const json::Value out = convert_port_layout(doc, {8, 2}, k14).document;
  const json::Array& p = *out.as_object()->find("Ports")->as_array();
  ASSERT_EQ(p.size(), 14u);
  EXPECT_EQ(p[3], json::Value("not an object"));
  const auto member = [&](size_t i, std::string_view key) { return *p[i].as_object()->find(key); };
  EXPECT_EQ(member(7, "Name"), json::Value("p8"));
  for (uint32_t i = 9; i <= 12; ++i) {
    EXPECT_EQ(member(i - 1, "Name"), json::Value("Port " + std::to_string(i)));
    EXPECT_EQ(member(i - 1, "Enable"), json::Value(true));
    EXPECT_EQ(member(i - 1, "Link"), json::Value("Auto"));
    EXPECT_EQ(member(i - 1, "PoE"), json::Value("Off"));
  }
  EXPECT_EQ(member(12, "Name"), json::Value("p9"));
  EXPECT_EQ(member(13, "Name"), json::Value("p10"));
  for (uint32_t i = 1; i <= 14; ++i) {
    // Port 4 is the plain text placed above and has no members to look up.
    if (i != 4) {
      EXPECT_EQ(member(i - 1, "Number"), json::Value(i));
    }
  }
  const json::Array& v = *out.as_object()->find("Vlans")->as_array();
  // Positions count characters, not bytes: the two-byte character is the ninth port's and moves
  // whole to place 13. The four new places in the first VLAN are filled with U.
  EXPECT_EQ(*v[0].as_object()->find("PortSettings"), json::Value("ABCDEFGHUUUU\xc3\xa9J"));
  // Text shorter than the port count is filled up as well. Two T remain and twelve E follow, E
  // being the filler for VLANs after the first.
  EXPECT_EQ(*v[1].as_object()->find("PortSettings"), json::Value("TTEEEEEEEEEEEE"));
  EXPECT_EQ(v[2], json::Value(3));

  // Both names: only "VLANs" is converted.
  json::Value both = obj_of({{"VLANs", json::Array{obj_of({{"PortSettings", "T"}})}},
                             {"Vlans", json::Array{obj_of({{"PortSettings", "T"}})}}});
  const json::Value converted = convert_port_layout(both, {6, 0}, {6, 2}).document;
  EXPECT_EQ(
      converted,
      json::Value(json::Object({{"VLANs", json::Array{obj_of({{"PortSettings", "TUUUUUUU"}})}},
                                {"Vlans", json::Array{obj_of({{"PortSettings", "T"}})}}})));

  // Of 26 characters the first twelve, "0" to "B", and the last two, "O" and "P", are kept; "C" to
  // "N" belong to ports without a counterpart. The filler E does not appear because each target
  // port has a source.
  EXPECT_EQ(remap_port_text("0123456789ABCDEFGHIJKLMNOP", {24, 2}, k14, 'E'), "0123456789ABOP");
}

}  // namespace
}  // namespace quarvel::config_import
