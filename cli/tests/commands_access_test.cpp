// Credentials, SSH server, web server, RADIUS and SNMP commands.

#include "areas/provisioning.hpp"
#include "areas/ssh_keys.hpp"
#include "commands_areas.hpp"

namespace quarvel::cli {
namespace {

using AccessTest = AreaTest;

// Table-driven check of two setters: a refused text must leave the staged rows untouched, while an
// accepted one adds exactly one row. Three characters is the shortest length accepted here
// ("bob"), and two is refused ("ab", "pw").
TEST_F(AccessTest, CredentialsNameAndPasswordPassTheAccountChecks) {
  struct Case {
    CommandFunction function;
    const char* typed;
    // Doubles as the expected output and the verdict: an empty string means the command printed
    // nothing and must have staged a row.
    const char* message;  // "" when staged
  };
  const char* short_name = "\n Please enter a username with more than 3 characters\n";
  const char* short_password = "\n Please enter a password with more than 3 characters\n";
  const Case cases[] = {
      {config_credentials_name, "ab", short_name},
      {config_credentials_name, "adm\x1b[2J", "\n User name must not contain control characters\n"},
      {config_credentials_name, "bob", ""},
      {config_credentials_password, "pw", short_password},
      {config_credentials_password, "pass\nword",
       "\n Password must not contain control characters\n"},
      {config_credentials_password, "s3cret", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // Counted afresh for each case because accepted cases leave their rows behind; the password
    // cases start with the row from "bob" already staged.
    const auto before = staged_rows<CredentialsConfig>().size();
    EXPECT_EQ(run(c.function, arg::Text{c.typed}), c.message);
    EXPECT_EQ(staged_rows<CredentialsConfig>().size(), before + (*c.message == '\0' ? 1 : 0));
  }
  const auto applied = *applied_row<CredentialsConfig>();
  // The newest row holds both accepted values, so the password command built on the row that
  // staged the name instead of starting again from the applied one.
  const auto row = *newest_staged<CredentialsConfig>();
  EXPECT_EQ(row.name, "bob");
  EXPECT_EQ(row.password, "s3cret");
  // The digests wait for the apply.
  EXPECT_EQ(row.hashed_password, applied.hashed_password);

  // The show output must reveal only the length of the password: "s3cret" has six characters,
  // hence "<redacted 6 chars>". The name is printed in clear as applied value => staged value.
  const std::string shown = run(config_credentials_show, arg::NoArg{});
  EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\npassword:  => <redacted 6 chars>\n"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\nname: admin => bob\n"), std::string::npos) << shown;
}

// These switches decide "already on" from the applied row and ignore what is staged. The SNMP
// switches tested at the end of the file follow a different rule.
TEST_F(AccessTest, SwitchOnCommandsLookAtTheAppliedRowOnly) {
  struct Case {
    CommandFunction function;
    const char* already;
  };
  // On in the default rows.
  const Case on[] = {
      {config_ssh_server_enable, "\nSSH already enabled\n"},
      {config_ssh_server_allow_passwords, "\nSSH, passwords already allowed\n"},
  };
  for (const auto& c : on) EXPECT_EQ(run(c.function, arg::NoArg{}), c.already);
  // Staged off, applied on: still "already".
  stage_applied_with(&SSHConfig::enable, false);
  EXPECT_EQ(run(config_ssh_server_enable, arg::NoArg{}), "\nSSH already enabled\n");
  // The refused enable staged nothing, so the newest row still has the switch off.
  EXPECT_FALSE(newest_staged<SSHConfig>()->enable);

  // Off in the default rows: staged each time, even when a staged row has it on.
  const Case off[] = {
      {config_ssh_server_allow_telnet, "\nSSH, telnet already allowed\n"},
      {config_credentials_console_login, "\nconsole login already enabled\n"},
      {config_https_server_allow_http, "\nhttp already allowed\n"},
      {config_radius_enable, "\nRadius is already enabled\n"},
  };
  for (const auto& c : off) {
    // For these cases the "already" text only labels a failure; the expected output is empty
    // because the applied value is off.
    SCOPED_TRACE(c.already);
    EXPECT_EQ(run(c.function, arg::NoArg{}), "");
    EXPECT_EQ(run(c.function, arg::NoArg{}), "");
  }
  // One row from staging enable=false plus two from the repeated telnet command; the two enable
  // calls and the password call added none.
  EXPECT_EQ(staged_rows<SSHConfig>().size(), 3u);
  EXPECT_TRUE(newest_staged<SSHConfig>()->allow_telnet);
  EXPECT_TRUE(newest_staged<CredentialsConfig>()->console_login);
  EXPECT_TRUE(newest_staged<WebServerConfig>()->allow_http);
  EXPECT_TRUE(newest_staged<RadiusConfig>()->enable);

  // The reverse situation for RADIUS: applied on with a newer staged row that is off still answers
  // "already enabled".
  apply_with(&RadiusConfig::enable, true);
  stage_applied_with(&RadiusConfig::enable, false);
  EXPECT_EQ(run(config_radius_enable, arg::NoArg{}), "\nRadius is already enabled\n");
}

TEST_F(AccessTest, PortNumbersStayWithinTheirRange) {
  struct Case {
    CommandFunction function;
    const char* refused;
  };
  const Case cases[] = {
      {config_ssh_server_port, "\nPort must be between 1-65535\n"},
      {config_radius_port, "\nPort must be between 1-65535\n"},
      {config_https_server_port, "Please enter a value between <1-65535>\n"},
      {config_https_server_http_port, "Please enter a value between <1-65535>\n"},
  };
  // Tries the values just outside the range, 0 and 65536, and then the highest valid port, 65535.
  // The two web server commands word their refusal differently from the SSH and RADIUS ones.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused);
    EXPECT_EQ(run(c.function, arg::Number{0}), c.refused);
    EXPECT_EQ(run(c.function, arg::Number{65536}), c.refused);
    EXPECT_EQ(run(c.function, arg::Number{65535}), "");
  }
  // A second HTTP port makes the two web ports differ, so a mix-up between the fields would show
  // below.
  EXPECT_EQ(run(config_https_server_http_port, arg::Number{8080}), "");
  EXPECT_EQ(newest_staged<SSHConfig>()->port, 65535);
  EXPECT_EQ(newest_staged<RadiusConfig>()->port, 65535);
  const auto web = *newest_staged<WebServerConfig>();
  EXPECT_EQ(web.https_port, 65535);
  EXPECT_EQ(web.http_port, 8080);
  // HTTPS 65535, HTTP 65535 and HTTP 8080 each staged a row. The show output compares the applied
  // row with the newest one, so the intermediate HTTP value does not appear.
  EXPECT_EQ(staged_rows<WebServerConfig>().size(), 3u);
  EXPECT_EQ(run(config_https_server_show, arg::NoArg{}),
            "\nWEBSERVERCONFIGS\n\n--------------\n\nhttps_port: 443 => 65535\n"
            "\nhttp_port: 80 => 8080\n");
}

