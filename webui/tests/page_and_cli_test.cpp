// The web server and the CLI, both the real programs, staging changes of one record at
// the same moment: neither change is built over a read taken before the other's row.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "api_fixture.hpp"
#include "build_paths.h"
#include "db/config_db.hpp"
#include "json/value.hpp"
#include "pty_process.hpp"
#include "tables/config_traits.hpp"
#include "tables/records.hpp"
#include "temp_root.hpp"
#include "web_fixture.hpp"

namespace quarvel::webui::test {
namespace {

using namespace std::chrono_literals;

TEST(PageAndCli, ChangesOfOneRecordStagedTogetherAreBothKept) {
  testing::TempRoot root;
  prepare_board(root);
  const std::uint16_t port = free_port();
  root.write_file("/tmp/quarvel-webui-config", "http_port=" + std::to_string(port) + "\n");
  ServerProcess server(root, port);
  const std::string cookie = login_cookie(port);
  const HttpReply page = get(port, "/api.php/v1/config", {{"Cookie", cookie}});
  ASSERT_EQ(page.status, 200) << page.body;

  testing::PtyProcess cli(QUARVEL_CLI_PROGRAM, {.args = {"remote"}});
  ASSERT_TRUE(cli.wait_for("Quarvel Switch# ")) << cli.output();
  ASSERT_TRUE(cli.wait_until_raw()) << cli.output();
  cli.write("configure\r");
  ASSERT_TRUE(cli.wait_for("Quarvel Switch(config)# ")) << cli.output();

  auto db = storage::open_config_db(false);
  for (int round = 0; round < 50; ++round) {
    const std::string name = "Page " + std::to_string(round);
    const std::string aging = std::to_string(1000 + round);
    const std::string body = with_member(page.body, "Switch_Name", json::Value(name));
    auto posted = std::async(std::launch::async, [&] {
      return http(port, {.method = "POST",
                         .target = "/api.php/v1/config",
                         .headers = {{"Cookie", cookie}, {"Content-Type", "application/json"}},
                         .body = body});
    });
    // The command follows the post by 0 to 96 ms: while the server reads and stages.
    std::this_thread::sleep_for(std::chrono::milliseconds(4 * (round % 25)));
    cli.write("mac-aging-time " + aging + "\r");
    // The prompt names the switch as staged: the page's name once it is.
    const auto said = cli.read_until("(config)# ");
    ASSERT_TRUE(said) << cli.unread();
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
