/*
 * Drives set-up, boot apply, staged apply and re-apply of the configuration database against a
 * simulated switch application, with a temporary root for each scenario. Tests of staged changes
 * copy an applied row, insert it without its id and with status 0, run the apply, then compare
 * applied rows, staged rows, received lines and flag files. Failures and races are forced by
 * swapping functions in a copy of the handler list, or by a switch that halts, stalls or refuses.
 * The root, PATH and the gate pointer are process-wide, so tests sharing a process must run one
 * after another.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "access_peer.hpp"
#include "areas/port.hpp"
#include "areas/table_list.hpp"
#include "boot_fixture.hpp"
#include "db/config_db.hpp"
#include "fake_switch/fake_switch.hpp"
#include "platform/platform.hpp"
#include "simulator_process.hpp"
#include "sql/executor.hpp"
#include "sql/transaction.hpp"
#include "store/apply.hpp"
#include "store/boot.hpp"
#include "tables/config_traits.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

using fake_switch::FakeSwitch;

// What one board must produce: the number of port rows, the first line of a cold boot batch, and
// the lines that follow the batch's last "end". An empty tail means that "end" is the very last
// line.
struct ModelCase {
  const char* name;
  int kind;
  int ports;
  const char* poe_line;
  std::vector<std::string> tail;
};

// The LED range leaves out the SFP ports, which are the last two where a board has them: 14 ports
// give 1-12 and 8 ports give 1-6. The six-port board has none, so its range covers all its ports.
const ModelCase kModels[] = {
    {"ZP6-14-600-AC", 0, 14, "set poe leds off 1-12", {}},
    {"ZP8-14-600-AC",
     1,
     14,
     "set poe leds off 1-12",
     {"set soc phy 1 txeq 11 14 175", "set soc phy 5 txeq 11 13 175",
      "set soc phy 9 txeq 11 13 175"}},
    {"ZP8-14-600-DC",
     2,
     14,
     "set poe leds off 1-12",
     {"set soc phy 1 txeq 11 14 175", "set soc phy 5 txeq 11 13 175",
      "set soc phy 9 txeq 11 13 175", "dcdc firmware upgrade"}},
    {"ZP8-14-400-IDC",
     3,
     14,
     "set poe leds off 1-12",
     {"set soc phy 1 txeq 11 14 175", "set soc phy 5 txeq 11 13 175",
      "set soc phy 9 txeq 11 13 175"}},
    {"ZP8-8-200-DC",
     4,
     8,
     "set poe leds off 1-6",
     {"set soc phy 1 txeq 11 13 175", "set soc phy 4 txeq 11 13 175"}},
    {"ZP8-6-MINI",
     5,
     6,
     "set poe leds off 1-6",
     {"set soc phy 1 txeq 11 13 175", "set soc phy 4 txeq 11 13 175"}},
};

using testing::set_up;

// Works on its own copy and drops empty lines, so that front(), back() and the counts taken from
// the result refer to real commands.
std::vector<std::string> without_blanks(std::vector<std::string> lines) {
  std::erase(lines, "");
  return lines;
}

// Set-up has to leave committed rows only: nothing pending, and one applied row in each one-record
// table. A row written twice would show in the unfiltered counts.
TEST(SetupConfigDb, WritesAndCommitsEveryDefaultRowOnce) {
  for (const auto& model : kModels) {
    SCOPED_TRACE(model.name);
    testing::TempRoot root;
    auto db = set_up(root, model.name);
    EXPECT_FALSE(storage::has_pending_changes(db));
    auto ports = MultiRowConfig<PortConfig>::list_applied(db).value();
    ASSERT_EQ(ports.size(), static_cast<size_t>(model.ports));
    // The SFP ports are the last two rows, so with 14 ports the indexes are 12 and 13. Kind 5 has
    // no SFP port and is left out.
    if (model.kind != 5) {
      EXPECT_EQ(ports[model.ports - 2].sfp_no, 1);
      EXPECT_EQ(ports[model.ports - 1].sfp_no, 2);
    }
    EXPECT_EQ(MultiRowConfig<STPMstiConfig>::applied_mark_nos(db),
              (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(MultiRowConfig<VlanConfig>::applied_mark_nos(db), std::vector<int32_t>{1});
    // port_count is expected to be 14 on every board, even those with 8 or 6 port rows. Code that
    // needs the real number of ports must count the rows.
    EXPECT_EQ(SingleRowConfig<SwitchConfig>::load_staged_or_applied(db, false)->port_count, 14);
    // The lambda is instantiated for each record type, and list tables are skipped because they
    // may hold any number of rows. A failed ASSERT leaves only the lambda, so the remaining types
    // are still checked.
    for_each_record_type([&]<class R>() {
      if constexpr (!ListRecord<R>) {
        auto rows = sql::fetch<R>(db, sql::select<R>()).value();
        ASSERT_EQ(rows.size(), 1u) << R::kTable;
        EXPECT_EQ(rows[0].applied_status, 1) << R::kTable;
      }
    });

    // A second start finds the applied switch row and writes nothing.
    const auto before = sql::fetch<PortConfig>(db, sql::select<PortConfig>()).value();
    // The database of the first start is still open here, so the second set-up works on the same
    // file through a further connection.
    auto again = storage::setup_config_db();
    ASSERT_TRUE(again);
    EXPECT_EQ(sql::fetch<PortConfig>(*again, sql::select<PortConfig>()).value(), before);
  }
}

TEST(SetupConfigDb, StopsBeforeWritingWhenTheModelIsUnknown) {
  testing::TempRoot root;
  // No /tmp/switch_model is written here, and the board data holds nothing but zero bytes, so the
  // port count cannot be found and set-up has to give up.
  root.write_file("/dev/mmcblk0p8", std::string(512, '\0'));
  auto db = storage::setup_config_db();
  ASSERT_FALSE(db);
  EXPECT_TRUE(db.error().starts_with("Failed to get portcount when setting up config.db "))
      << db.error();
  // A fresh connection looks at what the failed set-up left behind. The table must exist, or
  // value() would throw, but it may not hold even a staged switch row.
  auto check = storage::open_config_db(false);
  EXPECT_TRUE(sql::fetch<SwitchConfig>(check, sql::select<SwitchConfig>()).value().empty());
}

// Covers three kinds of table in one restart: changed ones that keep their values, emptied ones
// that get defaults again, and the MSTI table, which is allowed to stay empty.
TEST(SetupConfigDb, AnExistingConfigurationOnlyGetsTheDefaultsOfItsEmptyTables) {
  testing::TempRoot root;
  auto db = set_up(root, "ZP8-14-600-AC");
  using Syslog = SingleRowConfig<SyslogConfig>;
  using Ports = MultiRowConfig<PortConfig>;
  auto syslog = *Syslog::load_staged_or_applied(db, false);
  syslog.buffer_size = 256;
  // Without an id the insert makes a new row instead of reusing that of the applied one, and
  // status 0 marks it as staged. The commit below then turns it into the applied row.
  syslog.id.reset();
  syslog.applied_status = 0;
  ASSERT_TRUE(sql::insert(db, syslog));
  ASSERT_TRUE(Syslog::commit_staged(db));
  auto port = *Ports::load_staged_or_applied(db, false, 3);
  port.mtu = 9000;
  port.id.reset();
  port.applied_status = 0;
  ASSERT_TRUE(sql::insert(db, port));
  ASSERT_TRUE(Ports::commit_staged(db));
  // The struct still has no id and status 0, so inserting it again stages a second change on top
  // of the committed 256.
  syslog.buffer_size = 512;  // still pending
  ASSERT_TRUE(sql::insert(db, syslog));
  // Tables that lost their rows; the administrator may delete every MSTI instance.
  for (const char* table : {"switchconfigs", "lagconfigs", "stpmsticonfigs"}) {
    // Emptying switchconfigs also removes the row by which a normal second start recognises a
    // finished set-up, so this start has to look at the tables one by one.
    ASSERT_TRUE(db.run_statement("DELETE FROM " + std::string(table), {}));
  }
  root.remove("/tmp/switch_model");  // the ports are there: the board is not read

  auto again = storage::setup_config_db();
  ASSERT_TRUE(again) << again.error();
  // With false the applied row is read, with true the staged one, and the latter is empty when
  // nothing is staged. The restart must neither commit the pending 512 nor drop it.
  EXPECT_EQ(Syslog::load_staged_or_applied(*again, false)->buffer_size, 256);
  EXPECT_EQ(Syslog::load_staged_or_applied(*again, true).value_or(SyslogConfig{}).buffer_size, 512);
  EXPECT_EQ(Ports::load_staged_or_applied(*again, false, 3)->mtu, 9000);
  EXPECT_TRUE(MultiRowConfig<STPMstiConfig>::applied_mark_nos(*again).empty());
  // The fetch has no filter, so a size of 1 shows both that the default was written back and that
  // no staged copy of it was left over.
  auto switch_rows = sql::fetch<SwitchConfig>(*again, sql::select<SwitchConfig>()).value();
  ASSERT_EQ(switch_rows.size(), 1u);
  EXPECT_EQ(switch_rows[0].applied_status, 1);
  EXPECT_EQ(switch_rows[0].mac_aging_time, 300);
  auto lag_rows = sql::fetch<LagConfig>(*again, sql::select<LagConfig>()).value();
  ASSERT_EQ(lag_rows.size(), 1u);
  EXPECT_EQ(lag_rows[0].applied_status, 1);
}

TEST(ApplyAtBoot, SendsTheAppliedConfigurationOncePerBoot) {
  for (const auto& model : kModels) {
    SCOPED_TRACE(model.name);
    testing::TempRoot root;
    auto db = set_up(root, model.name);
    FakeSwitch sw({.model_kind = model.kind});
    storage::apply_at_boot(db);
    EXPECT_TRUE(root.exists("/tmp/boot-applied"));
    auto lines = without_blanks(sw.lines());
    // Guards the indexing below: there must be room for the tail, the "end" before it and at least
    // one line in front. With an empty tail that means two lines or more.
    ASSERT_GT(lines.size(), model.tail.size() + 1);
    EXPECT_EQ(lines.front(), model.poe_line);
    // Takes as many lines from the end as the model expects: with a tail of 4 lines the copy
    // starts at end() - 4, and the "end" checked next is at end()[-5].
    std::vector<std::string> tail(lines.end() - static_cast<long>(model.tail.size()), lines.end());
    EXPECT_EQ(tail, model.tail);
    EXPECT_EQ(lines.end()[-static_cast<long>(model.tail.size()) - 1], "end");

    // The flag makes it a once-per-boot step.
    const auto count = sw.lines().size();
    storage::apply_at_boot(db);
    EXPECT_EQ(sw.lines().size(), count);
  }
}

// Under a test root the service programs of the steps run only as stand-ins inside it: a
// real killall would end every web server on the machine, other roots' ones included.
TEST(ShellSteps, ServiceProgramsRunOnlyAsStandInsInsideTheRoot) {
  testing::TempRoot root;
  // The second field says whether the script is secret and must be hidden in messages. The last
  // script names killall only inside a quoted string, so a plain text search for the program name
  // would refuse it wrongly.
  const std::vector<ShellStep> steps = {
      {"killall quarvel-webui 2>/dev/null || true", false},
      {"touch " + root.path("/tmp/touched") + "; killall telnetd 2>/dev/null || true", false},
      {"start-stop-daemon -K -q -o -x " + root.path("/usr/sbin/snmpd"), false},
      {"printf '%s' 'killall dropbear' > " + root.path("/tmp/value"), false},  // not a command
  };
  // Programs of those names found first in PATH, outside the root (as the real ones are).
  const std::string outside = root.dir() + ".outside";
  // The directory lies beside the root, not in it. Its programs leave /tmp/ran inside the root
  // when they run, which is how the test notices that a refused program was started after all.
  std::filesystem::create_directory(outside);
  for (const char* name : {"killall", "start-stop-daemon"}) {
    std::ofstream(outside + "/" + name) << "#!/bin/sh\ntouch " << root.path("/tmp/ran") << "\n";
    std::filesystem::permissions(outside + "/" + name, std::filesystem::perms::owner_all);
  }
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", (outside + ":" + path).c_str(), 1);
  // The refusal message names the resolved path, so the expected text needs it too in case the
  // temporary directory is reached through a link.
  const std::string found = std::filesystem::canonical(outside).string();

  auto failures = storage::run_shell_steps(steps);
  // Only the first three of the four steps are refused. The size is asserted first because the
  // loop below indexes failures with the same numbers as steps.
  ASSERT_EQ(failures.size(), 3u);
  for (auto [index, program] :
       {std::pair{0, "killall"}, {1, "killall"}, {2, "start-stop-daemon"}}) {
    EXPECT_EQ(failures[static_cast<std::size_t>(index)],
              "Refused system command: " + steps[static_cast<std::size_t>(index)].script +
                  ". Error: " + program + " resolves to " + found + "/" + program +
                  ", outside the root " + root.dir());
  }
  EXPECT_FALSE(root.exists("/tmp/ran"));
  EXPECT_FALSE(root.exists("/tmp/touched"));  // nothing of a refused step runs
  // The fourth step ran even though the ones before it were refused, so one refusal does not stop
  // the rest.
  EXPECT_EQ(root.read_file("/tmp/value"), "killall dropbear");

  // Stand-ins inside the root (links to the shared stub program) run.
  ::setenv("PATH", (root.stub_dir() + ":" + outside + ":" + path).c_str(), 1);
  // The stub directory comes first in PATH, so once these two links exist the names resolve inside
  // the root and the same steps are accepted.
  root.add_stub("killall");
  root.add_stub("start-stop-daemon");
  EXPECT_EQ(storage::run_shell_steps(steps), std::vector<std::string>{});
  const auto kills = root.stub_calls("killall");
  // Two of the steps call killall. The redirection and the "|| true" are handled by the shell, so
  // each recorded call has the process name as its only argument.
  ASSERT_EQ(kills.size(), 2u);
  EXPECT_EQ(kills[0].args, std::vector<std::string>{"quarvel-webui"});
  EXPECT_EQ(kills[1].args, std::vector<std::string>{"telnetd"});
  EXPECT_EQ(root.stub_calls("start-stop-daemon").size(), 1u);
  EXPECT_FALSE(root.exists("/tmp/ran"));
  std::filesystem::remove_all(outside);
}

TEST(ApplyAtBoot, WarmBootSkipsTheLedLineAndAMissingSwitchStillSetsTheFlag) {
  testing::TempRoot root;
  auto db = set_up(root, "ZP8-14-600-AC");
  root.write_file("/switch/warmboot", "");
  ::testing::internal::CaptureStdout();
  // The zero wait makes the apply give up at once instead of waiting for a switch application to
  // come up.
  storage::apply_at_boot(db, std::chrono::seconds(0));  // no switch application listening
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\n Failure during apply: "), std::string::npos) << out;
  // The flag is set after a failed attempt too, because others wait for it and would otherwise
  // never go on.
  EXPECT_TRUE(root.exists("/tmp/boot-applied"));
  EXPECT_FALSE(root.stub_calls("killall").empty());  // the shell steps still ran

  // With the flag gone the next call counts as a new boot. The warm boot file is still there, so
  // this batch must not begin with the LED line.
  root.remove("/tmp/boot-applied");
  FakeSwitch sw;
  storage::apply_at_boot(db);
  // rfind with position 0 can match only at the start of the string, so a result other than 0
  // means that the first line does not begin with this text.
  EXPECT_NE(without_blanks(sw.lines()).front().rfind("set poe leds", 0), 0u);
}

using Halt = testing::SimulatorProcess::Halt;

// The switch application stopped or killed while a batch arrives: a slow reader, halted
// once the first line is in.
class HaltedSwitchTest : public ::testing::TestWithParam<Halt> {
 protected:
  // The order of the members matters: the root must exist before set_up fills it, and it is
  // destroyed last, after the database connection has closed.
  testing::TempRoot root;
  storage::ConfigDb db = set_up(root, "ZP8-14-600-AC");
  // Cuts the write limit to one second so that a reader which no longer takes data is given up
  // quickly.
  testing::ShortIcliLimits limits{{.write = std::chrono::seconds(1)}};
};

// A stopped process keeps its socket open and just no longer reads, while a killed one has it
// closed by the kernel. The apply must report both as not confirmed, though it notices them in
// different ways.
INSTANTIATE_TEST_SUITE_P(StoppedAndKilled, HaltedSwitchTest,
                         ::testing::Values(Halt::Stop, Halt::Kill));

TEST_P(HaltedSwitchTest, ABootBatchNotConfirmedIsSentAgainByTheNextStart) {
  using namespace std::chrono_literals;
  std::string out;
  {
    // The scope ends this simulator before the next one is started on the same root, so the two
    // never compete for the socket.
    testing::SimulatorProcess sim(root, testing::SimulatorProcess::slow_reader());
    ::testing::internal::CaptureStdout();
    sim.halt_during(GetParam(), [&] { storage::apply_at_boot(db, 0s); });
    out = ::testing::internal::GetCapturedStdout();
  }
  EXPECT_NE(out.find("\n Failure during apply: not confirmed by the switch application: "),
            std::string::npos)
      << out;
  // The web server and the daemon stop waiting; the next start tries again.
  EXPECT_TRUE(root.exists("/tmp/boot-applied"));
  // Both flags are set after a failure: the first releases whoever waits for the boot apply, the
  // second tells the next start that the work still has to be done.
  EXPECT_TRUE(root.exists("/tmp/boot-apply-failed"));
  const auto log = root.switch_log_entries();
  EXPECT_TRUE(std::ranges::any_of(log, [](const std::string& entry) {
    return entry.starts_with("BOOT Boot apply failed: not confirmed by the switch application: ");
  })) << ::testing::PrintToString(log);

  testing::SimulatorProcess again(root);
  // Although /tmp/boot-applied exists, the batch goes out because /tmp/boot-apply-failed exists as
  // well. Success removes the second flag, so the third call below sends nothing.
  storage::apply_at_boot(db, 0s);
  const auto lines = without_blanks(again.lines());
  ASSERT_FALSE(lines.empty());
  // The new simulator has seen only this attempt, so its first and last lines show that the batch
  // was sent whole again and not resumed where the first one broke off.
  EXPECT_EQ(lines.front(), "set poe leds off 1-12");
  EXPECT_EQ(lines.back(), "set soc phy 9 txeq 11 13 175");
  EXPECT_FALSE(root.exists("/tmp/boot-apply-failed"));
  storage::apply_at_boot(db, 0s);
  // The count is unchanged after the third call, so the once-per-boot rule holds again.
  EXPECT_EQ(without_blanks(again.lines()).size(), lines.size());
}

// The switch may have run part of the batch, but without its confirmation no row may become
// applied. Keeping the change staged is what lets the next apply send it again.
TEST_P(HaltedSwitchTest, AnApplyNotConfirmedCommitsNothingAndIsSentAgain) {
  auto port = *MultiRowConfig<PortConfig>::load_staged_or_applied(false, 3);
  port.id.reset();
  port.mtu = 9000;
  port.applied_status = 0;
  ASSERT_TRUE(sql::insert(db, port));
  {
    testing::SimulatorProcess sim(root, testing::SimulatorProcess::slow_reader());
    // halt_during runs the apply, halts the simulator while the batch is arriving, and hands back
    // what the apply returned.
    const auto report = sim.halt_during(GetParam(), [&] {
      return storage::apply_staged_changes(db, storage::ShellStepsAt::BeforeCommit);
    });
    ASSERT_TRUE(report.icli_error);
    EXPECT_EQ(report.icli_error->kind, IcliAccessError::Kind::NotConfirmed)
        << report.icli_error->to_string();
    EXPECT_FALSE(report.committed);
  }
  // 1528 is the MTU that set-up gave the port. The applied row keeps it while the 9000 remains
  // visible as the staged one.
  EXPECT_EQ(MultiRowConfig<PortConfig>::load_staged_or_applied(false, 3)->mtu, 1528);
  EXPECT_EQ(MultiRowConfig<PortConfig>::load_staged_or_applied(true, 3)->mtu, 9000);
  // The flag for a running apply must go on the failure path too, or the system would look busy
  // for good.
  EXPECT_FALSE(root.exists("/tmp/applying-updates"));

  // The rows stay staged, and the next apply sends them again.
  testing::SimulatorProcess again(root);
  const auto report = storage::apply_staged_changes(db, storage::ShellStepsAt::BeforeCommit);
  EXPECT_TRUE(report.ok()) << (report.icli_error ? report.icli_error->to_string() : "");
  EXPECT_EQ(MultiRowConfig<PortConfig>::load_staged_or_applied(false, 3)->mtu, 9000);
  const auto received = again.lines();
  EXPECT_NE(std::ranges::find(received, "mtu 9000"), received.end());
}

// Reads the whole batch, then writes a byte every 2 s and never closes (until the other
// side has gone, or a minute has passed).
bool read_all_then_chatter(int fd) {
  char buf[4096];
  // recv returns 0 once the other side has finished sending, which marks the end of the batch. An
  // error ends the loop as well.
  while (::recv(fd, buf, sizeof buf, 0) > 0) {
  }
  // One minute is well beyond the 30 s confirm limit, so it is the apply that gives up first, yet
  // a broken limit cannot hang the test for ever.
  const auto cap = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // MSG_NOSIGNAL turns a write to a closed connection into an error return that ends the loop.
  // Without it SIGPIPE would kill the whole test program.
  while (std::chrono::steady_clock::now() < cap && ::send(fd, "x", 1, MSG_NOSIGNAL) == 1) {
    std::this_thread::sleep_for(std::chrono::seconds(2));
  }
  // Returns true with fd still open, whereas read_slowly_then_close closes fd itself and returns
  // false. A new peer function has to keep to the same convention.
  return true;
}

// Reads 20 bytes a second and says nothing; closes at the end of the batch.
bool read_slowly_then_close(int fd) {
  // The small buffer sets the pace: at most 20 bytes per read and a second's sleep after each, so
  // 500 bytes take at least 25 reads and 25 seconds.
  char buf[20];
  while (::recv(fd, buf, sizeof buf, 0) > 0) std::this_thread::sleep_for(std::chrono::seconds(1));
  ::close(fd);
  // False goes with the close above: fd must not be used or closed again after this.
  return false;
}

// Switch applications that misbehave while an apply waits for them to confirm its batch.
class UnconfirmingSwitchTest : public ::testing::Test {
 protected:
  // Stages a new MTU on port after port until the apply's batch holds at least `bytes`;
  // its size.
  std::size_t stage_batch_of(std::size_t bytes) {
    // Each round changes one more port and measures the batch again, so the size passes the wanted
    // minimum by as little as one port's share allows. Staged rows of earlier rounds stay and
    // count too.
    for (int number = 1; number <= 14; ++number) {
      auto port = *MultiRowConfig<PortConfig>::load_staged_or_applied(false, number);
      port.id.reset();
      port.mtu = 9000;
      port.applied_status = 0;
      EXPECT_TRUE(sql::insert(db, port));
      // build_apply only puts the batch together. Nothing is sent or committed here, so it can be
      // repeated while no switch is listening.
      const auto size = storage::build_apply(db, storage::apply_handlers()).batch.text().size();
      if (size >= bytes) return size;
    }
    // Zero means that even changes on all 14 ports did not reach the size. Callers must check for
    // it before relying on the batch.
    return 0;
  }

  // Port 1 is the first one stage_batch_of changes, so it is staged for any requested size and can
  // show whether the commit took place.
  bool applied() {
    return MultiRowConfig<PortConfig>::load_staged_or_applied(false, 1)->mtu == 9000;
  }

  testing::TempRoot root;
  storage::ConfigDb db = set_up(root, "ZP8-14-600-AC");
};

TEST_F(UnconfirmingSwitchTest, OneThatKeepsTalkingAfterTheBatchFailsAtTheConfirmLimit) {
  using namespace std::chrono_literals;
  // Asking for one byte stops after port 1, since a batch of any length will do here.
  ASSERT_GT(stage_batch_of(1), 0u);
  // The peer listens where the apply expects the switch application, and so takes its place.
  testing::AccessPeer peer(root.path("/var/run/icli.socket"), read_all_then_chatter);
  const auto start = std::chrono::steady_clock::now();
  const auto report = storage::apply_staged_changes(db, storage::ShellStepsAt::BeforeCommit);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(report.icli_error);
  EXPECT_EQ(report.icli_error->to_string(),
            "not confirmed by the switch application: it read the whole batch but did not "
            "close the connection within 30 s");
  // The bytes sent every 2 s must not extend the wait, so the apply ends soon after 30 s. The
  // upper bound leaves 10 s for a slow machine.
  EXPECT_GE(took, 30s);
  EXPECT_LT(took, 40s);
  EXPECT_FALSE(report.committed);
  EXPECT_FALSE(applied());
}

// 20 bytes a second: each piece of the batch it takes counts, though it never answers.
TEST_F(UnconfirmingSwitchTest, OneThatReadsSlowlyAndSaysNothingConfirmsByItsClose) {
  using namespace std::chrono_literals;
  // The range fixes the duration: 500 bytes need about 25 s at this pace and 700 about 35 s. A
  // smaller batch could finish too soon for the 20 s check below to mean anything.
  const std::size_t size = stage_batch_of(500);
  ASSERT_GE(size, 500u);
  ASSERT_LT(size, 700u);
  testing::AccessPeer peer(root.path("/var/run/icli.socket"), read_slowly_then_close);
  const auto start = std::chrono::steady_clock::now();
  const auto report = storage::apply_staged_changes(db, storage::ShellStepsAt::BeforeCommit);
  EXPECT_TRUE(report.ok()) << (report.icli_error ? report.icli_error->to_string() : "");
  EXPECT_GT(std::chrono::steady_clock::now() - start, 20s) << "the reader was not slow";
  // The peer never sent a byte, so closing the connection after the end of the batch is all the
  // confirmation a commit needs.
  EXPECT_TRUE(report.committed);
  EXPECT_TRUE(applied());
}

// Gives each test a cold board with its defaults applied and a working switch. The simulator is
// declared before the database, so it is already running while set_up does its work and outlives
// the connection.
class ApplyTest : public ::testing::Test {
 protected:
  testing::TempRoot root;
  FakeSwitch sw;
  storage::ConfigDb db = set_up(root, "ZP8-14-600-AC");

  // Turns a record, usually a changed copy of an applied one, into a staged row. The parameter is
  // a copy, so the caller's record keeps its id and status. A failed insert ends only this helper.
  template <class R>
  void stage(R record) {
    record.id.reset();
    record.applied_status = 0;
    ASSERT_TRUE(sql::insert(db, record));
  }
};

TEST_F(ApplyTest, AppliesStagedChangesThenCommitsAndLogs) {
  auto port = *MultiRowConfig<PortConfig>::load_staged_or_applied(false, 3);
  // Flipping the value makes it a change whatever the default is, and the log check below picks
  // its text by the new value.
  port.enable = !port.enable;
  stage(port);
  auto syslog = *SingleRowConfig<SyslogConfig>::load_staged_or_applied(db, false);
  syslog.buffer_size = 256;
  stage(syslog);
  auto snmp = *SingleRowConfig<SNMPConfig>::load_staged_or_applied(db, false);
  snmp.community = "s3cret-community";
  snmp.enable = true;
  stage(snmp);
  ASSERT_TRUE(storage::has_pending_changes(db));

  // With AfterCommit the shell steps run once the rows are applied, so the report can still carry
  // step failures after a successful commit. ok() therefore has to be checked as well.
  auto report = storage::apply_staged_changes(db, storage::ShellStepsAt::AfterCommit);
  EXPECT_TRUE(report.ok()) << (report.icli_error ? report.icli_error->to_string() : "")
                           << (report.step_failures.empty() ? "" : report.step_failures[0]);
  EXPECT_FALSE(storage::has_pending_changes(db));
  EXPECT_FALSE(root.exists("/tmp/applying-updates"));
  EXPECT_EQ(MultiRowConfig<PortConfig>::load_staged_or_applied(false, 3)->enable, port.enable);
  EXPECT_FALSE(sw.lines().empty());

  const auto log = root.switch_log_entries();
  auto has = [&](const std::string& entry) {
    return std::find(log.begin(), log.end(), entry) != log.end();
  };
  EXPECT_TRUE(has(std::string("APPLY PORT 3 enable: ") + (port.enable ? "0 => 1" : "1 => 0")));
  EXPECT_TRUE(has("APPLY BUFFER_SIZE buffer_size: 128 => 256"));
  // A secret is logged only by its length: the new community has 16 characters. The loop below
  // makes sure that its text appears in no other entry either.
  EXPECT_TRUE(has("APPLY COMMUNITY community: <redacted 6 chars> => <redacted 16 chars>"));
  for (const auto& line : log) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;
}

// The batch goes first, and its failure ends the apply before anything else has changed: no
// commit, and no shell step, which the absence of killall calls shows.
TEST_F(ApplyTest, NothingIsCommittedWhenTheBatchFails) {
  auto syslog = *SingleRowConfig<SyslogConfig>::load_staged_or_applied(db, false);
  syslog.buffer_size = 512;
  stage(syslog);
  sw.refuse_connections();
  auto report = storage::apply_staged_changes(db, storage::ShellStepsAt::BeforeCommit);
  ASSERT_TRUE(report.icli_error);
  EXPECT_TRUE(SingleRowConfig<SyslogConfig>::has_staged_changes(db));
  EXPECT_TRUE(root.stub_calls("killall").empty());
}

TEST_F(ApplyTest, DiscardDropsEveryStagedRow) {
  auto port = *MultiRowConfig<PortConfig>::load_staged_or_applied(false, 1);
  // A deletion is staged like any other change, as a row with this mark. Discarding it leaves the
  // port in place, so 14 ports are still listed.
  port.marked_delete = 1;
  stage(port);
  stage(SyslogConfig{.buffer_size = 1});
  // This table has nothing staged. It is compared afterwards to show that a discard leaves applied
  // rows alone.
  auto flags = *SingleRowConfig<QuarvelProcsConfig>::load_staged_or_applied(db, false);
  ASSERT_TRUE(storage::has_pending_changes(db));
  ASSERT_TRUE(storage::discard_all(db));
  EXPECT_FALSE(storage::has_pending_changes(db));
  EXPECT_EQ(MultiRowConfig<PortConfig>::applied_mark_nos(db).size(), 14u);
  EXPECT_EQ(*SingleRowConfig<QuarvelProcsConfig>::load_staged_or_applied(db, false), flags);
}

// A handler whose builder stages a row on another connection, as an administrator
// would while the apply runs.
IcliLines stage_while_building(storage::ConfigDb&, bool) {
  // A second connection makes this an independent write, which the running apply does not see in
  // what it has already read.
  auto other = storage::open_config_db(false);
  (void)sql::insert(other, SyslogConfig{.buffer_size = 999, .applied_status = 0});
  return {"conf t", "end"};
}

// The first step fails with status 3 and is marked secret, so the report may give only its length:
// "exit 3" has 6 characters. The second step succeeds and must add no failure.
ShellSteps failing_secret_step(storage::ConfigDb&, bool) {
  return {{"exit 3", true}, {"true", false}};
}

// Leaves through an exception instead of a return value, so the apply has to clean up while the
// stack unwinds.
IcliLines failing_builder(storage::ConfigDb&, bool) { throw TaskAbort("Reading the VLANs failed"); }

TEST_F(ApplyTest, ABuilderThatEndsTheTaskLeavesNoFlagAndNoLock) {
  auto handlers = storage::apply_handlers();
  // The position is arbitrary: one builder somewhere in the list has to throw. The other entries
  // keep their normal functions.
  handlers[5].apply_icli = &failing_builder;
  EXPECT_THROW(storage::apply_staged_changes(db, storage::ShellStepsAt::BeforeCommit, handlers),
               TaskAbort);
  EXPECT_FALSE(root.exists("/tmp/applying-updates"));
  // A second apply gets through only if the first one gave up its lock when the exception passed.
  EXPECT_TRUE(storage::apply_staged_changes(db, storage::ShellStepsAt::BeforeCommit).ok());
}

TEST_F(ApplyTest, ARowStagedDuringTheApplyStaysStaged) {
  auto handlers = storage::apply_handlers();
  for (auto& h : handlers) {
    // No change was staged before this apply. The only staged row appears while this builder runs,
    // after the apply fixed what it would send.
    if (std::string_view(h.table) == "syslogconfigs") h.apply_icli = &stage_while_building;
  }
  auto report = storage::apply_staged_changes(db, storage::ShellStepsAt::BeforeCommit, handlers);
  // The late row is no error. The table is merely reported as deferred, and the row waits for the
  // next apply.
  EXPECT_EQ(report.deferred_tables, std::vector<std::string>{"syslogconfigs"});
  EXPECT_EQ(SingleRowConfig<SyslogConfig>::load_staged_or_applied(db, true)->buffer_size, 999);
  EXPECT_EQ(SingleRowConfig<SyslogConfig>::load_staged_or_applied(db, false)->buffer_size, 128);
}

// Change loggers that also stage a row on another connection, as an administrator
// could between an apply's look at a table and its commit.
template <class R>
void stage_elsewhere(R record) {
  // Does what stage() does, but over its own connection, so that the write comes from outside the
  // apply under test.
  auto other = storage::open_config_db(false);
  record.id.reset();
  record.applied_status = 0;
  ASSERT_TRUE(sql::insert(other, record));
}

// The changes are logged shortly before the commit, so a row inserted here is newer than anything
// in the batch. The real logger runs first so that the log stays as usual.
void log_then_stage_syslog(storage::ConfigDb& db) {
  SingleRowConfig<SyslogConfig>::log_applied_changes(db);
  stage_elsewhere(SyslogConfig{.buffer_size = 777});
}

void log_then_stage_port(storage::ConfigDb& db) {
  MultiRowConfig<PortConfig>::log_applied_changes(db);
  // Port 3 differs from the port the test itself stages, which shows that one unsent row holds
  // back the commit of its whole table.
  auto port = *MultiRowConfig<PortConfig>::load_staged_or_applied(db, false, 3);
  port.mtu = 9000;
  stage_elsewhere(port);
}

void log_then_stage_password(storage::ConfigDb& db) {
  SingleRowConfig<CredentialsConfig>::log_applied_changes(db);
  // Reads the staged account, so this works only while the test has a password change pending. On
  // an empty result the dereference would be undefined.
  auto account = *SingleRowConfig<CredentialsConfig>::load_staged_or_applied(db, true);
  account.password = "l8r";
  stage_elsewhere(account);
}

// Each table gets one change that is sent and a later one that is not. A commit of all staged rows
// would make the later one applied without the switch ever having received it, so the commit has
// to stop at what was sent.
TEST_F(ApplyTest, ARowStagedJustBeforeTheCommitIsNeverCommittedUnsent) {
  using Ports = MultiRowConfig<PortConfig>;
  using Accounts = SingleRowConfig<CredentialsConfig>;
  auto syslog = *SingleRowConfig<SyslogConfig>::load_staged_or_applied(db, false);
  syslog.buffer_size = 300;
  stage(syslog);
  auto port = *Ports::load_staged_or_applied(db, false, 2);
  port.mtu = 2000;
  stage(port);
  const auto account = *Accounts::load_staged_or_applied(db, false);
  auto changed = account;
  changed.password = "n3w";
  stage(changed);
  // The password step edits the shadow file; a failed step would keep everything staged.
  root.write_file("/etc/shadow", "root:*:19000:0:99999:7:::\n", 0600);

  auto handlers = storage::apply_handlers();
  for (auto& h : handlers) {
    const std::string_view table = h.table;
    if (table == "syslogconfigs") h.log_applied_changes = &log_then_stage_syslog;
    if (table == "portconfigs") h.log_applied_changes = &log_then_stage_port;
    if (table == "credentialsconfigs") h.log_applied_changes = &log_then_stage_password;
  }
  auto report = storage::apply_staged_changes(db, storage::ShellStepsAt::BeforeCommit, handlers);
  EXPECT_FALSE(report.icli_error);
  // The tables are listed in the order of the apply and not of the staging: syslog was staged
  // first but comes last.
  EXPECT_EQ(report.deferred_tables,
            (std::vector<std::string>{"portconfigs", "credentialsconfigs", "syslogconfigs"}));
  const auto lines = sw.lines();
  EXPECT_NE(std::ranges::find(lines, "mtu 2000"), lines.end());
  EXPECT_EQ(std::ranges::find(lines, "mtu 9000"), lines.end());

  // The applied rows are as before; the sent and the unsent changes stay staged.
  EXPECT_EQ(SingleRowConfig<SyslogConfig>::load_staged_or_applied(db, false)->buffer_size, 128);
  // value_or turns a missing staged row into a plain mismatch in the test output, where a
  // dereference of an empty result would be undefined.
  EXPECT_EQ(SingleRowConfig<SyslogConfig>::load_staged_or_applied(db, true)
                .value_or(SyslogConfig{})
                .buffer_size,
            777);
  EXPECT_EQ(Ports::load_staged_or_applied(db, false, 2)->mtu, 1528);
  // The switch has already received this value, but it remains staged because its table was
  // deferred. The next apply sends it once more.
  EXPECT_EQ(Ports::load_staged_or_applied(db, true, 2).value_or(PortConfig{}).mtu, 2000);
  EXPECT_EQ(Ports::load_staged_or_applied(db, true, 3).value_or(PortConfig{}).mtu, 9000);
  EXPECT_EQ(Accounts::load_staged_or_applied(db, false), account);
  EXPECT_EQ(Accounts::load_staged_or_applied(db, true).value_or(CredentialsConfig{}).password,
            "l8r");
}

TEST_F(ApplyTest, AFailingShellStepFailsTheApplyWithoutShowingASecret) {
  using Syslog = SingleRowConfig<SyslogConfig>;
  auto handlers = storage::apply_handlers();
  // One failing step in a single handler is enough to test the rule for the whole apply.
  handlers[0].apply_system = &failing_secret_step;
  // Before the commit (the CLI) a failed step keeps everything staged; after it (the
  // web server) the commit has already happened.
  for (const auto& [at, commits] : {std::pair{storage::ShellStepsAt::BeforeCommit, false},
                                    std::pair{storage::ShellStepsAt::AfterCommit, true}}) {
    SCOPED_TRACE(commits);
    auto syslog = *Syslog::load_staged_or_applied(db, false);
    // Both rounds go from 128 to 192. The first change is discarded, so the second round starts
    // from 128 again and this time the 192 is committed.
    syslog.buffer_size += 64;
    stage(syslog);
    const int32_t before = Syslog::load_staged_or_applied(db, false)->buffer_size;
    auto report = storage::apply_staged_changes(db, at, handlers);
    EXPECT_FALSE(report.ok());
    // committed is separate from ok(): in the second round the apply has failed and yet the rows
    // are applied, so a caller must look at both.
    EXPECT_EQ(report.committed, commits);
    EXPECT_EQ(
        report.step_failures,
        std::vector<std::string>{"System command failed with exit status 3: <redacted 6 chars>"});
    EXPECT_EQ(storage::has_pending_changes(db), !commits);
    EXPECT_EQ(Syslog::load_staged_or_applied(db, false)->buffer_size,
              commits ? syslog.buffer_size : before);
    EXPECT_FALSE(root.exists("/tmp/applying-updates"));
    // Clears the change kept by the failed first round, or the next round would begin with an
    // older staged row in the table.
    if (!commits) {
      ASSERT_TRUE(storage::discard_all(db));
    }
  }
}

// Steps that name their table to the stub "step", which records the order they ran in.
ShellSteps web_server_steps(storage::ConfigDb&, bool) {
  // The stub records its arguments, and the test compares the first of them, here "webserver".
  return {{"step webserver restart", false}};
}
ShellSteps snmp_steps(storage::ConfigDb&, bool) { return {{"step snmp", false}}; }
ShellSteps ssh_keys_steps(storage::ConfigDb&, bool) { return {{"step sshkeys", false}}; }

TEST_F(ApplyTest, TheWebServerRestartRunsLastWhateverTheHandlerOrder) {
  root.add_stub("step");
  auto handlers = storage::apply_handlers();
  for (auto& h : handlers) {
    const std::string_view table = h.table;
    if (table == "webserverconfigs") h.apply_system = &web_server_steps;
    if (table == "snmpconfigs") h.apply_system = &snmp_steps;
    if (table == "sshkeyss") h.apply_system = &ssh_keys_steps;
  }
  // The web server first, then the others in a changed order.
  std::ranges::stable_partition(
      handlers, [](const auto& h) { return std::string_view(h.table) == "webserverconfigs"; });
  // The reversal starts at the second entry because the partition has just moved the web server to
  // the front, the worst place for a step that must run last.
  std::reverse(handlers.begin() + 1, handlers.end());
  // The stub's record grows over both rounds, so the expected list does too: three names after the
  // first apply and six after the second.
  std::vector<std::string> expected;
  for (const auto at : {storage::ShellStepsAt::BeforeCommit, storage::ShellStepsAt::AfterCommit}) {
    ASSERT_TRUE(storage::apply_staged_changes(db, at, handlers).ok());
    expected.insert(expected.end(), {"snmp", "sshkeys", "webserver"});
    std::vector<std::string> order;
    for (const auto& call : root.stub_calls("step")) order.push_back(call.args.at(0));
    EXPECT_EQ(order, expected);
  }
}

// A builder that holds the first apply that reaches it until released, and counts the
// applies inside it at once.
struct Gate {
  // Guards all the other fields, which the two apply threads and the test thread share. changed is
  // signalled after each entry and on release.
  std::mutex mutex;
  std::condition_variable changed;
  // entered counts all calls so far, while inside counts the calls running now. most_inside keeps
  // the highest value of inside, and anything above 1 means that two applies overlapped.
  int entered = 0;
  int inside = 0;
  int most_inside = 0;
  bool released = false;
};
// A builder has no parameter for extra data, so it finds its gate here. The pointer is set before
// the threads start and cleared after both have ended.
Gate* gate = nullptr;

IcliLines gated_builder(storage::ConfigDb&, bool) {
  std::unique_lock lock(gate->mutex);
  // The old value is compared, under the lock, so exactly one call sees 0 and becomes the one that
  // is held.
  const bool first = gate->entered++ == 0;
  gate->most_inside = std::max(gate->most_inside, ++gate->inside);
  gate->changed.notify_all();
  // Waiting gives up the mutex, so a second apply could enter and be counted if nothing kept it
  // out. The 10 s limit lets the test end even when no release comes.
  if (first) gate->changed.wait_for(lock, std::chrono::seconds(10), [] { return gate->released; });
  --gate->inside;
  return {};
}

// True when some thread waits for the flock of `path` ("->" lines of /proc/locks).
bool someone_waits_for_lock(const std::string& path) {
  struct stat st {};
  // Before the first apply has created the file there is nothing to wait for.
  if (::stat(path.c_str(), &st) != 0) return false;
  // The inode follows a colon and ends with a space in /proc/locks. With both included, inode 12
  // matches neither 112 nor 123.
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find(inode) != std::string::npos) return true;
  }
  return false;
}

TEST_F(ApplyTest, TwoAppliesDoNotInterleave) {
  auto syslog = *SingleRowConfig<SyslogConfig>::load_staged_or_applied(db, false);
  syslog.buffer_size = 300;
  stage(syslog);
  Gate held;
  gate = &held;
  auto handlers = storage::apply_handlers();
  handlers[0].apply_icli = &gated_builder;
  auto run = [&handlers] {
    // Each thread opens its own connection, as two separate programs would. Only the handler list
    // is shared, and neither thread changes it.
    auto own = storage::open_config_db(false);
    return storage::apply_staged_changes(own, storage::ShellStepsAt::BeforeCommit, handlers);
  };
  std::thread first([&] { EXPECT_TRUE(run().ok()); });
  {
    std::unique_lock lock(held.mutex);
    // The second apply must not start before the first one is inside the builder, and so holds the
    // lock. Otherwise the two could swap roles.
    EXPECT_TRUE(
        held.changed.wait_for(lock, std::chrono::seconds(10), [&] { return held.entered == 1; }));
  }
  std::thread second([&] { EXPECT_TRUE(run().ok()); });
  // The second apply either waits for the lock or, were there none, runs into the
  // builder the first one is held in.
  const std::string lock_path = root.path("/tmp/apply.lock");
  for (int polls = 0; polls < 10000; ++polls) {
    {
      // The lock is held for this look only. Keeping it while sleeping would block the builder
      // that is being observed.
      std::lock_guard lock(held.mutex);
      if (held.entered > 1) break;
    }
    if (someone_waits_for_lock(lock_path)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  {
    std::lock_guard lock(held.mutex);
    // Checked before the release: the second apply is known to be waiting by now, so a count of 1
    // shows that it has not reached the builder.
    EXPECT_EQ(held.entered, 1);
    held.released = true;
    held.changed.notify_all();
  }
  first.join();
  second.join();
  gate = nullptr;
  EXPECT_EQ(held.entered, 2);
  EXPECT_EQ(held.most_inside, 1);
  // Each batch's lines arrive together on one connection.
  const auto transcript = sw.snapshot().transcript;
  // Notes the connection each time it changes. Two separate batches give 1, 2, while mixed ones
  // would give something like 1, 2, 1: three entries but only two different numbers, which the
  // size comparison detects.
  std::vector<int> order;
  for (const auto& entry : transcript) {
    if (order.empty() || order.back() != entry.connection) order.push_back(entry.connection);
  }
  std::vector<int> unique = order;
  std::sort(unique.begin(), unique.end());
  unique.erase(std::unique(unique.begin(), unique.end()), unique.end());
  EXPECT_EQ(order.size(), unique.size());
  EXPECT_FALSE(storage::has_pending_changes(db));
}

// While a SharedReads exists, reads on its connection answer from the state at its creation. The
// builders then agree with each other and with the newest row id, whatever is staged meanwhile.
TEST_F(ApplyTest, SharedReadsGiveTheBuildersOneSnapshot) {
  using Ports = MultiRowConfig<PortConfig>;
  using Syslog = SingleRowConfig<SyslogConfig>;
  auto port = *Ports::load_staged_or_applied(db, false, 2);
  port.mtu = 4000;
  stage(port);
  // Taken before the snapshot exists, so it shows what the tables themselves give, including the
  // staged MTU of 4000.
  const auto lines_before = port::apply_icli(db, false);
  const auto newest_before = config_traits::newest_row_id<PortConfig>(db).value();
  {
    const storage::SharedReads reads(db);
    // The same answers as straight from the tables, whatever is staged meanwhile.
    EXPECT_EQ(port::apply_icli(db, false), lines_before);
    EXPECT_EQ(Ports::load_staged_or_applied(db, true, 2)->mtu, 4000);
    // Both writes reach the tables at once through another connection. Only reads on db stay with
    // the old state until the block ends.
    stage_elsewhere(SyslogConfig{.buffer_size = 555});
    port.mtu = 5000;
    stage_elsewhere(port);
    EXPECT_EQ(port::apply_icli(db, false), lines_before);
    EXPECT_EQ(Ports::load_staged_or_applied(db, true, 2)->mtu, 4000);
    EXPECT_EQ(Ports::staged_mark_nos(db), std::vector<int32_t>{2});
    // The snapshot also remembers that a table had nothing staged. Going back to the table for an
    // empty answer would let the 555 through.
    EXPECT_FALSE(Syslog::load_staged_or_applied(db, true));
    // The newest id has to come from the same snapshot. A fresh one would cover the row with 5000,
    // which the lines do not contain, and a commit up to that id would apply it unsent.
    EXPECT_EQ(config_traits::newest_row_id<PortConfig>(db).value(), newest_before);
  }
  // Afterwards the connection reads the tables again.
  EXPECT_EQ(Ports::load_staged_or_applied(db, true, 2)->mtu, 5000);
  EXPECT_EQ(Syslog::load_staged_or_applied(db, true)->buffer_size, 555);
  // Inside a transaction it leaves the reads alone.
  ASSERT_TRUE(sql::in_transaction(db, [&]() -> TableResult {
    const storage::SharedReads reads(db);
    // No snapshot is set up here, so reads in a transaction see the tables directly, along with
    // the transaction's own changes.
    EXPECT_EQ(db.snapshot(), nullptr);
    return {};
  }));
}

TEST_F(ApplyTest, ALinkPlantedAsTheLockIsRefused) {
  const std::string lock_path = root.path("/tmp/apply.lock");
  struct Case {
    const char* what;
    bool target_exists;
  };
  // The two cases fail differently if the link is followed: an existing target would be opened and
  // have its mode changed, a missing one would be created.
  for (const Case c : {Case{"a link to a file", true}, Case{"a dangling link", false}}) {
    SCOPED_TRACE(c.what);
    root.remove("/tmp/victim");
    if (c.target_exists) root.write_file("/tmp/victim", "keep me", 0644);
    ::unlink(lock_path.c_str());
    ASSERT_EQ(::symlink(root.path("/tmp/victim").c_str(), lock_path.c_str()), 0);
    // Set-up may have sent lines already, so the later check compares with this count instead of
    // zero.
    const auto sent_before = sw.lines().size();
    EXPECT_THROW(storage::apply_staged_changes(db, storage::ShellStepsAt::BeforeCommit), TaskAbort);
    // One comparison serves both cases: the existing file is still there, and the missing one has
    // not been created through the link.
    EXPECT_EQ(root.exists("/tmp/victim"), c.target_exists);
    if (c.target_exists) {
      EXPECT_EQ(root.read_file("/tmp/victim"), "keep me");
      // The lock file gets mode 0600, so an unchanged 0644 shows that the mode was not set through
      // the link.
      EXPECT_EQ(root.file_mode("/tmp/victim"), 0644u);
    }
    EXPECT_EQ(sw.lines().size(), sent_before);
  }
  // The lock file itself is made owner-only, and a second apply opens it again.
  ::unlink(lock_path.c_str());
  EXPECT_TRUE(storage::apply_staged_changes(db, storage::ShellStepsAt::BeforeCommit).ok());
  EXPECT_EQ(root.file_mode("/tmp/apply.lock"), 0600u);
  EXPECT_TRUE(storage::apply_staged_changes(db, storage::ShellStepsAt::BeforeCommit).ok());
}

}  // namespace
}  // namespace quarvel

namespace quarvel {
namespace {

// By hand the stored configuration goes out again, without the board's start lines, and
// only once no other apply holds the lock.
TEST(ReapplyStoredConfig, SendsTheBootBatchWithoutStartLinesUnderTheApplyLock) {
  testing::TempRoot root;
  // This model sends both kinds of start line, the LED line and the firmware line, so both
  // omissions are tested at once.
  auto db = set_up(root, "ZP8-14-600-DC");
  FakeSwitch sw({.model_kind = 2});
  storage::apply_at_boot(db);
  // The apply can return before the switch has recorded the last line. Once no connection is open,
  // the boot transcript is complete and can serve as the reference.
  ASSERT_TRUE(sw.wait_for([](const auto& s) { return s.open_connections == 0; }));
  const auto boot = sw.lines();
  const auto killall_calls = root.stub_calls("killall").size();

  const std::string lock_path = root.path("/tmp/apply.lock");
  // flock belongs to the open file and not to the process, so a lock taken here also blocks the
  // other thread, which opens the file for itself.
  platform::UniqueFd held(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
  storage::ReapplyReport report;
  std::thread reapply([&] {
    auto own = storage::open_config_db(false);
    // The report is written by the thread and read only after join(), so it needs no lock.
    report = storage::reapply_stored_config(own);
  });
  bool waits = false;
  for (int polls = 0; polls < 10000 && !waits; ++polls) {
    waits = someone_waits_for_lock(lock_path);
    if (!waits) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(waits);
  // The re-apply is known to be waiting here, and it must not have sent anything before it gets
  // the lock.
  EXPECT_EQ(sw.lines().size(), boot.size());
  // Closing the descriptor releases the lock and lets the waiting thread go on.
  held.reset();
  reapply.join();
  ASSERT_TRUE(sw.wait_for(
      [&](const auto& s) { return s.open_connections == 0 && s.lines().size() > boot.size(); }));

  const auto all = sw.lines();
  // The simulator keeps one transcript for both batches, so the lines after the first boot.size()
  // are those of the re-apply.
  const std::vector<std::string> again(all.begin() + static_cast<long>(boot.size()), all.end());
  std::vector<std::string> expected;
  for (const auto& line : boot) {
    if (!line.starts_with("set poe leds off") && line != "dcdc firmware upgrade") {
      expected.push_back(line);
    }
  }
  EXPECT_EQ(again, expected);
  // Exactly two lines were filtered out. If the boot batch had lacked one of them, the comparison
  // above would have proved less than it seems to.
  EXPECT_EQ(expected.size() + 2, boot.size());
  EXPECT_FALSE(report.icli_error);
  EXPECT_EQ(report.icli_lines, again.size());
  EXPECT_GT(report.shell_steps, 0u);
  EXPECT_TRUE(report.step_failures.empty());
  // The stub had calls from the boot apply already, so only a higher count shows that the shell
  // steps ran again.
  EXPECT_GT(root.stub_calls("killall").size(), killall_calls);
  EXPECT_TRUE(root.exists("/tmp/boot-applied"));
  EXPECT_FALSE(root.exists("/tmp/applying-updates"));
}

}  // namespace
}  // namespace quarvel
