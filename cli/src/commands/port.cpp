// Port mode: every command stages a change of the port's entry in "portconfigs".

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <span>

#include "areas/area_support.hpp"
#include "areas/port.hpp"
#include "commands/commands.hpp"
#include "commands/spanning_tree.hpp"
#include "commands/staging.hpp"
#include "tables/column_rules.hpp"
#include "text/text.hpp"
#include "text/values.hpp"

namespace quarvel::cli {

namespace {

// The default for stage_value; commands with another wording pass their own text.
constexpr std::string_view kStagingFailed = "\nError staging changes\n";

// Handed to Staging as the record check, so it is given the whole port entry and not just the
// field a command changed. A full Refusal holds the text to print, an empty one means accepted.
Refusal check_port(const PortConfig& config) {
  if (auto checked = port::check_config(config); !checked) {
    return refusal_line(checked.error().to_string());
  }
  return std::nullopt;
}

// Stages port `port` (current entry, else a new one) with one change.
template <class Change>
void stage_port(CmdArg& arg, uint32_t port, std::string_view insert_failure, Change&& change) {
  // Reading the entry and staging the change share one transaction. Changes staged earlier for the
  // same port are thus the base for this one and are not lost when another field is set.
  in_staging_transaction<PortConfig>(arg.out, insert_failure, [&](StagingDb& db) {
    const auto key = static_cast<int32_t>(port);
    PortConfig base = current_entry<PortConfig>(db, key).value_or(port::new_config(key));
    // Built on each call because the failure text differs between commands; MSTI mode, with a
    // single text, keeps one constant instead.
    return stage_change(arg.out, db, Staging<PortConfig>{insert_failure, &check_port, "Port"},
                        std::move(base), std::forward<Change>(change));
  });
}

// T is deduced from both the field and the value, and the two must agree exactly. A string field
// therefore needs a std::string, not a literal, which is why port_flowcontrol wraps its words.
template <class T>
void stage_value(CmdArg& arg, uint32_t port, T PortConfig::*field, T value,
                 std::string_view insert_failure = kStagingFailed) {
  stage_port(arg, port, insert_failure, [&](PortConfig& c) -> Refusal {
    // The value is moved out, so this change is good for one application only.
    c.*field = std::move(value);
    return std::nullopt;
  });
}

// A number command with an inclusive range.
void stage_in_range(CmdArg& arg, const column_rules::IntRange& range, int32_t PortConfig::*field) {
  const auto* input = arg.get<arg::NumberAndId>();
  if (input == nullptr) return;
  // The message names the range; the column's "off" or default value passes too.
  if (!range.allows(input->number)) {
    arg.out.write(fmt::format("\n Enter a value between <{}-{}>\n", range.low, range.high));
    return;
  }
  stage_value(arg, input->id, field, input->number);
}

// A word command: the trimmed, upper-cased text must be one of `words`.
void stage_word(CmdArg& arg, std::span<const std::string_view> words, std::string_view message,
                std::string PortConfig::*field) {
  const auto* input = arg.get<arg::TextAndId>();
  if (input == nullptr) return;
  const std::string word = column_rules::word_of(input->text);
  // An exact match against the table; the word in the table's spelling is what gets stored, not
  // the typed text.
  if (std::ranges::find(words, word) == words.end()) {
    arg.out.write(message);
    return;
  }
  stage_value(arg, input->id, field, word);
}

// A switch of the port: staged only when the applied row does not already have it.
void stage_flag(CmdArg& arg, bool PortConfig::*field, bool wanted, std::string_view already) {
  const auto* input = arg.get<arg::Id>();
  if (input == nullptr) return;
  {
    // The block closes this database object before stage_value starts its own transaction. It
    // exists only for the "already" test.
    auto db = storage::open_config_db(false);
    // A port without an applied row has nothing set yet.
    const auto applied = MultiRowConfig<PortConfig>::load_staged_or_applied(
        db, false, static_cast<int32_t>(input->id));
    if (already_applied(arg.out, applied, field, wanted, already)) return;
  }
  stage_value(arg, input->id, field, wanted);
}

// A text command whose area parser gives the value to store, or the refusal.
template <class T, class E>
void stage_parsed(CmdArg& arg, T PortConfig::*field,
                  std::expected<T, E> (*parse)(std::string_view text)) {
  // The parser is taken as a plain function pointer, so a command only names the field and the
  // function, and both types follow from them. The parser's value type must be the field's own
  // type.
  const auto* input = arg.get<arg::TextAndId>();
  if (input == nullptr) return;
  // Runs before a database is opened, so parsers used here can judge the text alone; a rule that
  // needs other rows has to be checked elsewhere, as port_allowedvlans does.
  auto parsed = parse(input->text);
  if (!parsed) {
    arg.out.write(refusal_line(parsed.error().to_string()));
    return;
  }
  stage_value(arg, input->id, field, std::move(*parsed));
}

}  // namespace

// Does not go through stage_parsed because its check needs the VLAN ids from the database, and
// because the typed text itself is stored rather than a parsed value.
void port_allowedvlans(CmdArg arg) {
  const auto* input = arg.get<arg::TextAndId>();
  if (input == nullptr) return;
  using Error = port::AllowedVlansError;
  // The command has no empty list: it says how to write one.
  std::expected<void, Error> checked = std::unexpected(Error{Error::Kind::NotAList});
  if (!text::trim(input->text).empty()) {
    auto db = storage::open_config_db(false);
    checked = port::check_allowed_vlans(input->text, area_support::vlan_ids(db));
  }
  if (!checked) {
    const bool usage = checked.error().kind == Error::Kind::NotAList;
    // The usage text starts right after the line break; the other refusals are indented by one
    // blank.
    arg.out.write((usage ? "\n" : "\n ") + checked.error().to_string() + "\n");
    return;
  }
  // Kept exactly as typed.
  stage_value(arg, input->id, &PortConfig::allowed_vlans, input->text, "\nError saving config\n");
}

void port_bounce(CmdArg arg) {
  stage_in_range(arg, column_rules::kPortBounce, &PortConfig::bounce);
}

void port_dhcpsnooping(CmdArg arg) {
  stage_flag(arg, &PortConfig::dhcp_snooping, true, "\n DHCP Snooping is already enabled\n");
}

// "on" or "off": the port row's flow_control, applied as "flowcontrol on|off".
void port_flowcontrol(CmdArg arg) {
  const auto* input = arg.get<arg::TextAndId>();
  if (input == nullptr) return;
  // " On " becomes "ON" and is stored as "BOTH"; the typed word itself never reaches the row.
  const std::string word = text::ascii_upper(text::trim(input->text));
  if (word != "ON" && word != "OFF") {
    arg.out.write("\n Choose between <on,off>\n");
    return;
  }
  // The same stored words as the web interface: "NONE" is off.
  stage_value(arg, input->id, &PortConfig::flow_control,
              std::string(word == "ON" ? "BOTH" : "NONE"));
}

void port_isolation(CmdArg arg) {
  stage_flag(arg, &PortConfig::isolation, true, "\n Port isolation already enabled\n");
}

// The counterpart of port_isolation: the same field with the opposite wanted value, so each
// command is compared with the applied row in its own direction.
void port_no_isolation(CmdArg arg) {
  stage_flag(arg, &PortConfig::isolation, false, "\n Port isolation already disabled\n");
}

void port_lag_key(CmdArg arg) {
  stage_in_range(arg, column_rules::kPortLagKey, &PortConfig::lag_key);
}

void port_lag_priority(CmdArg arg) {
  stage_in_range(arg, column_rules::kPortLagPriority, &PortConfig::lag_priority);
}

void port_lag_role(CmdArg arg) { stage_parsed(arg, &PortConfig::lag_role, &port::parse_lag_role); }

void port_lag_timeout(CmdArg arg) {
  stage_parsed(arg, &PortConfig::lag_timeout, &port::parse_lag_timeout);
}

void port_mtu(CmdArg arg) { stage_in_range(arg, column_rules::kPortMtu, &PortConfig::mtu); }

void port_name(CmdArg arg) {
  const auto* input = arg.get<arg::TextAndId>();
  if (input == nullptr) return;
  // Only a text of zero length is refused, and the name is stored without trimming.
  if (input->text.empty()) {
    arg.out.write("\nEnter at least least 1 characters\n\n");
    return;
  }
  stage_value(arg, input->id, &PortConfig::name, input->text);
}

void port_poe(CmdArg arg) {
  const auto* input = arg.get<arg::TextAndId>();
  if (input == nullptr) return;
  const std::string mode = column_rules::poe_word(input->text);
  // The valid modes depend on the port, so there is no fixed word table as in stage_word. The
  // message lists this port's modes and repeats the converted word, not the text as typed.
  const auto modes = port::poe_modes(input->id);
  if (std::ranges::find(modes, mode) == modes.end()) {
    arg.out.write(fmt::format("\n Invalid POE option '{}' for port {}\n Valid options: <{}>\n",
                              mode, input->id, fmt::join(modes, ", ")));
    return;
  }
  stage_value(arg, input->id, &PortConfig::poe, mode);
}

void port_poe_smart(CmdArg arg) {
  stage_flag(arg, &PortConfig::poe_smart, true, "\n Smart POE already enabled\n");
}

// Shares its range with port_power_shutdown_voltage. Each command checks its own number only, so a
// rule between the two voltages would belong in the record check.
void port_power_restart_voltage(CmdArg arg) {
  stage_in_range(arg, column_rules::kPortVoltage, &PortConfig::restart_voltage);
}

void port_power_shutdown_voltage(CmdArg arg) {
  stage_in_range(arg, column_rules::kPortVoltage, &PortConfig::shutdown_voltage);
}

// Rates with an optional K, M or G suffix, stored in kbps.
void port_qos_rxlimit(CmdArg arg) {
  stage_parsed(arg, &PortConfig::rx_limit, &port::parse_rate_limit);
}

void port_qos_scheduler(CmdArg arg) {
  stage_word(arg, column_rules::kPortSchedulers, "\n Choose between <strict,wrr>\n",
             &PortConfig::qos_sched);
}

// Uses the same parser as port_qos_rxlimit, so both directions accept the same spellings and store
// the same unit.
void port_qos_txlimit(CmdArg arg) {
  stage_parsed(arg, &PortConfig::tx_limit, &port::parse_rate_limit);
}

void port_show(CmdArg arg) {
  const auto* input = arg.get<arg::Id>();
  if (input == nullptr) return;
  auto db = storage::open_config_db(false);
  show_changes(arg.out,
               MultiRowConfig<PortConfig>::diff_rows_for_mark(db, static_cast<int32_t>(input->id)));
}

void port_shutdown(CmdArg arg) {
  stage_flag(arg, &PortConfig::shutdown, true, "\n Port already shutdown\n");
}

// The message shows mixed case, but the comparison is made on the upper-cased word, so "auto" and
// "Auto" give the same stored value.
void port_speed(CmdArg arg) {
  stage_word(arg, column_rules::kPortSpeeds,
             "\n Choose between <Auto, 10G, 2.5G, 1G, 100M-Auto, 100M-F, 100M-H, 10M-Auto, 10M-F, "
             "10M-H>\n",
             &PortConfig::link);
}

void port_stats(CmdArg arg) {
  stage_flag(arg, &PortConfig::stats, true, "\n Port already included in stats\n");
}

void port_stp_path_cost(CmdArg arg) {
  stage_parsed(arg, &PortConfig::stp_path_cost, &port::parse_path_cost);
}

void port_stp_priority(CmdArg arg) {
  const auto* input = arg.get<arg::NumberAndId>();
  if (input == nullptr) return;
  // The Refusal is tested as an optional: when it holds a text, that text is printed and nothing
  // is staged. The check comes before stage_value, so a refused number opens no transaction.
  if (Refusal refused = check_stp_priority(column_rules::kPortStpPriority, input->number)) {
    arg.out.write(*refused);
    return;
  }
  stage_value(arg, input->id, &PortConfig::stp_priority, input->number,
              "\nError updating config\n");
}

}  // namespace quarvel::cli
