// Access-control mode: the description and address of one entry of "accesscontrolconfigs".

#include "commands/commands.hpp"
#include "commands/staging.hpp"
#include "configs/access_control.hpp"

namespace quarvel::cli {

namespace {

// Stages entry `id` (current entry, else a new one) with `field` set to `value`.
void stage_entry(CmdArg& arg, uint32_t id, std::string AccessControlConfig::*field,
                 std::string value) {
  auto db = storage::open_config_db(false);
  const auto key = static_cast<int32_t>(id);
  AccessControlConfig base =
      current_entry<AccessControlConfig>(db, key).value_or(access_control::new_config(key));
  stage_change(arg.out, db,
               Staging<AccessControlConfig>{"Error staging changes\n", nullptr, "Access control"},
               std::move(base), [&](AccessControlConfig& c) -> Refusal {
                 c.*field = std::move(value);
                 return std::nullopt;
               });
}

}  // namespace

void accesscontrol_description(CmdArg arg) {
  auto* input = arg.get<arg::TextAndId>();
  if (input == nullptr) return;
  if (input->text.size() < 3) {
    arg.out.write("\nPlease provide at least 3 characters for the accesscontrol description\n\n");
    return;
  }
  if (auto checked = access_control::check_description(input->text); !checked) {
    arg.out.write(refusal_line(checked.error().to_string()));
    return;
  }
  stage_entry(arg, input->id, &AccessControlConfig::description, std::move(input->text));
}

// A whole IPv4 address or an address block, stored as typed.
void accesscontrol_ip(CmdArg arg) {
  auto* input = arg.get<arg::TextAndId>();
  if (input == nullptr) return;
  if (input->text.size() < 3 || !access_control::check_ip(input->text)) {
    arg.out.write("\nPlease provide an IP address\n\n");
    return;
  }
  stage_entry(arg, input->id, &AccessControlConfig::ip, std::move(input->text));
}

void accesscontrol_show(CmdArg arg) {
  const auto* input = arg.get<arg::Id>();
  if (input == nullptr) return;
  auto db = storage::open_config_db(false);
  show_changes(arg.out, MultiRowConfig<AccessControlConfig>::diff_rows_for_mark(
                            db, static_cast<int32_t>(input->id)));
}

}  // namespace quarvel::cli