// New keys must get numbers that collide with neither applied nor staged ones, while removal works
// on staged keys only.
TEST_F(AccessTest, KeysAreNumberedAfterEveryStagedOrAppliedKey) {
  EXPECT_EQ(run(config_ssh_server_keys_add, arg::Text{"ab"}), "\nEnter at least 3 characters\n");
  EXPECT_EQ(run(config_ssh_server_keys_add, arg::Text{"ssh-ed25519 AAAA\nroot"}),
            "\n SSH key must not contain control characters\n");
  EXPECT_EQ(run(config_ssh_server_keys_remove, arg::Number{1}), "\nNo SSH keys configured\n");

  // An applied key 1 is kept: the new keys take 2 and 3.
  auto applied_key = ssh_keys::new_config(1);
  applied_key.key = "ssh-rsa APPLIED";
  stage(applied_key);
  // Asserted rather than expected, because the numbering checks below depend on key 1 being
  // applied.
  ASSERT_TRUE(MultiRowConfig<SSHKeys>::commit_staged(db));
  // The commit emptied the staged list, so removal reports no keys even though key 1 is applied.
  EXPECT_EQ(run(config_ssh_server_keys_remove, arg::Number{1}), "\nNo SSH keys configured\n");
  EXPECT_EQ(run(config_ssh_server_keys_add, arg::Text{"ssh-ed25519 AAAA first"}), "");
  EXPECT_EQ(run(config_ssh_server_keys_add, arg::Text{"ssh-ed25519 BBBB second"}), "");
  EXPECT_EQ(MultiRowConfig<SSHKeys>::staged_mark_nos(db), (std::vector<int32_t>{2, 3}));
  // Only keys are staged at this point, so the output has no SSHCONFIGS section.
  EXPECT_EQ(run(config_ssh_server_show, arg::NoArg{}),
            "\nPending Keys\n\n--------------\nid: 2 key: ssh-ed25519 AAAA first\n"
            "id: 3 key: ssh-ed25519 BBBB second\n");

  // With staged keys present, an unknown number gets a different message from the empty-list one.
  // Key 1 counts as unknown because it is applied, not staged.
  EXPECT_EQ(run(config_ssh_server_keys_remove, arg::Number{1}),
            "\nProvided key not part of ssh keys list\n");
  EXPECT_EQ(run(config_ssh_server_keys_remove, arg::Number{2}), "");
  EXPECT_EQ(MultiRowConfig<SSHKeys>::staged_mark_nos(db), (std::vector<int32_t>{3}));
  // Removing a staged key drops its row without applying it, and the applied key 1 stays as it
  // was.
  EXPECT_FALSE(staged<SSHKeys>(2));
  EXPECT_FALSE(applied<SSHKeys>(2));
  EXPECT_EQ(applied<SSHKeys>(1)->key, "ssh-rsa APPLIED");

  run(config_ssh_server_port, arg::Number{2222});
  // With both kinds of change pending, the port difference comes first and the remaining key after
  // it. Key 3 keeps its number after key 2 is removed.
  EXPECT_EQ(run(config_ssh_server_show, arg::NoArg{}),
            "\nSSHCONFIGS\n\n--------------\n\nport: 22 => 2222\n"
            "\nPending Keys\n\n--------------\nid: 3 key: ssh-ed25519 BBBB second\n");
}

