// The program's start under each mode word, its boot work and the console login.

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "build_paths.h"
#include "cli_program.hpp"
#include "simulator_process.hpp"
#include "sql/executor.hpp"
#include "sql/query.hpp"
#include "store/boot.hpp"
#include "tables/config_traits.hpp"
#include "tables/records.hpp"

namespace quarvel::cli {
namespace {

using testing::PtyProcess;

class StartupTest : public CliProgramTest {
 protected:
  // What a first console start leaves behind, made here without the program; the boot
  // of this root counts as applied.
  void set_up_database(bool boot_applied = true) {
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(storage::setup_config_db());
    // With this mark present and no failure mark, a console start does not send the boot batch.
    // Tests that check whether a start creates the mark pass false.
    if (boot_applied) root_.write_file("/tmp/boot-applied", "");
  }

  // Waits until the boot log holds an entry that begins with `prefix`.
  bool boot_logged(std::string_view prefix) const {
    // The log is written by another process, so it is polled every 10 ms for up to 30 s, on a
    // clock that changes of the system time do not move.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      if (std::ranges::any_of(boot_log(),
                              [&](const std::string& e) { return e.starts_with(prefix); })) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // A start once the simulator listens again after a failed boot apply: the boot
  // configuration goes out and the failure mark goes.
  void expect_next_start_sends_the_boot_configuration() {
    // The simulator must listen before the program starts, or the start would have to wait for its
    // socket again.
    sw_.accept_connections();
    auto cli = start();
    ASSERT_TRUE(cli->wait_for(kPrompt, std::chrono::seconds(30))) << cli->output();
    // The counter clear comes after the boot batch, so once it has arrived the lines read below
    // hold the batch.
    ASSERT_TRUE(switch_received("boot counter clear"));
    const auto lines = sw_.lines();
    EXPECT_NE(std::ranges::find(lines, "set soc phy 9 txeq 11 13 175"), lines.end());
    EXPECT_FALSE(root_.exists("/tmp/boot-apply-failed"));
    type(*cli, "exit\r");
    // A typed "exit" gives status 1 and the end of input gives 0, so 1 shows that the command
    // ended the session.
    EXPECT_EQ(cli->wait_exit(), 1);
  }

  // Changes one column of a table's applied row.
  template <class R>
  void set_applied(std::string_view column, sql::SqlValue value) {
    auto db = storage::open_config_db(false);
    // The table and column names are joined into the text because SQL parameters can stand only
    // for values; the value itself is bound. An applied_status of 1 marks the applied row and 0 a
    // staged one.
    const std::string statement = "UPDATE " + std::string(R::kTable) + " SET " +
                                  std::string(column) + " = ? WHERE applied_status = 1";
    // Exactly one changed row is required, so a missing applied row fails here and not later as a
    // puzzling program result.
    ASSERT_EQ(db.run_statement(statement, {std::move(value)}), 1);
  }
};

TEST_F(StartupTest, AuthenticateAnswersOnStandardOutputWithStatusZero) {
  set_up_database();
  // Blanks around both words and the letter case of the user name do not matter, and words after
  // the second are ignored. With fewer than two words the answer is "failure".
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"admin", "admin"}, "success"},
      {{" ADMIN ", "admin "}, "success"},
      {{"admin", "admin", "ignored", "words"}, "success"},
      {{"admin", "wrong"}, "failure"},
      {{"root", "admin"}, "failure"},
      {{"admin"}, "failure"},
      {{}, "failure"},
  };
  for (const auto& [words, answer] : cases) {
    std::vector<std::string> args{"authenticate"};
    args.insert(args.end(), words.begin(), words.end());
    auto cli = start(args);
    // Both answers end with status 0, so a caller has to read the word to learn the result.
    EXPECT_EQ(cli->wait_exit(), 0);
    // The program runs on a terminal, which turns its line feed into "\r\n".
    EXPECT_EQ(cli->output(), answer + "\r\n") << ::testing::PrintToString(words);
  }
}

TEST_F(StartupTest, AuthenticateFailsWithoutAnAccount) {
  // set_up_database() is left out on purpose: without a stored account even the right words for
  // the other tests are refused.
  auto cli = start({"authenticate", "admin", "admin"});
  EXPECT_EQ(cli->wait_exit(), 0);
  EXPECT_EQ(cli->output(), "failure\r\n");
}

