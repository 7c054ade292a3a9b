/*
 * Ties service names to boolean members of one settings record, then reads or switches them by
 * name. Defaults, lookups and changes go through the kServices table, so they agree on which
 * services exist. Readers see the applied row, while set_service stores a full copy with one flag
 * altered.
 */
#include "areas/service_flags.hpp"

#include <array>
#include <utility>

#include "tables/config_traits.hpp"

namespace quarvel::service_flags {

namespace {

using Flag = bool QuarvelProcsConfig::*;

// A new service needs an entry here. Without one, default_config does not switch it on,
// set_service refuses its name and service_on reports it as on.
constexpr std::array<std::pair<std::string_view, Flag>, 5> kServices{{
    {"stats", &QuarvelProcsConfig::stats_enable},
    {"fans", &QuarvelProcsConfig::fans_enable},
    {"poe", &QuarvelProcsConfig::poe_enable},
    {"power", &QuarvelProcsConfig::power_enable},
    {"watchdog", &QuarvelProcsConfig::watchdog_enable},
}};

std::optional<Flag> flag_of(std::string_view name) {
  for (const auto& [service, flag] : kServices) {
    if (service == name) return flag;
  }
  return std::nullopt;
}

}  // namespace

QuarvelProcsConfig default_config() {
  QuarvelProcsConfig c;
  for (const auto& [service, flag] : kServices) c.*flag = true;
  return c;
}

std::optional<bool> service_enabled(const QuarvelProcsConfig& config, std::string_view name) {
  const auto flag = flag_of(name);
  if (!flag) return std::nullopt;
  // The operator is ".*" followed by "*flag": the inner star unwraps the optional, then ".*"
  // selects the member.
  return config.**flag;
}

bool set_service_enabled(QuarvelProcsConfig& config, std::string_view name, bool value) {
  const auto flag = flag_of(name);
  if (!flag) return false;
  config.** flag = value;
  return true;
}

QuarvelProcsConfig load(storage::ConfigDb& db) {
  return SingleRowConfig<QuarvelProcsConfig>::load_staged_or_applied(db, false).value_or(
      default_config());
}

bool service_on(storage::ConfigDb& db, std::string_view name) {
  // This fallback serves an unknown name; load has already replaced a missing row with the
  // defaults.
  return service_enabled(load(db), name).value_or(true);
}

std::string ServiceFlagsError::to_string() const {
  switch (kind) {
    case Kind::UnknownService:
      return "Unknown service";
    case Kind::UpdateFailed:
      break;
  }
  return "Error updating config";
}

std::expected<ServiceChange, ServiceFlagsError> set_service(storage::ConfigDb& db,
                                                            std::string_view name, bool wanted) {
  using Table = SingleRowConfig<QuarvelProcsConfig>;
  if (!flag_of(name))
    return std::unexpected(ServiceFlagsError{ServiceFlagsError::Kind::UnknownService});
  const auto applied = Table::load_staged_or_applied(db, false);
  // The name is known by now, so the optional holds a value. With no row, wanted = true matches
  // the default and nothing is written.
  if (service_enabled(applied.value_or(default_config()), name) == wanted) {
    return ServiceChange::AlreadySet;
  }
  // A staged row only exists when an earlier commit failed; it is the newest state.
  auto row = Table::load_staged_or_applied(db, true);
  // The whole record is stored, so the copy must start from the newest row or the other four flags
  // would fall back to older values.
  if (!row) row = applied;
  QuarvelProcsConfig next = row.value_or(default_config());
  // The copy still carries the identity of the row it came from; without its id and applied mark
  // it goes in as a new staged row for commit_staged.
  next.id.reset();
  next.applied_status = 0;
  set_service_enabled(next, name, wanted);
  auto stored = sql::in_transaction(db, [&]() -> TableResult {
    if (auto inserted = sql::insert(db, next); !inserted) return std::unexpected(inserted.error());
    return Table::commit_staged(db);
  });
  if (!stored) return std::unexpected(ServiceFlagsError{ServiceFlagsError::Kind::UpdateFailed});
  return ServiceChange::Changed;
}

}  // namespace quarvel::service_flags
