// Configuration mode: spanning tree.

#include <fmt/format.h>

#include "areas/stp.hpp"
#include "commands/commands.hpp"
#include "commands/spanning_tree.hpp"
#include "tables/column_rules.hpp"

namespace quarvel::cli {

namespace {

// Stages changes to the switch's spanning-tree row. The commands for one setting check their input
// and pass a small change function to stage_bridge_change, which opens a staging transaction,
// takes the current row or the defaults, and stages the changed row with check_bridge as its
// check. Turning spanning tree on takes a separate path, because it begins from the defaults and
// not from the current row. stage_bridge_change and check_stp_priority lie outside the unnamed
// namespace, so other commands can use them with their own failure text and range.
constexpr std::string_view kInsertFailure = "\nError updating config\n";

// Handed to the staging step as the check of a whole row. It covers the version alone; the timers
// and the priority are tested by their commands before a transaction is opened.
Refusal check_bridge(const STPConfig& config) {
  if (auto version = stp::check_version(config.version); !version) {
    return refusal_line(version.error().to_string());
  }
  return std::nullopt;
}

// A number command with an inclusive range.
void stage_seconds(CmdArg& arg, const column_rules::IntRange& range, int32_t STPConfig::*field) {
  const auto* number = arg.get<arg::Number>();
  if (number == nullptr) return;
  if (!range.allows(number->number)) {
    arg.out.write(fmt::format("\nEnter a value between {}-{}\n", range.low, range.high));
    return;
  }
  // The change captures by reference, so it has to run before this function returns and must not
  // be kept for later.
  stage_bridge_change(arg.out, kInsertFailure, [&](STPConfig& c) -> Refusal {
    c.*field = number->number;
    return std::nullopt;
  });
}

}  // namespace

bool stage_bridge_change(Output& out, std::string_view insert_failure,
                         const std::function<Refusal(STPConfig&)>& change) {
  return in_staging_transaction<STPConfig>(out, insert_failure, [&](StagingDb& db) {
    // Starting from the current row keeps the settings a command does not touch: a new hello time
    // leaves the priority as it was. The read is inside the transaction, so it belongs to the same
    // unit of work as the write.
    STPConfig base = current_row<STPConfig>(db).value_or(stp::default_config());
    return stage_change(out, db, Staging<STPConfig>{insert_failure, &check_bridge}, std::move(base),
                        change);
  });
}

Refusal check_stp_priority(const column_rules::IntRange& range, int32_t priority) {
  if (range.allows(priority)) return std::nullopt;
  return refusal_line(
      stp::MstiPortValueError{stp::MstiPortValueError::Kind::InvalidPriority}.to_string());
}

void config_stp(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  // Switching spanning tree on starts again from the default settings.
  STPConfig config = stp::default_config();
  config.enable = true;
  // The row is moved out of config inside this body, so the body may run just once. The change
  // function is empty because the row is already complete.
  in_staging_transaction<STPConfig>(arg.out, kInsertFailure, [&](StagingDb& db) {
    return stage_change(arg.out, db, Staging<STPConfig>{kInsertFailure, &check_bridge},
                        std::move(config), [](STPConfig&) -> Refusal { return std::nullopt; });
  });
}

void config_stp_forward_delay(CmdArg arg) {
  stage_seconds(arg, column_rules::kStpForwardDelay, &STPConfig::forward_delay);
}

void config_stp_hello_time(CmdArg arg) {
  stage_seconds(arg, column_rules::kStpHelloTime, &STPConfig::hello_time);
}

void config_stp_max_age(CmdArg arg) {
  stage_seconds(arg, column_rules::kStpMaxAge, &STPConfig::max_age);
}

void config_stp_priority(CmdArg arg) {
  const auto* number = arg.get<arg::Number>();
  if (number == nullptr) return;
  if (Refusal refused = check_stp_priority(column_rules::kStpPriority, number->number)) {
    arg.out.write(*refused);
    return;
  }
  stage_bridge_change(arg.out, kInsertFailure, [&](STPConfig& c) -> Refusal {
    c.priority = number->number;
    return std::nullopt;
  });
}

void config_stp_show(CmdArg arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  auto db = storage::open_config_db(false);
  show_changes(arg.out, SingleRowConfig<STPConfig>::diff_rows(db));
}

void config_stp_version(CmdArg arg) {
  const auto* text = arg.get<arg::Text>();
  if (text == nullptr) return;
  // check_bridge tests the version again during staging; testing it here answers a bad word before
  // a transaction is opened.
  if (auto version = stp::check_version(text->text); !version) {
    arg.out.write(version.error().to_string() + "\n");
    return;
  }
  // Kept as typed; the apply sends it in lower case.
  stage_bridge_change(arg.out, kInsertFailure, [&](STPConfig& c) -> Refusal {
    c.version = text->text;
    return std::nullopt;
  });
}

}  // namespace quarvel::cli