TEST_F(StartupTest, PamAuthChecksPamUserAndOneLineOfInput) {
  set_up_database();
  struct Case {
    // nullopt takes PAM_USER out of the environment, so a value inherited from the test run cannot
    // slip in.
    std::optional<std::string> user;
    std::string input;
    int status;
  };
  // Only the first line is the password, without its line end: "admin\nx\n" passes and the "x"
  // does not count. Empty input, a missing user and a user name that is not valid UTF-8 all give
  // status 1.
  const Case cases[] = {
      {"admin", "admin\r\n", 0},    {"admin", "admin", 0},      {"Admin", "admin\n\r\n", 0},
      {"admin", "wrong\n", 1},      {"admin", "admin\nx\n", 0}, {"admin", "", 1},
      {std::nullopt, "admin\n", 1}, {"\xff", "admin\n", 1},
  };
  for (const auto& c : cases) {
    // Input comes through a pipe so that closing it marks the end, which the case "admin" without
    // a line end depends on.
    PtyProcess::Options options{.stdin_pipe = true};
    if (c.user) {
      options.env = {{"PAM_USER", *c.user}};
    } else {
      options.unset_env = {"PAM_USER"};
    }
    auto cli = start({"pam-auth"}, options);
    cli->write(c.input);
    cli->close_input();
    EXPECT_EQ(cli->wait_exit(), c.status) << ::testing::PrintToString(c.input);
    // The status is the whole answer; nothing may be printed in either case.
    EXPECT_EQ(cli->output(), "");
  }
}

// The non-empty lines the simulator received, of each ICLI connection in the order they
// were opened (an ICLI session sends empty lines while it waits for a reply).
std::vector<std::vector<std::string>> by_connection(const fake_switch::SwitchState& state) {
  // The map sorts by connection number, which gives the order of opening. A connection that sent
  // only empty lines gets no entry, so it does not shift the positions that callers count from the
  // end.
  std::map<int, std::vector<std::string>> lines;
  for (const auto& entry : state.transcript) {
    if (!entry.line.empty()) lines[entry.connection].push_back(entry.line);
  }
  std::vector<std::vector<std::string>> out;
  for (auto& [connection, texts] : lines) out.push_back(std::move(texts));
  return out;
}

TEST_F(StartupTest, ConsoleStartSetsUpAppliesOnceAndClearsTheBootCounter) {
  // A count of 2 is what the log entry about the recovered board repeats below; the start must
  // then bring it back to 0.
  sw_.update([](fake_switch::SwitchState& s) { s.boot_counter = 2; });
  // The expected batch depends on the New York hours at the time of the start. They are taken
  // again after the prompt, so a run across a change of daylight time is reported as such and not
  // as a wrong batch.
  const auto started = std::chrono::system_clock::now();
  auto cli = start();
  ASSERT_TRUE(cli->wait_for(kPrompt)) << cli->output();
  const auto finished = std::chrono::system_clock::now();
  ASSERT_TRUE(switch_received("boot counter clear"));

  EXPECT_TRUE(root_.exists("/switch/config.db"));
  EXPECT_TRUE(root_.exists("/tmp/boot-applied"));
  EXPECT_EQ(boot_log(), (std::vector<std::string>{"Applying boot config",
                                                  "board recovered after 2 boot attempts"}));
  const auto state = sw_.snapshot();
  EXPECT_EQ(state.boot_counter, 0u);
  // Each line the program sent was one the simulator knows.
  EXPECT_TRUE(state.unrecognised.empty());

  // The set-up's own exchanges come first; then the boot batch, the counter read and
  // the counter clear, each on a connection of its own.
  const auto connections = by_connection(state);
  // Checked before counting back from the end, as size() - 3 on a shorter list would wrap round to
  // a huge index.
  ASSERT_GE(connections.size(), 3u);
  const auto& tail = connections.back();
  const auto& counter = connections[connections.size() - 2];
  const auto& batch = connections[connections.size() - 3];
  EXPECT_EQ(tail, std::vector<std::string>{"boot counter clear"});
  EXPECT_EQ(counter, std::vector<std::string>{"boot counter show"});
  const int hours = testing::new_york_hours(started);
  ASSERT_EQ(hours, testing::new_york_hours(finished)) << "started across a change of daylight time";
  // Gives an empty text when the lists agree, so a failure prints the first differing line and not
  // two whole batches.
  const auto difference = testing::first_difference(
      testing::golden_boot_lines(QUARVEL_BOOT_GOLDEN_DIR, kModel, hours), batch);
  EXPECT_EQ(difference, "");

  type(*cli, "exit\r");
  EXPECT_EQ(cli->wait_exit(), 1);
}

