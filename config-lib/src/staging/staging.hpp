#pragma once

// Staging a posted configuration document: every table whose rows differ from the
// document gets a staged row, and the switch record's configuration version goes up by
// one. The document is checked first; then everything is written in one transaction on
// the caller's connection, so a failure leaves nothing staged.

#include <expected>
#include <string>

#include "db/config_db.hpp"
#include "document/config_document.hpp"
#include "sql/db_error.hpp"
#include "tables/stage_gate.hpp"

namespace quarvel::bidir_data {

// The library's one staging error (configs/stage_gate.hpp): a refused member is named
// by its path ("Ports[2].MTU").
using StageError = ::quarvel::StageError;

using StageResult = std::expected<void, StageError>;

// Stages what a posted page changes, member by member: the base is the document served
// for the applied version, and only the members whose posted value differs from the
// base's (after the member's conversion) are staged, each over the newest row of its
// table or entry, so that changes staged elsewhere and not yet applied stay. A page
// whose Config_Version is not the applied version is Stale. The changed members are
// checked first; in every failure nothing is staged. The version row is always staged.
StageResult stage_config_json(storage::ConfigDb& db, const ConfigDataJson& doc);

// The same for a restored backup: every member is compared with the newest rows
// (staged, else applied), and the version is not compared.
StageResult stage_restored_config_json(storage::ConfigDb& db, const ConfigDataJson& doc);

// Stages the document's account alone (name, password or hash, console login) by the
// same rule, in one transaction: no other table, no new configuration version.
StageResult stage_credentials_json(storage::ConfigDb& db, const ConfigDataJson& doc);

}  // namespace quarvel::bidir_data
