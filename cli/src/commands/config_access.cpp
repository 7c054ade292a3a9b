// Configuration mode: credentials, SSH, web server, RADIUS, SNMP.

#include <fmt/format.h>

#include <algorithm>

#include "areas/credentials.hpp"
#include "areas/credentials_check.hpp"
#include "areas/radius.hpp"
#include "areas/snmp.hpp"
#include "areas/ssh.hpp"
#include "areas/ssh_keys.hpp"
#include "commands/area_staging.hpp"
#include "commands/commands.hpp"
#include "tables/column_rules.hpp"
#include "text/text.hpp"

namespace quarvel::cli {

namespace {

// The library's checks give the reason; shown as the areas' own texts are.
template <class E>
Refusal refused_by(const std::expected<void, E>& checked) {
  // An empty Refusal means the value may be staged, so a passed check maps to nullopt.
  if (checked) return std::nullopt;
  return refusal_line(checked.error().to_string());
}

// Used only when the web server has neither a staged nor an applied row. Fields not named here,
// such as allow_http, take the initial value that WebServerConfig gives them.
WebServerConfig web_server_default() {
  return WebServerConfig{.https_enable = true, .https_port = 443, .http_port = 80};
}

// No text is given for a failed insert of a login; the one of the other switches.
constexpr Area<CredentialsConfig> kCredentials{&credentials::default_config,
                                               "\nError updating config\n"};
// None of these areas names a check of the whole record, so the checks made in the command
// functions are the ones that guard a value before it is staged.
constexpr Area<WebServerConfig> kWebServer{&web_server_default, "Error staging changes\n"};
constexpr Area<RadiusConfig> kRadius{&radius::default_config, "Error staging changes\n"};
// The two SNMP areas work on the same record with the same default; they differ only in the text
// for a failed insert.
constexpr Area<SNMPConfig> kSnmpTexts{&snmp::default_config, "\nError updating conf\n"};
constexpr Area<SNMPConfig> kSnmpSwitches{&snmp::default_config, "\nError updating config\n"};
constexpr Area<SSHConfig> kSsh{&ssh::default_config, "\nError updating config\n"};

// Shared by adding and removing keys, for the transaction as well as for the single steps inside
// it.
constexpr std::string_view kKeyFailure = "\nError updating conf\n";

// A login value: long enough, then the library's check of the value.
template <class E>
void stage_login_value(CmdArg& arg, std::string CredentialsConfig::*field,
                       std::string_view too_short,
                       std::expected<void, E> (*check)(std::string_view)) {
  // The input stays const, so the value is copied into the record and the argument keeps its text.
  const auto* input = arg.get<arg::Text>();
  if (input == nullptr) return;
  if (!column_rules::long_enough(input->text)) {
    arg.out.write(too_short);
    return;
  }
  // Runs after the length test, so a value that is too short gets the command's own wording and
  // not the library's.
  if (Refusal refused = refused_by(check(input->text))) {
    arg.out.write(*refused);
    return;
  }
  stage_area_field(arg.out, kCredentials, field, input->text);
}

// The bounds come from kIpPort while the refusal text spells them out, so a change of the range
// has to be made in both places.
void stage_port_number(CmdArg& arg, const Area<WebServerConfig>& area,
                       int32_t WebServerConfig::*field) {
  stage_number(arg, area, field, column_rules::kIpPort.low, column_rules::kIpPort.high,
               "Please enter a value between <1-65535>\n");
}

// SNMP texts: trimmed, long enough, then the area's check.
void stage_snmp_text(CmdArg& arg, std::string SNMPConfig::*field,
                     std::expected<void, snmp::SnmpError> (*check)(std::string_view)) {
  const auto* input = arg.get<arg::Text>();
  if (input == nullptr) return;
  // Trimming comes first so that blanks cannot make up the length: "  ab  " becomes "ab", two
  // characters, and is refused. The trimmed text is also the one checked and stored.
  const std::string value(text::trim(input->text));
  if (!column_rules::long_enough(value)) {
    arg.out.write("\nEnter at least 3 characters\n");
    return;
  }
  if (Refusal refused = refused_by(check(value))) {
    arg.out.write(*refused);
    return;
  }
  stage_area_field(arg.out, kSnmpTexts, field, value);
}

// SNMP switches compare with the current record, staged rows included.
void set_snmp_flag(CmdArg& arg, bool SNMPConfig::*field, bool wanted, std::string_view already) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  // The comparison sits inside the change callback, so it sees the same record that would be
  // staged, read in the same transaction.
  stage_area(arg.out, kSnmpSwitches, [&](SNMPConfig& c) -> Refusal {
    // Handing the text back as a refusal leaves the record unchanged, so no needless row is
    // staged.
    if (c.*field == wanted) return std::string(already);
    c.*field = wanted;
    return std::nullopt;
  });
}

}  // namespace