TEST_F(StartupTest, LaterConsoleStartsOfTheSameBootApplyNothing) {
  set_up_database();
  sw_.update([](fake_switch::SwitchState& s) { s.boot_counter = 1; });
  root_.write_file("/switch/warmboot", "");
  // Lines received up to here are cut off below, which leaves those of the two starts.
  const auto before = sw_.lines().size();
  // Any word that is no mode word is the console; letter case counts.
  for (const char* word : {"Remote", "console"}) {
    auto cli = start({word});
    ASSERT_TRUE(cli->wait_for(kPrompt)) << cli->output();
    type(*cli, "exit\r");
    EXPECT_EQ(cli->wait_exit(), 1);
  }
  ASSERT_TRUE(switch_received("boot counter clear"));
  std::vector<std::string> lines = sw_.lines();
  lines.erase(lines.begin(), lines.begin() + static_cast<long>(before));
  std::erase(lines, "");
  // Two starts give two pairs of counter read and clear, and no line of the boot batch, although
  // the log below has "Applying boot config" for each start. A count of 1 brings no entry about a
  // recovered board.
  EXPECT_EQ(lines, (std::vector<std::string>{"boot counter show", "boot counter clear",
                                             "boot counter show", "boot counter clear"}));
  // The warm boot is seen by every start of this boot.
  EXPECT_EQ(boot_log(), (std::vector<std::string>{"Warm boot detected", "Applying boot config",
                                                  "Warm boot detected", "Applying boot config"}));
  // The mark has moved from /switch to /tmp, where the second start still finds it.
  EXPECT_TRUE(root_.exists("/tmp/warmboot"));
  EXPECT_FALSE(root_.exists("/switch/warmboot"));
}

bool received(const std::vector<std::string>& lines, std::string_view line) {
  return std::ranges::find(lines, line) != lines.end();
}

TEST_F(StartupTest, ASwitchApplicationThatComesUpLateStillGetsTheBootConfiguration) {
  sw_.remove_socket();
  auto cli = start();
  // Makes sure the program is already waiting before the socket comes back; otherwise the
  // simulator could be up in time and the wait would go untested.
  ASSERT_TRUE(boot_logged("Waiting up to 60 s for the switch application: ")) << cli->output();
  // Meanwhile the web server and the daemon keep waiting.
  EXPECT_FALSE(root_.exists("/tmp/boot-applied"));
  sw_.accept_connections();
  ASSERT_TRUE(cli->wait_for(kPrompt, std::chrono::seconds(30))) << cli->output();
  ASSERT_TRUE(switch_received("boot counter clear"));
  EXPECT_EQ(cli->output().find("Failure during apply"), std::string::npos) << cli->output();
  EXPECT_TRUE(root_.exists("/tmp/boot-applied"));
  EXPECT_FALSE(root_.exists("/tmp/boot-apply-failed"));
  const auto lines = sw_.lines();
  // Two lines stand for the batch here; the first console start is compared with the full list.
  EXPECT_TRUE(received(lines, "set poe leds off 1-12"));
  EXPECT_TRUE(received(lines, "set soc phy 9 txeq 11 13 175"));
  type(*cli, "exit\r");
  EXPECT_EQ(cli->wait_exit(), 1);
}

TEST_F(StartupTest, ABootApplyThatFoundNoSwitchApplicationRunsAgainAtTheNextStart) {
  sw_.remove_socket();
  {
    // Shortens the wait for the socket, which is 60 s by default, so that the start gives up soon.
    auto cli = start({}, {.env = {{"QUARVEL_BOOT_SOCKET_WAIT", "1"}}});
    ASSERT_TRUE(cli->wait_for(kPrompt, std::chrono::seconds(30))) << cli->output();
    // The failure is shown on the terminal, yet the prompt still comes: a failed apply does not
    // end the session.
    EXPECT_NE(cli->output().find("\r\n Failure during apply: Unable to connect to server at "),
              std::string::npos)
        << cli->output();
    type(*cli, "exit\r");
    EXPECT_EQ(cli->wait_exit(), 1);
  }
  // The waits of the web server and the daemon end; the failure is logged and marked.
  EXPECT_TRUE(root_.exists("/tmp/boot-applied"));
  // Both marks are present at once: the first releases those who wait for the boot work, while the
  // second makes the next start send the batch again in spite of the first.
  EXPECT_TRUE(root_.exists("/tmp/boot-apply-failed"));
  EXPECT_TRUE(boot_logged("Boot apply failed: Unable to connect to server at "));

  expect_next_start_sends_the_boot_configuration();
}

