// The write transaction every staging command runs in: it waits for another writer
// within the busy time-out, holds Ctrl-C off until it has ended, and leaves nothing
// half-done when the command is ended by a throw.

#include <signal.h>

#include <atomic>

#include "commands/commands.hpp"
#include "commands/staging.hpp"
#include "commands_fixture.hpp"
#include "platform/platform.hpp"
#include "sql/statement.hpp"
#include "sql/transaction.hpp"

namespace quarvel::cli {
namespace {

// Atomic because the handler can interrupt the very thread that reads the count.
std::atomic<int> g_sigints{0};
void count_sigint(int) { ++g_sigints; }

class StagingTransactionTest : public CommandTest {
 protected:
  // A counting handler replaces the default action, which would end the test process when the held
  // signal arrives. The earlier action is kept for the destructor to put back.
  StagingTransactionTest() {
    struct sigaction action {};
    action.sa_handler = count_sigint;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previous_);
    // The counter is global and outlives each fixture, so it starts again from zero here.
    g_sigints = 0;
  }
  ~StagingTransactionTest() override { ::sigaction(SIGINT, &previous_, nullptr); }

  SwitchConfig newest_switch() { return *current_row<SwitchConfig>(db); }

  struct sigaction previous_ {};
};

TEST_F(StagingTransactionTest, CtrlCIsHeldUntilTheRowIsCommitted) {
  int seen_inside = -1;
  const bool staged =
      run_staging_transaction([](std::string_view) {},
                              [&](StagingDb& staging) {
                                ::raise(SIGINT);
                                // raise() returns only after an unblocked handler has run, so a
                                // count of 0 here shows that the signal is held. It is delivered
                                // once by the time the call has returned, which makes the count 1.
                                seen_inside = g_sigints.load();
                                SwitchConfig row = newest_switch();
                                row.mac_aging_time = 777;
                                return insert_staged(out, staging, row, "\nError saving config\n");
                              });
  EXPECT_TRUE(staged);
  EXPECT_EQ(seen_inside, 0);
  EXPECT_EQ(g_sigints.load(), 1);
  EXPECT_EQ(newest_switch().mac_aging_time, 777);
}

TEST_F(StagingTransactionTest, AThrowRollsBackAndFreesTheLock) {
  // The return type is spelled out because the body has no return statement and would otherwise be
  // deduced as void.
  EXPECT_THROW(run_staging_transaction([](std::string_view) {},
                                       [&](StagingDb& staging) -> bool {
                                         SwitchConfig row = newest_switch();
                                         row.mac_aging_time = 778;
                                         // The insert comes before the throw so that there is a
                                         // row to roll back.
                                         insert_staged(out, staging, row, "");
                                         throw TaskAbort("ended");
                                       }),
               TaskAbort);
  EXPECT_TRUE(staged_rows<SwitchConfig>().empty());
  // The next command writes at once.
  EXPECT_EQ(run(config_mac_aging_time, arg::Number{779}), "");
  // The value gets through only if the aborted transaction has let go of the write lock.
  EXPECT_EQ(newest_switch().mac_aging_time, 779);
}

TEST_F(StagingTransactionTest, AnotherWriterPastTheBusyTimeOutIsReportedAsAFailedInsert) {
  // Holds the write lock for the whole run of the command, so its wait can end only by the busy
  // time-out.
  auto tx = sql::Transaction::begin(db);
  ASSERT_TRUE(tx);
  const std::string said = run(config_mac_aging_time, arg::Number{780});
  EXPECT_EQ(said, "\nError saving config\n switchconfigs: database is locked\n");
  ASSERT_TRUE(tx->commit());
  // Checked after the other writer has committed: the refused command must not have left a row for
  // that commit to bring in.
  EXPECT_TRUE(staged_rows<SwitchConfig>().empty());
}

}  // namespace
}  // namespace quarvel::cli
