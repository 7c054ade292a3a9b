#pragma once

// Command tests that need list entries already applied.

#include "commands_fixture.hpp"

namespace quarvel::cli {

class EntryCommandTest : public CommandTest {
 protected:
  template <class R>
  void store_applied(R record) {
    record.id.reset();
    record.applied_status = 1;
    ASSERT_TRUE(sql::insert(db, record));
  }
};

}  // namespace quarvel::cli