// A switch application that takes connections and never answers (stopped: its socket
// still queues them): every wait of the start ends at its limit, once, and the web
// server and the daemon are let go with the failure marked.
TEST_F(StartupTest, AMuteSwitchApplicationEndsTheFirstStartWithinTwoMinutes) {
  sw_.remove_socket();
  {
    // A simulator in a process of its own takes over from sw_, since it has to be stopped as a
    // whole while its socket stays.
    testing::SimulatorProcess mute(root_);
    mute.halt(testing::SimulatorProcess::Halt::Stop);
    // Taken before the program starts, so the limit covers the set-up as well as the boot apply.
    const auto began = std::chrono::steady_clock::now();
    auto cli = start();
    ASSERT_TRUE(cli->wait_for(kPrompt, std::chrono::minutes(2))) << cli->output();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::minutes(2));
    EXPECT_NE(cli->output().find("\r\n Failure during apply: "), std::string::npos)
        << cli->output();
    EXPECT_TRUE(root_.exists("/tmp/boot-applied"));
    EXPECT_TRUE(root_.exists("/tmp/boot-apply-failed"));
    EXPECT_TRUE(boot_logged("Boot apply failed: "));
    type(*cli, "exit\r");
    EXPECT_EQ(cli->wait_exit(), 1);
    // The stopped process has to be gone before sw_ listens again for the next start.
    mute.halt(testing::SimulatorProcess::Halt::Kill);
  }

  expect_next_start_sends_the_boot_configuration();
}

TEST_F(StartupTest, AnUnreadableBootCounterIsNotCleared) {
  set_up_database();
  // The scripted reply lacks the line that carries the count, so the read fails although the
  // connection works.
  sw_.script(fake_switch::Match::exact("boot counter show"), "% unknown command");
  auto cli = start();
  ASSERT_TRUE(cli->wait_for(kPrompt)) << cli->output();
  type(*cli, "exit\r");
  EXPECT_EQ(cli->wait_exit(), 1);
  EXPECT_EQ(boot_log(),
            (std::vector<std::string>{"Applying boot config",
                                      "boot_counter_get failed: no zp8_bootcounter= line in ICLI "
                                      "response"}));
  // Read after the program has ended, so a late clear cannot be missed.
  const auto lines = sw_.lines();
  EXPECT_EQ(std::ranges::count(lines, "boot counter clear"), 0);
}

TEST_F(StartupTest, PlainStartsDoNoBootWorkAndShowTheStagedName) {
  set_up_database(false);
  {
    // The block closes this connection before the program opens the database.
    auto db = storage::open_config_db(false);
    auto staged = *SingleRowConfig<SwitchConfig>::load_staged_or_applied(db, false);
    // The staged row is a copy of the present one; without its id the insert makes a new row and
    // does not clash with the old one.
    staged.id.reset();
    staged.name = "lab-7";
    staged.applied_status = 0;
    ASSERT_TRUE(sql::insert(db, staged));
  }
  root_.write_file("/switch/warmboot", "");
  // The count is compared after the three starts to show that none of these modes opened a
  // connection to the switch.
  const auto connections = sw_.snapshot().accepted_connections;
  for (const char* word : {"remote", "pre-authed", "inabox"}) {
    auto cli = start({word});
    ASSERT_TRUE(cli->wait_for("lab-7# ")) << word << ": " << cli->output();
    type(*cli, "exit\r");
    EXPECT_EQ(cli->wait_exit(), 1) << word;
  }
  EXPECT_EQ(sw_.snapshot().accepted_connections, connections);
  EXPECT_FALSE(root_.exists("/tmp/boot-applied"));
  // The warm boot is seen by every start of this boot.
  EXPECT_EQ(boot_log(), std::vector<std::string>(3, "Warm boot detected"));
}

