/*
 * Moves the session between command modes by writing to the current and previous mode that the
 * handler's argument refers to. Entering a mode saves the current one as previous; where an entry
 * number is needed it is checked first, and a refused number leaves both modes as they were.
 * exit_mode goes back one step and end_mode goes to the top, but pending configuration changes
 * send end_mode, and exit_mode when leaving Config, to the Apply mode instead.
 */
#include "engine/modes.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "engine/session.hpp"
#include "engine/words.hpp"
#include "store/apply.hpp"
#include "switch_access/board_info.hpp"
#include "tables/column_rules.hpp"
#include "tables/config_traits.hpp"
#include "tables/records.hpp"

namespace quarvel::cli {

namespace {

constexpr uint32_t kFallbackPortCount = 14;

void enter_fixed(CmdArg& arg, ModeCode code) {
  auto* context = arg.get<arg::ModeContext>();
  if (context == nullptr) return;
  // Saved before the next line overwrites it; in the other order both would hold the new mode.
  context->previous = context->current;
  context->current = CliMode::of(code);
}

// `number` when it lies within 1..last, else nothing and the message.
std::optional<uint32_t> number_in_range(Output& out, std::optional<int64_t> number, uint32_t last,
                                        std::string_view what) {
  // The comparison is made in 64 bits before the cast, so 4294967297 is refused instead of
  // wrapping to 1. A missing number gets the same message as one out of range.
  if (number && *number >= 1 && *number <= last) return static_cast<uint32_t>(*number);
  out.write(fmt::format("\n\n  {} must be a value between 1-{}\n\n", what, last));
  return std::nullopt;
}

// The entry number of a list-entry command within 1..last, or its message.
std::optional<uint32_t> entry_number(CmdArg& arg, uint32_t last, std::string_view what) {
  // The result of get() is used unchecked, so callers first make sure that the argument is a
  // WordAndModeContext.
  return number_in_range(arg.out, parse_unsigned(arg.get<arg::WordAndModeContext>()->word), last,
                         what);
}

void enter_list_mode(CmdArg& arg, ModeCode code, uint32_t id) {
  auto* context = arg.get<arg::WordAndModeContext>();
  context->previous = context->current;
  context->current = CliMode::of(code, id);
}

void enter_numbered(CmdArg arg, ModeCode code, uint32_t last, std::string_view what) {
  if (arg.get<arg::WordAndModeContext>() == nullptr) return;
  if (auto number = entry_number(arg, last, what)) enter_list_mode(arg, code, *number);
}

bool pending_changes() {
  auto db = storage::open_config_db(false);
  return storage::has_pending_changes(db);
}

}  // namespace

void enter_config_mode(CmdArg arg) { enter_fixed(arg, ModeCode::Config); }
void enter_engineering_mode(CmdArg arg) { enter_fixed(arg, ModeCode::Engineering); }
void return_to_top_mode(CmdArg arg) { enter_fixed(arg, ModeCode::Top); }

// A failed read of the port count does not refuse the command: it writes a warning and accepts 1
// to 14, so 15 is then turned down whatever the board has.
std::optional<uint32_t> board_port(Output& out, std::optional<int64_t> number) {
  // The ports of this board, the SFP ports included.
  uint32_t last = kFallbackPortCount;
  if (auto count = switch_access::port_count(true)) {
    last = count->second;
  } else {
    out.write(
        fmt::format("\n  Warning: the switch model cannot be read ({}); ports 1-{} "
                    "are accepted\n",
                    count.error().to_string(), kFallbackPortCount));
  }
  return number_in_range(out, number, last, "Port number");
}

void enter_port_mode(CmdArg arg) {
  const auto* context = arg.get<arg::WordAndModeContext>();
  if (context == nullptr) return;
  if (auto number = board_port(arg.out, parse_unsigned(context->word))) {
    enter_list_mode(arg, ModeCode::Port, *number);
  }
}

void enter_vlan_mode(CmdArg arg) {
  enter_numbered(std::move(arg), ModeCode::Vlan, static_cast<uint32_t>(column_rules::kVlanId.high),
                 "Vlan number");
}

void enter_qos_rule_mode(CmdArg arg) {
  if (arg.get<arg::WordAndModeContext>() == nullptr) return;
  const auto number = entry_number(arg, static_cast<uint32_t>(column_rules::kQosRuleNumber.high),
                                   "QoS rule number");
  if (!number) return;
  auto db = storage::open_config_db(false);
  // A number without a rule is not refused; the mode is entered after a notice. The range check
  // comes earlier, so a bad number never opens the database.
  const auto rules = MultiRowConfig<QosRuleConfig>::mark_nos(db);
  if (std::find(rules.begin(), rules.end(), static_cast<int32_t>(*number)) == rules.end()) {
    arg.out.write(
        "\n\n Since this is a new QOS rule, it must have it's type and value updated or it "
        "will not be applied\n\n");
  }
  enter_list_mode(arg, ModeCode::QosRule, *number);
}

void enter_msti_mode(CmdArg arg) {
  enter_numbered(std::move(arg), ModeCode::MstiInstance,
                 static_cast<uint32_t>(column_rules::kMstiInstance.high), "MSTI Instance id");
}

void enter_accesscontrol_mode(CmdArg arg) {
  enter_numbered(std::move(arg), ModeCode::AccessControl,
                 static_cast<uint32_t>(column_rules::kAccessControlNumber.high),
                 "Access Control id");
}

void enter_watchdog_mode(CmdArg arg) {
  enter_numbered(std::move(arg), ModeCode::Watchdog,
                 static_cast<uint32_t>(column_rules::kWatchdogNumber.high), "Watchdog id");
}

void exit_mode(CmdArg arg) {
  auto* context = arg.get<arg::ModeContext>();
  if (context == nullptr) return;
  switch (context->current.code) {
    case ModeCode::Top:
      // There is no mode above the top one, so leaving it ends the program by exception, and
      // unwinding runs destructors such as CommandScope's on the way.
      throw ProgramExit{1};
    case ModeCode::Config:
      // Only Config looks for pending changes; the other modes below the top go straight back to
      // the previous one.
      context->current = pending_changes() ? CliMode::of(ModeCode::Apply) : context->previous;
      break;
    default:
      context->current = context->previous;
      break;
  }
  // Just one step back is remembered. From a port mode entered from Config, the first exit gives
  // Config with Top as previous, and the second gives Apply or Top.
  context->previous = CliMode::top();
}

// At the top this does nothing, where exit_mode would end the program. From any other mode it
// skips the levels between, so leaving a port mode with pending changes leads directly to Apply.
void end_mode(CmdArg arg) {
  auto* context = arg.get<arg::ModeContext>();
  if (context == nullptr || context->current.code == ModeCode::Top) return;
  context->current = pending_changes() ? CliMode::of(ModeCode::Apply) : CliMode::top();
  context->previous = CliMode::top();
}

}  // namespace quarvel::cli