TEST_F(AccessTest, ShowWithoutChangesSaysSo) {
  for (CommandFunction show :
       {config_ssh_server_show, config_credentials_show, config_https_server_show,
        config_radius_show, config_snmp_server_show}) {
    EXPECT_EQ(run(show, arg::NoArg{}), "\nNo pending changes\n");
  }
}

TEST_F(AccessTest, RadiusHostIsAFourOctetAddress) {
  const char* refused = "\nPlease provide an IP address\n\n";
  // In order: too short, an octet above 255, only two octets, text after a valid address, and a
  // host name.
  for (const char* host : {"ab", "10.0.0.300", "10.1", "10.1.1.5 x", "radius.example.com"}) {
    EXPECT_EQ(run(config_radius_host, arg::Text{host}), refused) << host;
  }
  EXPECT_FALSE(newest_staged<RadiusConfig>());
  EXPECT_EQ(run(config_radius_host, arg::Text{"10.1.1.5"}), "");
  EXPECT_EQ(newest_staged<RadiusConfig>()->host, "10.1.1.5");
}

TEST_F(AccessTest, RadiusSecretIsShownRedacted) {
  EXPECT_EQ(run(config_radius_secret, arg::Text{"ab"}),
            "\n Please enter a secret with more than 3 characters\n");
  EXPECT_EQ(run(config_radius_secret, arg::Text{"a\rb"}),
            "\n RADIUS secret must not hold a line break or other control character\n");
  EXPECT_EQ(run(config_radius_secret, arg::Text{"abc"}), "");
  EXPECT_EQ(run(config_radius_secret, arg::Text{"top secret"}), "");
  EXPECT_EQ(newest_staged<RadiusConfig>()->secret, "top secret");
  // The length counts the space, so "top secret" gives 10. The earlier "abc" does not appear, as
  // only the newest staged row is compared with the applied one.
  EXPECT_EQ(run(config_radius_show, arg::NoArg{}),
            "\nRADIUSCONFIGS\n\n--------------\n\nsecret:  => <redacted 10 chars>\n");
}