TEST_F(StartupTest, ConsoleKeepsAnExistingConfiguration) {
  set_up_database();
  set_applied<SwitchConfig>("name", std::string("core-1"));
  auto cli = start();
  ASSERT_TRUE(cli->wait_for("core-1# ")) << cli->output();
  type(*cli, "exit\r");
  EXPECT_EQ(cli->wait_exit(), 1);
  auto db = storage::open_config_db(false);
  auto rows = sql::fetch<SwitchConfig>(db, sql::select<SwitchConfig>());
  ASSERT_TRUE(rows);
  // A second row would mean that the start had added the defaults beside the existing
  // configuration.
  EXPECT_EQ(rows->size(), 1u);
}

TEST_F(StartupTest, AFailedSetUpSaysWhyAndEndsTheProgram) {
  // No board model: the defaults cannot be made.
  root_.remove("/tmp/switch_model");
  auto cli = start();
  EXPECT_EQ(cli->wait_exit(), 1);
  // The reason must reach the terminal, as the program ends without a prompt.
  EXPECT_NE(cli->output().find("Failed to get portcount when setting up config.db"),
            std::string::npos)
      << cli->output();
  EXPECT_FALSE(root_.exists("/tmp/boot-applied"));

  // A file that is no database is left as it is.
  root_.write_file("/switch/config.db", std::string(4096, 'x'));
  auto again = start();
  EXPECT_EQ(again->wait_exit(), 1);
  // The same 4096 bytes: set-up must neither replace nor extend a file it cannot read as a
  // database.
  EXPECT_EQ(root_.read_file("/switch/config.db"), std::string(4096, 'x'));
  EXPECT_FALSE(root_.exists("/tmp/boot-applied"));
}

TEST_F(StartupTest, ConsoleLoginAsksUntilTheCheckPasses) {
  set_up_database();
  set_applied<CredentialsConfig>("console_login", int32_t{1});
  auto cli = start();
  ASSERT_TRUE(cli->wait_for("Username: ")) << cli->output();
  cli->write("admin\r");
  ASSERT_TRUE(cli->wait_for("Password: ")) << cli->output();
  // Typed before the program turns echo off, the password would be shown by the terminal itself,
  // and the check that "secret" appears nowhere would fail.
  ASSERT_TRUE(cli->wait_until_echo_off());
  cli->write("secret\r");
  // The comparison is exact, so the message must not say whether the name or the password was
  // wrong, and the login starts again from the name.
  EXPECT_EQ(cli->read_until("Username: "), "\r\nUser name or password incorrect\r\nUsername: ");

  // The blanks around the name are dropped, as with the authenticate word.
  cli->write(" admin \r");
  ASSERT_TRUE(cli->wait_for("Password: ")) << cli->output();
  ASSERT_TRUE(cli->wait_until_echo_off());
  cli->write("admin\r");
  EXPECT_EQ(cli->read_until(kPrompt), "\r\n" + std::string(kPrompt));
  EXPECT_EQ(cli->output().find("secret"), std::string::npos);
  type(*cli, "exit\r");
  EXPECT_EQ(cli->wait_exit(), 1);
}

TEST_F(StartupTest, AnUnreadableAccountOpensNoConsoleSession) {
  set_up_database();
  // SQLite keeps text that it cannot convert even in an integer column, so the row exists but its
  // flag cannot be read. The program must then end and not take the login as switched off.
  set_applied<CredentialsConfig>("console_login", "not a flag");
  auto cli = start();
  EXPECT_NE(cli->wait_exit(), 0);
  EXPECT_EQ(cli->output().find(kPrompt), std::string::npos) << cli->output();
}

TEST_F(StartupTest, TheEndOfInputEndsTheLoginAndTheSession) {
  set_up_database();
  // With input from a pipe, closing it is the end of input at the prompt, which gives status 0.
  auto plain = start({"remote"}, {.stdin_pipe = true});
  ASSERT_TRUE(plain->wait_for(kPrompt)) << plain->output();
  plain->close_input();
  EXPECT_EQ(plain->wait_exit(), 0);

  set_applied<CredentialsConfig>("console_login", int32_t{1});
  auto login = start({}, {.stdin_pipe = true});
  ASSERT_TRUE(login->wait_for("Username: ")) << login->output();
  login->close_input();
  EXPECT_EQ(login->wait_exit(), 0);
  // Nothing may follow the closed input: neither a refusal nor another question for the name.
  EXPECT_EQ(login->unread(), "");
}

}  // namespace
}  // namespace quarvel::cli