void config_credentials_console_login(CmdArg arg) {
  switch_on_unless_applied(arg, kCredentials, &CredentialsConfig::console_login,
                           "\nconsole login already enabled\n");
}

void config_credentials_name(CmdArg arg) {
  stage_login_value(arg, &CredentialsConfig::name,
                    "\n Please enter a username with more than 3 characters\n",
                    &credentials::check_name);
}

// The digests stay as they are: the apply's credentials step makes them from the password.
void config_credentials_password(CmdArg arg) {
  stage_login_value(arg, &CredentialsConfig::password,
                    "\n Please enter a password with more than 3 characters\n",
                    &credentials::check_password);
}

void config_credentials_show(CmdArg arg) { show_area<CredentialsConfig>(arg); }

void config_https_server_allow_http(CmdArg arg) {
  switch_on_unless_applied(arg, kWebServer, &WebServerConfig::allow_http,
                           "\nhttp already allowed\n");
}

void config_https_server_http_port(CmdArg arg) {
  // Names only the field: both web server ports share the range, the refusal text and the default
  // record.
  stage_port_number(arg, kWebServer, &WebServerConfig::http_port);
}

void config_https_server_port(CmdArg arg) {
  stage_port_number(arg, kWebServer, &WebServerConfig::https_port);
}

void config_https_server_show(CmdArg arg) { show_area<WebServerConfig>(arg); }

void config_radius_enable(CmdArg arg) {
  // A local area is used because this command has its own text for a failed insert; the default
  // record is that of kRadius.
  switch_on_unless_applied(arg,
                           Area<RadiusConfig>{&radius::default_config, "\nError applying config\n"},
                           &RadiusConfig::enable, "\nRadius is already enabled\n");
}

// An IPv4 address of four octets, fit for the server line.
void config_radius_host(CmdArg arg) {
  const auto* input = arg.get<arg::Text>();
  if (input == nullptr) return;
  // This test stands in for a length check, and the address is stored exactly as typed.
  if (!radius::is_server_address(input->text)) {
    arg.out.write("\nPlease provide an IP address\n\n");
    return;
  }
  stage_area_field(arg.out, kRadius, &RadiusConfig::host, input->text);
}

void config_radius_port(CmdArg arg) {
  stage_number(arg, Area<RadiusConfig>{&radius::default_config, "\nError saving config\n"},
               &RadiusConfig::port, column_rules::kIpPort.low, column_rules::kIpPort.high,
               "\nPort must be between 1-65535\n");
}

void config_radius_secret(CmdArg arg) {
  const auto* input = arg.get<arg::Text>();
  if (input == nullptr) return;
  if (!column_rules::long_enough(input->text)) {
    arg.out.write("\n Please enter a secret with more than 3 characters\n");
    return;
  }
  // The length has already passed here; this check can still refuse the secret for its content,
  // with the library's reason shown.
  if (Refusal refused = refused_by(radius::check_secret(input->text))) {
    arg.out.write(*refused);
    return;
  }
  stage_area_field(arg.out, kRadius, &RadiusConfig::secret, input->text);
}

void config_radius_show(CmdArg arg) { show_area<RadiusConfig>(arg); }

void config_snmp_server_community(CmdArg arg) {
  stage_snmp_text(arg, &SNMPConfig::community, &snmp::check_community);
}

void config_snmp_server_contact(CmdArg arg) {
  stage_snmp_text(arg, &SNMPConfig::contact, &snmp::check_contact);
}

void config_snmp_server_enable(CmdArg arg) {
  // The wanted value and the "already" text must agree: this text belongs to true, and the disable
  // command passes false with its own.
  set_snmp_flag(arg, &SNMPConfig::enable, true, "\nSNMP already enabled\n");
}

void config_no_snmp_server_enable(CmdArg arg) {
  set_snmp_flag(arg, &SNMPConfig::enable, false, "\nSNMP already disabled\n");
}

void config_snmp_server_location(CmdArg arg) {
  stage_snmp_text(arg, &SNMPConfig::location, &snmp::check_location);
}

void config_snmp_server_show(CmdArg arg) { show_area<SNMPConfig>(arg); }

void config_snmp_server_version_1(CmdArg arg) {
  set_snmp_flag(arg, &SNMPConfig::version_1, true, "\nSNMP version 1 already enabled\n");
}

void config_snmp_server_version_2c(CmdArg arg) {
  set_snmp_flag(arg, &SNMPConfig::version_2c, true, "\nSNMP version 2c already enabled\n");
}

void config_ssh_server_allow_passwords(CmdArg arg) {
  switch_on_unless_applied(arg, kSsh, &SSHConfig::allow_passwords,
                           "\nSSH, passwords already allowed\n");
}

