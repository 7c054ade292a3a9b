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

namespace quarvel::bidir_data {

struct StageError {
  enum class Kind {
    Invalid,   // the document holds a value that may not be staged (answer 422)
    Database,  // the database refused a read or an insert; nothing was staged
  };
  Kind kind = Kind::Database;
  std::string where;  // Invalid: the member path ("Ports[2].MTU"); Database: the table
  std::string message;

  StageError() = default;
  StageError(Kind k, std::string w, std::string m)
      : kind(k), where(std::move(w)), message(std::move(m)) {}
  // A failed statement outside any one table (the transaction itself).
  StageError(const sql::DbError& error)  // NOLINT(google-explicit-constructor)
      : kind(Kind::Database), message(error.to_string()) {}

  static StageError invalid(std::string path, std::string message) {
    return {Kind::Invalid, std::move(path), std::move(message)};
  }

  // "<where>: <message>", or the message alone when no place is known.
  std::string to_string() const;
  bool operator==(const StageError&) const = default;
};

using StageResult = std::expected<void, StageError>;

// Checks the document against the switch's ports and stages it. Returns the first
// refused member, or the database failure; in both cases nothing is staged.
StageResult stage_config_json(storage::ConfigDb& db, const ConfigDataJson& doc);

// Stages the document's account alone (name, password or hash, console login) by the
// same rule, in one transaction: no other table, no new configuration version.
StageResult stage_credentials_json(storage::ConfigDb& db, const ConfigDataJson& doc);

}  // namespace quarvel::bidir_data
