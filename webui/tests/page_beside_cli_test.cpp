// A page loaded in the browser while an administrator works at the command line: the
// web server, the real CLI on a terminal and the switch-application simulator. What the
// CLI staged survives the page's list edits, a page loaded before any commit is refused
// however the commit came about, and a post and a command a few milliseconds apart both
// keep their change.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "api_fixture.hpp"
#include "areas/table_list.hpp"
#include "build_paths.h"
#include "db/config_db.hpp"
#include "document/document_build.hpp"
#include "json/codec.hpp"
#include "pty_process.hpp"
#include "sql/executor.hpp"
#include "tables/config_traits.hpp"
#include "tables/records.hpp"
#include "web_fixture.hpp"

namespace quarvel::webui::test {
namespace {

using namespace std::chrono_literals;

// The CLI program on a terminal, typed at line by line.
class CliSession {
 public:
  CliSession()
      : cli_(std::make_unique<testing::PtyProcess>(QUARVEL_CLI_PROGRAM,
                                                   testing::PtyOptions{.args = {"remote"}})) {
    EXPECT_TRUE(cli_->wait_for("Quarvel Switch# ")) << cli_->output();
  }

  // Types `line` and waits for the prompt of `mode` ("(config)#") after it.
  void enter(std::string_view line, std::string_view mode) {
    type(std::string(line) + "\r");
    const std::string prompt = "Quarvel Switch" + std::string(mode) + " ";
    EXPECT_TRUE(cli_->read_until(prompt)) << line << ": " << cli_->unread();
  }
  // Keys typed once the program reads raw keys again.
  void type(std::string_view keys) {
    EXPECT_TRUE(cli_->wait_until_raw()) << cli_->output();
    cli_->write(keys);
  }
  std::optional<std::string> read_until(std::string_view text) { return cli_->read_until(text); }

