#pragma once

// On/off switches of the monitoring daemon's worker threads (quarvelprocsconfigs).
// They take no part in apply, discard or the pending list: a change is committed at once.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tables/records.hpp"

namespace quarvel::storage {
class ConfigDb;
}

namespace quarvel::service_flags {

// All five services on: what a table without a row means.
QuarvelProcsConfig default_config();

// The flag of "stats", "fans", "poe", "power" or "watchdog" (exact letter case); none
// for any other name.
std::optional<bool> service_enabled(const QuarvelProcsConfig& config, std::string_view name);

// Sets the named flag and returns true; false, and the record untouched, for an
// unknown name.
bool set_service_enabled(QuarvelProcsConfig& config, std::string_view name, bool value);

// ---- On the database ------------------------------------------------------------------

// The applied switches; all on when the table holds none.
QuarvelProcsConfig load(storage::ConfigDb& db);

// Whether the daemon's thread of `name` is to work: its applied switch, and on when
// there is no row, the read fails or the name is no service name.
bool service_on(storage::ConfigDb& db, std::string_view name);

enum class ServiceChange { Changed, AlreadySet };

struct ServiceFlagsError {
  enum class Kind { UnknownService, UpdateFailed };
  Kind kind;

  std::string to_string() const;
  bool operator==(const ServiceFlagsError&) const = default;
};

// Switches one service on or off and commits the change at once, insert and commit in
// one transaction: the daemon sees it on its next pass and no staged row is left for
// the apply, the pending list or a discard. AlreadySet when the applied row (or, with
// none, the all-on default) already says `wanted`.
std::expected<ServiceChange, ServiceFlagsError> set_service(storage::ConfigDb& db,
                                                            std::string_view name, bool wanted);

}  // namespace quarvel::service_flags
