// VLAN mode: the name and port letters of one VLAN's entry in "vlanconfigs".

#include <fmt/format.h>

#include "areas/area_support.hpp"
#include "areas/port.hpp"
#include "areas/vlan.hpp"
#include "commands/commands.hpp"
#include "commands/staging.hpp"
#include "engine/words.hpp"
#include "text/text.hpp"

namespace quarvel::cli {

namespace {

constexpr std::string_view kPortUsage =
    "\n To change port tag enter the port number followed by a space then the tag (i.e. \"5 U\") "
    "where [port_number <E,U,T,D,Q>]\n";

// An empty Refusal means the entry is accepted; otherwise it carries the text for the operator.
// stage_vlan() hands this function to the staging code as its check.
Refusal check_vlan(const VlanConfig& config) {
  if (auto checked = vlan::check_config(config); !checked) {
    return refusal_line(checked.error().to_string());
  }
  return std::nullopt;
}

// Stages VLAN `id` (current entry, else a new one) with one change.
template <class Change>
void stage_vlan(CmdArg& arg, uint32_t id, Change&& change) {
  const Staging<VlanConfig> how{"\nError updating config\n", &check_vlan, "VLAN"};
  in_staging_transaction<VlanConfig>(arg.out, how.insert_failure, [&](StagingDb& db) {
    const auto key = static_cast<int32_t>(id);
    auto current = current_entry<VlanConfig>(db, key);
    // A VLAN without an entry starts from new_config(), so naming it or tagging a port is enough
    // to create it.
    VlanConfig base = current ? std::move(*current) : vlan::new_config(key);
    return stage_change(arg.out, db, how, std::move(base), std::forward<Change>(change));
  });
}

}  // namespace

void vlan_name(CmdArg arg) {
  const auto* input = arg.get<arg::TextAndId>();
  if (input == nullptr) return;
  // Only empty text is refused here; other rules are left to check_vlan().
  if (input->text.empty()) {
    arg.out.write("\nEnter at least 1 character\n");
    return;
  }
  stage_vlan(arg, input->id, [&](VlanConfig& c) -> Refusal {
    c.description = input->text;
    return std::nullopt;
  });
}

// "<port> <letter>", for example "5 U".
void vlan_port(CmdArg arg) {
  const auto* input = arg.get<arg::TextAndId>();
  if (input == nullptr) return;
  bool usable = true;
  // Prints the usage and marks the input as unusable but does not return, so the tag check below
  // still runs with port 0 or tag "E" filled in.
  const auto usage = [&] {
    arg.out.write(kPortUsage);
    usable = false;
  };
  if (input->text.size() < 3) usage();
  const std::string upper = text::ascii_upper(input->text);
  // Letters are accepted in either case: "5 u" becomes "5 U" and splits into "5" and "U".
  const auto pieces = area_support::split(text::trim(upper), ' ');
  auto port = parse_number(pieces.front());
  if (!port) {
    usage();
    port = 0;
  }
  std::string_view tag = "E";
  if (pieces.size() >= 2) {
    tag = pieces[1];
  } else {
    usage();
  }

  {
    auto db = storage::open_config_db(false);
    // Anything below 1 becomes 0 before the cast; -1 would otherwise wrap to 4294967295.
    const uint32_t checked_port = *port < 1 ? 0 : static_cast<uint32_t>(*port);
    const auto checked =
        vlan::check_port_tag(db, checked_port, tag, static_cast<int32_t>(input->id));
    if (!checked) {
      arg.out.write(refusal_line(checked.error().to_string()));
      return;
    }
  }
  if (!usable) return;

  // Tags are stored from port 1 at index 0, so port 5 is letter 4. This relies on check_port_tag()
  // having refused ports below 1.
  const auto index = static_cast<std::size_t>(*port) - 1;
  const char letter = text::trim(tag).front();
  stage_vlan(arg, input->id, [&](VlanConfig& c) -> Refusal {
    // An entry written for fewer ports has no letter to replace.
    if (index >= c.port_tags.size()) {
      return refusal_line(fmt::format("VLAN {} has no tag for port {}", input->id, *port));
    }
    // Replaces one letter in place; the tags of the other ports stay as they were.
    c.port_tags[index] = letter;
    return std::nullopt;
  });
}

void vlan_show(CmdArg arg) {
  const auto* input = arg.get<arg::Id>();
  if (input == nullptr) return;
  auto db = storage::open_config_db(false);
  // Limited to this VLAN's entry.
  show_changes(arg.out,
               MultiRowConfig<VlanConfig>::diff_rows_for_mark(db, static_cast<int32_t>(input->id)));
}

}  // namespace quarvel::cli
