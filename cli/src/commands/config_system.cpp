// Configuration mode: switch settings.

#include <algorithm>

#include "areas/switch.hpp"
#include "commands/area_staging.hpp"
#include "commands/commands.hpp"
#include "tables/column_rules.hpp"

namespace quarvel::cli {

namespace {

// Stages changes to the switch's general settings, all of them fields of one SwitchConfig row.
// Each handler checks its input or leaves that to a shared helper, then passes its field and this
// Area on to staging. The host name command is the exception in that it changes two fields at
// once.
constexpr Area<SwitchConfig> kSwitch{&switch_cfg::default_config, "\nError saving config\n"};

}  // namespace

// The name as typed; the network host name with underscores for blanks.
void config_hostname(CmdArg arg) {
  const auto* input = arg.get<arg::Text>();
  if (input == nullptr) return;
  // Size counts bytes, not characters: in UTF-8 a two-letter name with one accented letter can be
  // 3 bytes long.
  if (input->text.size() < column_rules::kMinHostNameBytes) {
    arg.out.write("\nPlease provide at least 3 characters for the switch hostname\n\n");
    return;
  }
  if (Refusal refused = refuse_control_chars(input->text)) {
    arg.out.write(*refused);
    return;
  }
  // Both names are set in one change so that they cannot drift apart. "Lab Switch 1" gives the
  // name "Lab Switch 1" and the host name "Lab_Switch_1".
  stage_area(arg.out, kSwitch, [&](SwitchConfig& c) -> Refusal {
    c.name = input->text;
    c.host_name = input->text;
    std::ranges::replace(c.host_name, ' ', '_');
    return std::nullopt;
  });
}

void config_loop_protection(CmdArg arg) {
  switch_on_unless_applied(arg, kSwitch, &SwitchConfig::loop_protection,
                           "\nLoop Protection already enabled\n");
}

void config_mac_aging_time(CmdArg arg) {
  stage_number(arg, kSwitch, &SwitchConfig::mac_aging_time, column_rules::kMacAgingTime.low,
               column_rules::kMacAgingTime.high, "\nMac Aging Time must be greater than 1\n");
}

void config_pause_frame(CmdArg arg) {
  switch_on_unless_applied(arg, kSwitch, &SwitchConfig::pause_frame,
                           "\nStorm Control Pause Frame is already enabled\n");
}

void config_revert_timer(CmdArg arg) {
  const auto* input = arg.get<arg::Number>();
  if (input == nullptr) return;
  // By the message the accepted values are 0 and a separate range from 60 to 300, which a single
  // low and high bound cannot express, so the handler asks kRevertTimer itself and does not use
  // stage_number.
  if (!column_rules::kRevertTimer.allows(input->number)) {
    arg.out.write("\nRevert Timer must be either 0 or between 60-300\n");
    return;
  }
  stage_area_field(arg.out, kSwitch, &SwitchConfig::revert_timer, input->number);
}

}  // namespace quarvel::cli
