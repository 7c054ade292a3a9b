// Access-control mode: the description and address of one entry of "accesscontrolconfigs".

#include "areas/access_control.hpp"
#include "commands/commands.hpp"
#include "commands/entry_staging.hpp"
#include "tables/column_rules.hpp"

namespace quarvel::cli {

namespace {

// Stages entry `id` with `field` set to `value`.
void stage_text(CmdArg& arg, uint32_t id, std::string AccessControlConfig::*field,
                std::string value) {
  stage_entry(arg.out,
              Staging<AccessControlConfig>{"Error staging changes\n", nullptr, "Access control"},
              id, &access_control::new_config, [&](AccessControlConfig& c) -> Refusal {
                c.*field = std::move(value);
                return std::nullopt;
              });
}

}  // namespace

void accesscontrol_description(CmdArg arg) {
  auto* input = arg.get<arg::TextAndId>();
  if (input == nullptr) return;
  if (!column_rules::long_enough(input->text)) {
    arg.out.write("\nPlease provide at least 3 characters for the accesscontrol description\n\n");
    return;
  }
  if (auto checked = access_control::check_description(input->text); !checked) {
    arg.out.write(refusal_line(checked.error().to_string()));
    return;
  }
  stage_text(arg, input->id, &AccessControlConfig::description, std::move(input->text));
}

// A whole IPv4 address or an address block, stored as typed.
void accesscontrol_ip(CmdArg arg) {
  auto* input = arg.get<arg::TextAndId>();
  if (input == nullptr) return;
  if (!access_control::check_ip(input->text)) {
    arg.out.write("\nPlease provide an IP address\n\n");
    return;
  }
  stage_text(arg, input->id, &AccessControlConfig::ip, std::move(input->text));
}

void accesscontrol_show(CmdArg arg) { show_entry<AccessControlConfig>(arg); }

}  // namespace quarvel::cli
