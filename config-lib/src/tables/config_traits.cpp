/*
 * Holds the table operations that need no record type, and instantiates the two table templates
 * for every record. In a comparison, value_text makes the texts, redact_value hides the secret
 * ones, and log_change_rows writes the resulting rows to the log. commit_staged_keys needs only a
 * table name, so one function serves the list tables.
 */
#include "tables/config_traits.hpp"

#include <cstdio>

#include "logging/switch_log.hpp"
#include "sql/transaction.hpp"
#include "text/text.hpp"

namespace quarvel::config_traits {

bool is_secret_field(std::string_view field) {
  // icli_hash is the switch application's encrypted form of the admin password.
  return field == "community" || field == "secret" || field == "key" || field == "icli_hash" ||
         field.find("password") != std::string_view::npos;
}

std::string redact_value(std::string_view field, std::string_view value) {
  // An empty secret stays empty, so a change row still shows that a secret was set or cleared.
  if (is_secret_field(field) && !value.empty()) {
    return "<redacted " + std::to_string(value.size()) + " chars>";
  }
  return std::string(value);
}

// "portconfigs" gives "port". The joined pieces are not searched again: "conconfigsfigs" gives
// "configs".
std::string strip_configs(std::string_view text) {
  static constexpr std::string_view kWord = "configs";
  std::string result;
  size_t pos = 0;
  for (size_t hit; (hit = text.find(kWord, pos)) != std::string_view::npos;
       pos = hit + kWord.size()) {
    result.append(text.substr(pos, hit - pos));
  }
  result.append(text.substr(pos));
  return result;
}

// A missing value and an empty text give the same result, so a change from one to the other is no
// difference.
std::string value_text(const std::optional<sql::SqlValue>& value) {
  return value ? value->display() : std::string();
}

// A table name cannot be a bound parameter, so it becomes part of the SQL text; MultiRowConfig
// passes its record's kTable. The order of the statements matters: with key 5 applied as id 10 and
// staged as ids 12 and 15, the first deletes 10 and 12. The second removes 15 if it is a delete
// marker, which the third would otherwise make applied. Keys with no staged row are left alone.
TableResult commit_staged_keys(sql::Connection& db, std::string_view table) {
  const std::string t(table);
  // Without an index on the key each IN list is built once, so every statement is one
  // pass over the table. After the first, a staged key has one row: its newest staged.
  const std::string statements[] = {
      "DELETE FROM " + t + " WHERE conf_mark_no IN (SELECT conf_mark_no FROM " + t +
          " WHERE applied_status = 0) AND id NOT IN (SELECT MAX(id) FROM " + t +
          " WHERE applied_status = 0 GROUP BY conf_mark_no)",
      "DELETE FROM " + t + " WHERE applied_status = 0 AND marked_delete = 1",
      "UPDATE " + t + " SET applied_status = 1 WHERE applied_status = 0",
  };
  return sql::in_transaction(db, [&]() -> TableResult {
    for (const auto& text : statements) {
      sql::log_query(text);
      if (auto done = db.run_statement(text, {}); !done) return std::unexpected(done.error());
    }
    return {};
  });
}

void log_change_rows(const ChangeRows& rows, bool sections) {
  // A one-record table with nothing to apply leaves no trace, not even its name.
  if (!sections && rows.size() <= 1) return;
  const std::string path = logging::log_file_path();
  std::string section;
  for (const auto& row : rows) {
    std::string tag;
    std::string message;
    // A one-cell row is a heading. With sections, "port 3" is kept and tags the rows after it
    // "APPLY PORT 3"; without, it is logged as a message of its own and each change row is tagged
    // with its column, such as "APPLY NAME".
    if (row.size() == 1) {
      if (sections) {
        section = text::ascii_upper(row[0]);
        continue;
      }
      tag = "APPLY";
      message = text::ascii_upper(row[0]);
    } else if (row.size() == 3) {
      tag = sections ? "APPLY " + section : "APPLY " + text::ascii_upper(row[0]);
      message = row[0] + ": " + row[1] + " => " + row[2];
    } else {
      continue;
    }
    // A failed write is printed and the loop goes on, so the remaining rows still get their try.
    if (auto written = logging::log_event(path, tag, message); !written) {
      std::printf("While logging changes for APPLY: %s, failure occurred: %s\n", message.c_str(),
                  written.error().to_string().c_str());
    }
  }
}

}  // namespace quarvel::config_traits

namespace quarvel {

// This list must match the extern template declarations in the header: a record declared there but
// not instantiated here can leave undefined symbols at link time.
template struct SingleRowConfig<SwitchConfig>;
template struct SingleRowConfig<CredentialsConfig>;
template struct SingleRowConfig<DiscoveryConfig>;
template struct SingleRowConfig<IPv4Config>;
template struct SingleRowConfig<IPv6Config>;
template struct SingleRowConfig<MirrorConfig>;
template struct SingleRowConfig<NtpConfig>;
template struct SingleRowConfig<RadiusConfig>;
template struct SingleRowConfig<SMTPConfig>;
template struct SingleRowConfig<SNMPConfig>;
template struct SingleRowConfig<SSHConfig>;
template struct SingleRowConfig<StormControlConfig>;
template struct SingleRowConfig<SyslogConfig>;
template struct SingleRowConfig<STPConfig>;
template struct SingleRowConfig<WebServerConfig>;
template struct SingleRowConfig<AutoBackupConfig>;
template struct SingleRowConfig<IgmpSnoopingConfig>;
template struct SingleRowConfig<LocationConfig>;
template struct SingleRowConfig<PowerConfig>;
template struct SingleRowConfig<SerialConfig>;
template struct SingleRowConfig<LagConfig>;
template struct SingleRowConfig<QuarvelProcsConfig>;
// These records satisfy ListRecord, the same test by which TableOps chooses between the two
// templates.
template struct MultiRowConfig<AccessControlConfig>;
template struct MultiRowConfig<PingWatchdogConfig>;
template struct MultiRowConfig<PortConfig>;
template struct MultiRowConfig<PortBounceConfig>;
template struct MultiRowConfig<QosRuleConfig>;
template struct MultiRowConfig<SSHKeys>;
template struct MultiRowConfig<VlanConfig>;
template struct MultiRowConfig<STPMstiConfig>;

}  // namespace quarvel
