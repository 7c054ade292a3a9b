#pragma once

// The list-entry modes (access control, watchdog, QoS rule): one entry, by the mode's
// entry number, staged or shown.

#include "commands/staging.hpp"
#include "engine/cmd_tree.hpp"

namespace quarvel::cli {

// Stages entry `id` (current entry, else `fresh` for it) with one change.
template <ListRecord R, class Change>
void stage_entry(Output& out, const Staging<R>& how, uint32_t id, R (*fresh)(int32_t),
                 Change&& change) {
  in_staging_transaction<R>(out, how.insert_failure, [&](StagingDb& db) {
    const auto key = static_cast<int32_t>(id);
    R base = current_entry<R>(db, key).value_or(fresh(key));
    return stage_change(out, db, how, std::move(base), std::forward<Change>(change));
  });
}

// "show" of the mode: the pending changes of the mode's entry.
template <ListRecord R>
void show_entry(CmdArg& arg) {
  const auto* input = arg.get<arg::Id>();
  if (input == nullptr) return;
  auto db = storage::open_config_db(false);
  show_changes(arg.out, MultiRowConfig<R>::diff_rows_for_mark(db, static_cast<int32_t>(input->id)));
}

}  // namespace quarvel::cli