 private:
  std::unique_ptr<testing::PtyProcess> cli_;
};

json::Array& list_of(json::Value& doc, std::string_view key) {
  return *doc.as_object()->find(key)->as_array();
}

// Applied rows of a list table as "key:value" for the member `shown` picks.
template <class R, class F>
std::vector<std::string> applied_entries(F shown) {
  auto db = storage::open_config_db(false);
  std::vector<std::string> out;
  for (const int32_t key : MultiRowConfig<R>::applied_mark_nos(db)) {
    auto row = MultiRowConfig<R>::load_staged_or_applied(db, false, key);
    out.push_back(std::to_string(key) + ":" + (row ? shown(*row) : "<none>"));
  }
  return out;
}

// The tables that hold a staged row.
std::vector<std::string> staged_tables() {
  auto db = storage::open_config_db(false);
  std::vector<std::string> tables;
  for_each_record_type([&]<class R>() {
    auto rows = sql::fetch<R>(
        db, sql::select<R>().filter(sql::eq(sql::column<R>("applied_status"), int32_t{0})));
    if (rows && !rows->empty()) tables.emplace_back(R::kTable);
  });
  return tables;
}

// The document of the applied rows as built now, as a JSON value.
json::Value applied_document() {
  auto db = storage::open_config_db(false);
  return bidir_data::build_config_json(db).serialize();
}

std::string with_switch_name(const std::string& doc_text, const std::string& name) {
  return with_member(doc_text, "Switch_Name", json::Value(name));
}

TEST(PageBesideCli, RemovingAListEntryOnAnOldPageKeepsTheCliChangesOfTheOthers) {
  ApiSwitch s;
  // Three watchdogs and three QoS rules, applied.
  json::Value doc = parse(s.get("/api.php/v1/config").body);
  for (int n = 1; n <= 3; ++n) {
    json::Object dog;
    dog.insert_or_assign("Port", json::Value(n));
    dog.insert_or_assign("Description", json::Value(""));
    dog.insert_or_assign("Enable", json::Value(true));
    dog.insert_or_assign("NotifyOnBounce", json::Value(false));
    dog.insert_or_assign("Hostname", json::Value("192.0.2." + std::to_string(n)));
    dog.insert_or_assign("StartupDelay", json::Value(300));
    dog.insert_or_assign("PingInterval", json::Value(300));
    dog.insert_or_assign("FailureThreshold", json::Value(3));
    dog.insert_or_assign("CutPowerFor", json::Value(60));
    dog.insert_or_assign("Link", json::Value(false));
    dog.insert_or_assign("Action", json::Value("BOUNCE POWER"));
    list_of(doc, "PingWatchdogs").emplace_back(std::move(dog));
    json::Object rule;
    rule.insert_or_assign("Port", json::Value(0));
    rule.insert_or_assign("Type", json::Value("DSCP"));
    rule.insert_or_assign("Value", json::Value(std::to_string(11 * n)));
    rule.insert_or_assign("Queue", json::Value(std::to_string(n - 1)));
    rule.insert_or_assign("Enable", json::Value(true));
    list_of(doc, "QoSRules").emplace_back(std::move(rule));
  }
  ASSERT_EQ(s.post("/api.php/v1/config", json::to_text(doc)).body, R"({"result":"Ok"})");
  ASSERT_EQ(s.post("/api.php/v1/apply").body, R"({"result":"Ok"})");
  const auto hosts = [] {
    return applied_entries<PingWatchdogConfig>([](const auto& r) { return r.hostname; });
  };
  const auto rules = [] {
    return applied_entries<QosRuleConfig>(
        [](const auto& r) { return r.value + "/" + std::to_string(r.queue); });
  };
  ASSERT_EQ(hosts(), (std::vector<std::string>{"1:192.0.2.1", "2:192.0.2.2", "3:192.0.2.3"}));
  ASSERT_EQ(rules(), (std::vector<std::string>{"1:11/0", "2:22/1", "3:33/2"}));

  // The page is loaded; then entry 3 of each list changes at the command line.
  json::Value page = parse(s.get("/api.php/v1/config").body);
  {
    CliSession cli;
    cli.enter("configure", "(config)#");
    cli.enter("watchdog 3", "(watchdog 3)#");
    cli.enter("host 10.7.7.3", "(watchdog 3)#");
    cli.enter("exit", "(config)#");
    cli.enter("qos 3", "(qos-rule 3)#");
    cli.enter("queue 7", "(qos-rule 3)#");
    cli.enter("exit", "(config)#");
  }
  // The page removes entry 2 of each list, then saves and applies.
  for (const char* list : {"PingWatchdogs", "QoSRules"}) {
    list_of(page, list).erase(list_of(page, list).begin() + 1);
  }
  ASSERT_EQ(s.post("/api.php/v1/config", json::to_text(page)).body, R"({"result":"Ok"})");
  ASSERT_EQ(s.post("/api.php/v1/apply").body, R"({"result":"Ok"})");

  EXPECT_EQ(hosts(), (std::vector<std::string>{"1:192.0.2.1", "3:10.7.7.3"}));
  EXPECT_EQ(rules(), (std::vector<std::string>{"1:11/0", "3:33/7"}));
  EXPECT_FALSE(pending());
  json::Value shown = parse(s.get("/api.php/v1/config").body);
  ASSERT_EQ(list_of(shown, "PingWatchdogs").size(), 2u);
  EXPECT_EQ(member(list_of(shown, "PingWatchdogs")[1], "Hostname"), "10.7.7.3");
  ASSERT_EQ(list_of(shown, "QoSRules").size(), 2u);
  EXPECT_EQ(member(list_of(shown, "QoSRules")[1], "Queue"), "7");
}

// The web apply commits what the CLI staged: a page loaded before it would put it back.
TEST(PageBesideCli, APageLoadedBeforeAWebApplyOfCliChangesIsRefused) {
  ApiSwitch s;
  const std::string page = s.get("/api.php/v1/config").body;
  ASSERT_EQ(member(parse(page), "Options_MAC_Aging"), "300");
  {
    CliSession cli;
    cli.enter("configure", "(config)#");
    cli.enter("mac-aging-time 777", "(config)#");
  }
  ASSERT_EQ(s.post("/api.php/v1/apply").body, R"({"result":"Ok"})");

  const Answer stale = s.post("/api.php/v1/config", with_switch_name(page, "Old page"));
  EXPECT_EQ(stale.status, 409) << stale.body;
  EXPECT_EQ(staged_tables(), std::vector<std::string>{});
  const json::Value shown = parse(s.get("/api.php/v1/config").body);
  EXPECT_EQ(member(shown, "Options_MAC_Aging"), "777");
  EXPECT_EQ(member(shown, "Switch_Name"), member(parse(page), "Switch_Name"));
}

// A CLI apply during which another session stages a switch change commits the rest and
// leaves the switch row staged: that too makes an open page stale, and the server's
// document shows what was committed.
TEST(PageBesideCli, APageLoadedBeforeAPartialCliApplyIsRefused) {
  ApiSwitch s;
  const std::string page = s.get("/api.php/v1/config").body;
  // The switch application holds the port's line until the other session has staged.
  s.sw().script(fake_switch::Match::prefix("qos shaper "),
                fake_switch::Reply().after(std::chrono::milliseconds(60000)));
  CliSession applying;
  applying.enter("configure", "(config)#");
  applying.enter("interface 3", "(port 3)#");
  applying.enter("qos txlimit 5000", "(port 3)#");
  applying.enter("end", "(apply?)#");
  applying.type("apply\r");
  ASSERT_TRUE(s.sw().wait_for(
      [](const fake_switch::SwitchState& state) {
        const auto lines = state.lines();
        return std::ranges::any_of(
            lines, [](const std::string& line) { return line.starts_with("qos shaper "); });
      },
      std::chrono::milliseconds(20000)));
  {
    CliSession other;
    other.enter("configure", "(config)#");
    other.enter("mac-aging-time 999", "(config)#");
  }
  s.sw().release_delayed();
  const auto said = applying.read_until("Quarvel Switch# ");
  ASSERT_TRUE(said);
  EXPECT_NE(said->find("Not applied: switchconfigs changed during the apply"), std::string::npos)
      << *said;
  ASSERT_EQ(staged_tables(), std::vector<std::string>{"switchconfigs"});

  const Answer stale = s.post("/api.php/v1/config", with_switch_name(page, "Old page"));
  EXPECT_EQ(stale.status, 409) << stale.body;
  {
    auto db = storage::open_config_db(false);
    const auto staged = SingleRowConfig<SwitchConfig>::load_staged_or_applied(db, true);
    ASSERT_TRUE(staged);
    EXPECT_EQ(staged->mac_aging_time, 999);
    EXPECT_EQ(staged->name, member(parse(page), "Switch_Name"));
  }
  EXPECT_EQ(staged_tables(), std::vector<std::string>{"switchconfigs"});
  const auto tx_limit = [](const json::Value& doc) {
    return member(doc.as_object()->find("Ports")->as_array()->at(2), "TxLimit");
  };
  const json::Value shown = parse(s.get("/api.php/v1/config").body);
  EXPECT_NE(tx_limit(shown), tx_limit(parse(page)));
  EXPECT_EQ(tx_limit(shown), tx_limit(applied_document()));
  EXPECT_EQ(member(shown, "Options_MAC_Aging"), "300");
}

// The real web server and the CLI stage two members of the switch row at the same
// moment, 50 times: each change is built over the other's row, never over a read taken
// before it.
TEST(PageBesideCli, APostAndACliCommandStagedTogetherKeepBothChanges) {
  testing::TempRoot root;
  prepare_board(root);
  ServerProcess server(root, WebSettings{});
  const std::uint16_t port = server.http_port();
  const std::string cookie = login_cookie(port);
  const HttpReply page = get(port, "/api.php/v1/config", {{"Cookie", cookie}});
  ASSERT_EQ(page.status, 200) << page.body;
  CliSession cli;
  cli.enter("configure", "(config)#");

  auto db = storage::open_config_db(false);
  for (int round = 0; round < 50; ++round) {
    const std::string name = "Page " + std::to_string(round);
    const std::string body = with_switch_name(page.body, name);
    auto posted = std::async(std::launch::async, [&] {
      return http(port, {.method = "POST",
                         .target = "/api.php/v1/config",
                         .headers = {{"Cookie", cookie}, {"Content-Type", "application/json"}},
                         .body = body});
    });
    // The command follows the post by 0 to 96 ms: while the server reads and stages.
    std::this_thread::sleep_for(std::chrono::milliseconds(4 * (round % 25)));
    cli.type("mac-aging-time " + std::to_string(1000 + round) + "\r");
    // The prompt names the switch as staged: the page's name once it is.
    const auto said = cli.read_until("(config)# ");
    ASSERT_TRUE(said);
    EXPECT_EQ(said->find("rror"), std::string::npos) << *said;
    const HttpReply reply = posted.get();
    ASSERT_EQ(reply.status, 200) << reply.body;

    const auto staged = SingleRowConfig<SwitchConfig>::load_staged_or_applied(db, true);
    ASSERT_TRUE(staged);
    EXPECT_EQ(staged->name, name) << "round " << round;
    EXPECT_EQ(staged->mac_aging_time, 1000 + round) << "round " << round;
  }
}

}  // namespace
}  // namespace quarvel::webui::test
