#pragma once

// Command tests of the one-record areas: the newest staged and applied rows.

#include <optional>

#include "commands/commands.hpp"
#include "commands_fixture.hpp"

namespace quarvel::cli {

class AreaTest : public CommandTest {
 protected:
  using CommandTest::CommandTest;

  template <class R>
  std::optional<R> newest_staged() {
    return SingleRowConfig<R>::load_staged_or_applied(db, true);
  }
  template <class R>
  std::optional<R> applied_row() {
    return SingleRowConfig<R>::load_staged_or_applied(db, false);
  }
  template <class R>
  size_t row_count() {
    return sql::fetch<R>(db, sql::select<R>()).value().size();
  }
  // Stages the applied row with one change, as another CLI or the web server would.
  template <class R, class T>
  void stage_applied_with(T R::*field, T value) {
    R row = *applied_row<R>();
    row.*field = std::move(value);
    stage(row);
  }
  // Makes the applied row have `value`, as a finished apply would.
  template <class R, class T>
  void apply_with(T R::*field, T value) {
    stage_applied_with(field, std::move(value));
    ASSERT_TRUE(SingleRowConfig<R>::commit_staged(db));
  }
};

}  // namespace quarvel::cli
