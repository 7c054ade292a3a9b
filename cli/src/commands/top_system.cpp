// Top mode: system commands.

#include <fmt/format.h>

#include <cmath>

#include "commands/area_staging.hpp"
#include "commands/commands.hpp"
#include "utils/board_info.hpp"

namespace quarvel::cli {

void top_cmdline(CmdArg arg) { not_implemented(std::move(arg)); }

void top_firmware_swap(CmdArg arg) { not_implemented(std::move(arg)); }

void top_firmware_upgrade(CmdArg arg) { not_implemented(std::move(arg)); }

void top_ocp_reset(CmdArg arg) { not_implemented(std::move(arg)); }

void top_ping(CmdArg arg) { not_implemented(std::move(arg)); }

void top_reload_cold(CmdArg arg) { not_implemented(std::move(arg)); }

void top_reload_defaults(CmdArg arg) { not_implemented(std::move(arg)); }

void top_traceroute(CmdArg arg) { not_implemented(std::move(arg)); }

// The voltage read from a meter scales the DC input multiplier at once; nothing staged.
void top_calibrate(CmdArg arg) {
  const auto* input = arg.get<arg::Text>();
  if (input == nullptr) return;
  const auto volts = parse_float(input->text);
  if (!volts || !switch_access::is_valid_entered_voltage(*volts)) {
    arg.out.write("\nPlease enter the current input voltage as a positive number\n");
    return;
  }
  auto multiplier = switch_access::calibrate_input_voltage(*volts);
  if (!multiplier) {
    arg.out.write("\n" + multiplier.error().to_string() + "\n");
    return;
  }
  arg.out.write(fmt::format("\nCalibrated. DC input voltage multiplier = {:.3f}\n", *multiplier));
}

}  // namespace quarvel::cli