void config_ssh_server_allow_telnet(CmdArg arg) {
  switch_on_unless_applied(arg, kSsh, &SSHConfig::allow_telnet, "\nSSH, telnet already allowed\n");
}

void config_ssh_server_enable(CmdArg arg) {
  switch_on_unless_applied(arg, kSsh, &SSHConfig::enable, "\nSSH already enabled\n");
}

// The new key takes the number after every staged or applied one: at apply a staged row
// replaces the applied row of its number.
void config_ssh_server_keys_add(CmdArg arg) {
  const auto* input = arg.get<arg::Text>();
  if (input == nullptr) return;
  if (!column_rules::long_enough(input->text)) {
    arg.out.write("\nEnter at least 3 characters\n");
    return;
  }
  if (Refusal refused = refused_by(ssh_keys::check_key(input->text))) {
    arg.out.write(*refused);
    return;
  }
  // The numbers in use are read in the same transaction that inserts the key, so the new number is
  // worked out from the state the insert builds on.
  in_staging_transaction<SSHKeys>(arg.out, kKeyFailure, [&](StagingDb& db) {
    const auto used = MultiRowConfig<SSHKeys>::mark_nos(db);
    // Relies on mark_nos being in ascending order. With 1, 2 and 5 in use the new key gets 6, and
    // the gaps 3 and 4 are not filled; with none in use it gets 1.
    SSHKeys entry = ssh_keys::new_config(used.empty() ? 1 : used.back() + 1);
    entry.key = input->text;
    // Marks the row as a key to keep; config_ssh_server_keys_remove sets 1 in the same field to
    // make a deletion marker.
    entry.marked_delete = 0;
    return insert_staged(arg.out, db, std::move(entry), kKeyFailure);
  });
}

// Only pending keys can be removed; the removal is committed at once.
void config_ssh_server_keys_remove(CmdArg arg) {
  const auto* input = arg.get<arg::Number>();
  if (input == nullptr) return;
  in_staging_transaction<SSHKeys>(arg.out, kKeyFailure, [&](StagingDb& db) {
    // Applied keys are left out on purpose of this list, so the number of a key that is only
    // applied ends in the "not part of" answer below.
    const auto staged = MultiRowConfig<SSHKeys>::staged_mark_nos(db);
    if (staged.empty()) {
      arg.out.write("\nNo SSH keys configured\n");
      return false;
    }
    // Must come before the load, so that an unknown number gets its own answer and not the general
    // failure text.
    if (std::ranges::find(staged, input->number) == staged.end()) {
      arg.out.write("\nProvided key not part of ssh keys list\n");
      return false;
    }
    // The argument true asks for the staged row, the pending key itself; its copy becomes the
    // deletion marker and keeps the same number.
    auto marker = MultiRowConfig<SSHKeys>::load_staged_or_applied(db, true, input->number);
    if (!marker) {
      arg.out.write(kKeyFailure);
      return false;
    }
    // Only the flag changes, so the marker still carries the key's number, by which the commit
    // below finds it.
    marker->marked_delete = 1;
    // Without the marker the commit would apply the pending key instead of removing it.
    if (!insert_staged(arg.out, db, std::move(*marker), kKeyFailure)) return false;
    // The commit is given this one number, so other pending keys are not part of it. It must
    // follow the insert of the marker and shares its transaction.
    if (MultiRowConfig<SSHKeys>::commit_staged_mark(db, input->number)) return true;
    arg.out.write(kKeyFailure);
    return false;
  });
}

void config_ssh_server_port(CmdArg arg) {
  stage_number(arg, Area<SSHConfig>{&ssh::default_config, "\nError saving config\n"},
               &SSHConfig::port, column_rules::kIpPort.low, column_rules::kIpPort.high,
               "\nPort must be between 1-65535\n");
}

void config_ssh_server_show(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  auto db = storage::open_config_db(false);
  const auto changes = SingleRowConfig<SSHConfig>::diff_rows(db);
  // A list of one row or none counts as no change, so printing starts at two rows.
  if (changes.size() > 1) print_change_list(arg.out, changes);
  const auto pending = MultiRowConfig<SSHKeys>::staged_mark_nos(db);
  if (pending.empty()) {
    // Said only when the SSH record has no changes either; if its list was printed above, the
    // command ends without a further word.
    if (changes.size() <= 1) arg.out.write("\nNo pending changes\n");
    return;
  }
  arg.out.write("\nPending Keys\n\n--------------\n");
  for (int32_t number : pending) {
    // The pending entry is looked up by its number; if the lookup yields nothing, a default entry
    // with that number stands in, so the line is still printed.
    const auto entry = current_entry<SSHKeys>(db, number).value_or(ssh_keys::new_config(number));
    arg.out.write(fmt::format("id: {} key: {}\n", number, entry.key));
  }
}

}  // namespace quarvel::cli
