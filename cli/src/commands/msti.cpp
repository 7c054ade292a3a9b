// MSTI-instance mode.

#include <fmt/format.h>

#include "areas/area_support.hpp"
#include "areas/stp.hpp"
#include "commands/commands.hpp"
#include "commands/spanning_tree.hpp"
#include "tables/column_rules.hpp"

namespace quarvel::cli {

namespace {

// The nullptr takes the place where port mode passes its record check, so whatever an instance
// must not contain has to be refused inside the change itself.
constexpr Staging<STPMstiConfig> kStaging{"\n Updating config failed\n", nullptr, "MSTI instance"};

// The empty list is handled apart so that it counts as no entries, whatever split makes of it.
// "5,5,7" counts as 3.
std::size_t entry_count(std::string_view list) {
  return list.empty() ? 0 : area_support::split(list, ',').size();
}

// Stages instance `id` (current entry, else a new one) with one change.
template <class Change>
void stage_instance(CmdArg& arg, uint32_t id, Change&& change) {
  // The current entry is read and the changed one staged inside the same transaction, so the
  // change is based on the row it replaces.
  in_staging_transaction<STPMstiConfig>(arg.out, kStaging.insert_failure, [&](StagingDb& db) {
    const auto key = static_cast<int32_t>(id);
    auto current = current_entry<STPMstiConfig>(db, key);
    STPMstiConfig base = current ? std::move(*current) : stp::new_msti_config(key);
    // The wrapper also hands the open database to the change, which lets checks such as
    // check_vlan_list read through the same transaction instead of opening a second connection.
    return stage_change(arg.out, db, kStaging, std::move(base),
                        [&](STPMstiConfig& c) { return change(db, c); });
  });
}

// "<port> <value>" replaces the port's entry of one of the instance's per-port lists.
template <class Parse>
void set_port_entry(CmdArg& arg, std::string STPMstiConfig::*list, std::string_view what,
                    Parse&& parse, std::string (*item)(int32_t)) {
  const auto* input = arg.get<arg::TextAndId>();
  if (input == nullptr) return;
  stage_instance(arg, input->id, [&](storage::ConfigDb& db, STPMstiConfig& c) -> Refusal {
    // Parsed inside the transaction because a parser may need the database, as the one for
    // priorities does. A refusal leaves the list untouched.
    const auto parsed = parse(db, input->text);
    if (!parsed) return refusal_line(parsed.error().to_string());
    const auto [port, value] = *parsed;
    // An instance written for fewer ports has no entry to replace.
    if (entry_count(c.*list) < static_cast<std::size_t>(port)) {
      return refusal_line(
          fmt::format("MSTI instance {} holds no {} for port {}", input->id, what, port));
    }
    c.*list = stp::replace_entry(c.*list, port, item(value));
    return std::nullopt;
  });
}

}  // namespace

void msti_name(CmdArg arg) {
  const auto* text = arg.get<arg::Text>();
  if (text == nullptr) return;
  if (text->text.empty()) {
    arg.out.write("\n Description should be larger than 1 character\n");
    return;
  }
  // The region name and revision are bridge-wide settings.
  stage_bridge_change(arg.out, "\n Error updating conf\n", [&](STPConfig& c) -> Refusal {
    // This changes STPConfig rather than the instance, so the same name applies whichever instance
    // the mode was entered for.
    c.cist_regionname = text->text;
    return std::nullopt;
  });
}

// The lambda only drops the database argument, which this parser does not need, to fit the
// signature set_port_entry calls.
void msti_port_path_cost(CmdArg arg) {
  set_port_entry(
      arg, &STPMstiConfig::path_costs, "path cost",
      [](storage::ConfigDb&, std::string_view text) { return stp::parse_port_path_cost(text); },
      stp::path_cost_item);
}

void msti_port_priority(CmdArg arg) {
  set_port_entry(
      arg, &STPMstiConfig::priorities, "priority",
      [](storage::ConfigDb& db, std::string_view text) {
        return stp::parse_port_priority(db, text);
      },
      [](int32_t priority) { return std::to_string(priority); });
}

void msti_revision(CmdArg arg) {
  const auto* number = arg.get<arg::Number>();
  if (number == nullptr) return;
  // Checked before anything is opened, so a number out of range starts no transaction.
  if (!column_rules::kMstpRevision.allows(number->number)) {
    arg.out.write("\n Revision must be a number between 0-65535\n");
    return;
  }
  stage_bridge_change(arg.out, "\n Error updating conf\n", [&](STPConfig& c) -> Refusal {
    c.cist_revision = number->number;
    return std::nullopt;
  });
}

void msti_show(CmdArg arg) {
  const auto* id = arg.get<arg::Id>();
  if (id == nullptr) return;
  auto db = storage::open_config_db(false);
  show_changes(arg.out,
               MultiRowConfig<STPMstiConfig>::diff_rows_for_mark(db, static_cast<int32_t>(id->id)));
}

void msti_vlan_list(CmdArg arg) {
  const auto* input = arg.get<arg::TextAndId>();
  if (input == nullptr) return;
  stage_instance(arg, input->id, [&](storage::ConfigDb& db, STPMstiConfig& c) -> Refusal {
    if (auto checked = stp::check_vlan_list(db, input->text); !checked) {
      return refusal_line(checked.error().to_string());
    }
    // Stored exactly as typed once the check has accepted it; blanks or order in the list are not
    // normalised here.
    c.vlan_list = input->text;
    return std::nullopt;
  });
}

}  // namespace quarvel::cli
