/*
 * Maps service names to bool members of QuarvelProcsConfig through one table of member pointers.
 * Defaults, reader and writer share that table, so a new service needs a row in kServices and a
 * larger array size.
 */
#include "configs/service_flags.hpp"

#include <array>
#include <utility>

namespace quarvel::service_flags {

namespace {

using Flag = bool QuarvelProcsConfig::*;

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
  // Parsed as config.*(*flag): the last star unwraps the optional, then `.*` applies the member
  // pointer.
  return config.**flag;
}

bool set_service_enabled(QuarvelProcsConfig& config, std::string_view name, bool value) {
  const auto flag = flag_of(name);
  if (!flag) return false;
  config.** flag = value;
  return true;
}

}  // namespace quarvel::service_flags
