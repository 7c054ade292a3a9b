#pragma once

// The one-record areas of the configuration mode: each command takes the area's
// current record (staged, else applied, else the area's default), changes it and
// stages it.

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "commands/commands.hpp"
#include "commands/staging.hpp"
#include "db/config_db.hpp"
#include "text/values.hpp"

namespace quarvel::cli {

// How a one-record area stages: its default record, its text for a failed insert and
// its check of the whole record (optional).
template <class R>
struct Area {
  R (*fallback)();
  std::string_view insert_failure;
  Refusal (*check)(const R&) = nullptr;
};

template <class R, class Change>
bool stage_area(Output& out, const Area<R>& area, Change&& change) {
  return in_staging_transaction<R>(out, area.insert_failure, [&](StagingDb& db) {
    R base = current_row<R>(db).value_or(area.fallback());
    return stage_change(out, db, Staging<R>{area.insert_failure, area.check}, std::move(base),
                        std::forward<Change>(change));
  });
}

template <class R, class T>
bool stage_area_field(Output& out, const Area<R>& area, T R::*field, T value) {
  return stage_area(out, area, [&](R& r) -> Refusal {
    r.*field = std::move(value);
    return std::nullopt;
  });
}

// A switch-on command: "already" when the applied row has the field on (staged rows
// are not looked at), else the current record with the field on is staged.
template <class R>
void switch_on_unless_applied(CmdArg& arg, const Area<R>& area, bool R::*field,
                              std::string_view already) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  {
    auto db = storage::open_config_db(false);
    const auto applied = SingleRowConfig<R>::load_staged_or_applied(db, false);
    if (already_applied(arg.out, applied, field, true, already)) return;
  }
  stage_area_field(arg.out, area, field, true);
}

// An area's "show": its staged changes.
template <class R>
void show_area(CmdArg& arg) {
  if (arg.get<arg::NoArg>() == nullptr) return;
  auto db = storage::open_config_db(false);
  show_changes(arg.out, SingleRowConfig<R>::diff_rows(db));
}

// A number command with an inclusive range and its own refusal text.
template <class R>
void stage_number(CmdArg& arg, const Area<R>& area, int32_t R::*field, int32_t low, int32_t high,
                  std::string_view refusal) {
  const auto* number = arg.get<arg::Number>();
  if (number == nullptr) return;
  if (number->number < low || number->number > high) {
    arg.out.write(refusal);
    return;
  }
  stage_area_field(arg.out, area, field, number->number);
}

using helpers::parse_float;

// Text refused when it holds a control character: it is shown and sent on as it stands.
Refusal refuse_control_chars(std::string_view text);

}  // namespace quarvel::cli
