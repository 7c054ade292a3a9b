/*
 * Turns a mode's code into what the rest of the CLI asks of it: whether its id counts, and the
 * prompt text. Both switches name the same six list-entry modes, so a further mode with an entry
 * number has to be added to each.
 */
#include "engine/cli_mode.hpp"

#include <fmt/format.h>

namespace quarvel::cli {

bool CliMode::carries_id() const {
  switch (code) {
    case ModeCode::Port:
    case ModeCode::Vlan:
    case ModeCode::QosRule:
    case ModeCode::MstiInstance:
    case ModeCode::AccessControl:
    case ModeCode::Watchdog:
      return true;
    default:
      return false;
  }
}

std::string CliMode::prompt_text() const {
  switch (code) {
    case ModeCode::Top:
      return "#";
    case ModeCode::Config:
      return "(config)#";
    case ModeCode::Port:
      return fmt::format("(port {})#", id);
    case ModeCode::Vlan:
      return fmt::format("(vlan {})#", id);
    case ModeCode::QosRule:
      return fmt::format("(qos-rule {})#", id);
    case ModeCode::MstiInstance:
      return fmt::format("(msti-instance {})#", id);
    case ModeCode::AccessControl:
      return fmt::format("(accesscontrol {})#", id);
    case ModeCode::Watchdog:
      return fmt::format("(watchdog {})#", id);
    case ModeCode::Engineering:
      return "(engineering)#";
    case ModeCode::Apply:
      return "(apply?)#";
  }
  // Reached only for a value that is no enumerator, such as 9 cast to ModeCode.
  return "#";
}

}  // namespace quarvel::cli