TEST_F(AccessTest, SnmpTextsAreTrimmedAndChecked) {
  // Starting point: nothing is staged, and the applied community comes from the provisioning
  // values.
  EXPECT_EQ(newest_staged<SNMPConfig>(), std::nullopt);
  EXPECT_EQ(applied_row<SNMPConfig>()->community, provisioning::current().snmp_community);
  EXPECT_EQ(run(config_snmp_server_community, arg::Text{"ab"}), "\nEnter at least 3 characters\n");
  EXPECT_EQ(run(config_snmp_server_contact, arg::Text{"ops\n@x"}),
            "\n Contact must not contain control characters\n");
  EXPECT_FALSE(newest_staged<SNMPConfig>());
  // The surrounding spaces are stripped before staging, so the row checked below holds "private".
  EXPECT_EQ(run(config_snmp_server_community, arg::Text{" private "}), "");
  EXPECT_EQ(run(config_snmp_server_contact, arg::Text{"noc@example.com"}), "");
  EXPECT_EQ(run(config_snmp_server_location, arg::Text{"Rack 4"}), "");
  const auto row = *newest_staged<SNMPConfig>();
  EXPECT_EQ(row.community, "private");
  EXPECT_EQ(row.contact, "noc@example.com");
  EXPECT_EQ(row.location, "Rack 4");
  const std::string shown = run(config_snmp_server_show, arg::NoArg{});
  // The community must not appear in the show output, whereas the location is printed in clear.
  EXPECT_EQ(shown.find("private"), std::string::npos) << shown;
  EXPECT_NE(shown.find("\nlocation:  => Rack 4\n"), std::string::npos) << shown;
}

// Here "already" is judged by the newest staged row when there is one, and by the applied row
// otherwise. The first call finds SNMP off in the applied row.
TEST_F(AccessTest, SnmpSwitchesCompareWithTheCurrentRecord) {
  EXPECT_EQ(run(config_no_snmp_server_enable, arg::NoArg{}), "\nSNMP already disabled\n");
  EXPECT_EQ(run(config_snmp_server_enable, arg::NoArg{}), "");
  // Staged on, applied off: the staged row counts here.
  EXPECT_EQ(run(config_snmp_server_enable, arg::NoArg{}), "\nSNMP already enabled\n");
  EXPECT_EQ(run(config_snmp_server_version_1, arg::NoArg{}), "");
  EXPECT_EQ(run(config_snmp_server_version_1, arg::NoArg{}), "\nSNMP version 1 already enabled\n");
  EXPECT_EQ(run(config_snmp_server_version_2c, arg::NoArg{}), "");
  EXPECT_EQ(run(config_snmp_server_version_2c, arg::NoArg{}),
            "\nSNMP version 2c already enabled\n");
  // Accepted because the staged row has SNMP on, although the applied row still has it off.
  EXPECT_EQ(run(config_no_snmp_server_enable, arg::NoArg{}), "");
  const auto row = *newest_staged<SNMPConfig>();
  EXPECT_FALSE(row.enable);
  // Switching SNMP off keeps both version flags, which were carried from row to row.
  EXPECT_TRUE(row.version_1 && row.version_2c);
  // Enable, version 1, version 2c and disable staged one row each; the four "already" answers
  // staged none.
  EXPECT_EQ(staged_rows<SNMPConfig>().size(), 4u);
}

}  // namespace
}  // namespace quarvel::cli
