#pragma once

// A configured switch for command tests: a temporary root holding a set-up database
// (the default rows of a 14-port model, applied) and stubs for the programs that the
// apply's shell steps start. Handlers are called as the engine calls them.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "db/config_db.hpp"
#include "engine/cmd_tree.hpp"
#include "sql/executor.hpp"
#include "store/boot.hpp"
#include "tables/config_traits.hpp"
#include "tables/records.hpp"
#include "temp_root.hpp"

namespace quarvel::cli {

inline storage::ConfigDb configured_switch(const testing::TempRoot& root, std::string_view model) {
  root.write_file("/tmp/switch_model", model);
  for (const char* name : {"killall", "start-stop-daemon"}) root.add_stub(name);
  root.add_stub("openssl", "$6$salt$hash\n");
  root.write_file("/usr/sbin/snmpd", "#!/bin/sh\nexit 0\n", 0755);
  auto db = storage::setup_config_db();
  if (!db) throw std::runtime_error(db.error());
  return std::move(*db);
}

class CommandTest : public ::testing::Test {
 protected:
  explicit CommandTest(std::string_view model = "ZP8-14-600-AC")
      : db(configured_switch(root, model)) {}

  // Runs a handler with `value` and gives what it printed.
  std::string run(CommandFunction function, ArgValue value) {
    function(CmdArg{std::move(value), out});
    return out.take();
  }

  template <class R>
  std::vector<R> staged_rows() {
    return sql::fetch<R>(
               db, sql::select<R>().filter(sql::eq(sql::column<R>("applied_status"), int32_t{0})))
        .value();
  }

  template <ListRecord R>
  std::optional<R> staged(int32_t key) {
    return MultiRowConfig<R>::load_staged_or_applied(db, true, key);
  }
  template <ListRecord R>
  std::optional<R> applied(int32_t key) {
    return MultiRowConfig<R>::load_staged_or_applied(db, false, key);
  }

  template <class R>
  void stage(R record) {
    record.id.reset();
    record.applied_status = 0;
    ASSERT_TRUE(sql::insert(db, record));
  }

  testing::TempRoot root;
  storage::ConfigDb db;
  StringOutput out;
};

}  // namespace quarvel::cli
