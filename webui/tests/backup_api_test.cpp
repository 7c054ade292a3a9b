/*
 * Drives backup, restore and factory reset over HTTP and checks the answers against the database,
 * the switch log and the simulator. A post or a restore stages changes, which pending() sees, and
 * the apply turns them into the document that a later get returns. The round trip therefore looks
 * at the document before the restore, between restore and apply, and after the apply. A refused
 * archive must leave nothing staged, and a refused reset must leave the database in place.
 */
#include <gtest/gtest.h>

#include <string>

#include "api_fixture.hpp"
#include "backup/tar.hpp"
#include "db/config_db.hpp"
#include "json/value.hpp"
#include "routes/api_support.hpp"
#include "store/apply.hpp"

namespace quarvel::webui::test {
namespace {

// Changes the switch's name through the API and applies it.
void rename_and_apply(ApiSwitch& s, const std::string& name) {
  const std::string doc = s.get("/api.php/v1/config").body;
  ASSERT_EQ(s.post("/api.php/v1/config", with_member(doc, "Switch_Name", name)).status, 200);
  ASSERT_EQ(s.post("/api.php/v1/apply").body, R"({"result":"Ok"})");
}

class BackupRoundTrip : public ::testing::TestWithParam<const char*> {};

TEST_P(BackupRoundTrip, RestoreBringsTheBackedUpConfigurationBackAfterTheApply) {
  ApiSwitch s(GetParam());
  rename_and_apply(s, "Before");
  const std::string before = s.get("/api.php/v1/config").body;

  const Answer backup = s.get("/api/v1/backup");
  ASSERT_EQ(backup.status, 200);
  EXPECT_EQ(backup.content_type, "application/octet-stream");
  const std::string disposition(backup.headers.get("Content-Disposition").value_or(""));
  EXPECT_TRUE(disposition.starts_with("attachment; filename=\"")) << disposition;
  EXPECT_TRUE(disposition.ends_with("_Before.qcfg\"")) << disposition;
  auto members = qcfg::tar_read_members(backup.body);
  ASSERT_TRUE(members) << members.error();
  ASSERT_FALSE(members->empty());
  EXPECT_EQ(members->front().name, "www/config.json");

  rename_and_apply(s, "After");
  // Makes sure there is a difference to undo; without it the final comparison would pass even if
  // the restore did nothing.
  ASSERT_NE(s.get("/api.php/v1/config").body, before);

  const Answer restored = s.post("/api.php/v1/restore", backup.body, "application/octet-stream");
  ASSERT_EQ(restored.status, 200);
  const json::Value summary = parse(restored.body);
  EXPECT_EQ(member(summary, "result"), "Ok") << restored.body;
  const json::Value doc = parse(before);
  EXPECT_EQ(member(summary, "IP"), member(doc, "IPv4_Address"));
  EXPECT_EQ(member(summary, "Mode"), member(doc, "IPv4_Mode"));
  EXPECT_EQ(member(summary, "Port"), member(doc, "HTTPS_Port"));
  ASSERT_NE(summary.as_object()->find("warnings"), nullptr);
  EXPECT_NE(summary.as_object()->find("warnings")->as_array(), nullptr);
  // Staged only, until the apply.
  EXPECT_TRUE(pending());
  EXPECT_EQ(member(parse(s.get("/api.php/v1/config").body), "Switch_Name"), "After");

  ASSERT_EQ(s.post("/api.php/v1/apply").body, R"({"result":"Ok"})");
  const json::Value after = parse(s.get("/api.php/v1/config").body);
  // The version is set to 0 on both sides because the applies in between may move it. The rest of
  // the document has to match exactly.
  auto strip_version = [](json::Value v) {
    v.as_object()->insert_or_assign("Config_Version", json::Value(0));
    return json::to_text(v);
  };
  EXPECT_EQ(strip_version(after), strip_version(doc));
}

INSTANTIATE_TEST_SUITE_P(Models, BackupRoundTrip, ::testing::Values(kModel14, kModel8));

TEST(Restore, ArchivesThatCannotBeUsedStageNothing) {
  ApiSwitch s;
  const std::string archive = s.get("/api/v1/backup").body;
  auto members = qcfg::tar_read_members(archive);
  ASSERT_TRUE(members);

  // A name with a control character in it, written into the archive by hand.
  auto tampered_members = *members;
  std::string& text = tampered_members.front().data;
  const auto at = text.find("\"Switch_Name\"");
  ASSERT_NE(at, std::string::npos);
  // Finds the colon after the key, then the opening quote of the value, and steps past it. In
  // "Switch_Name":"x" the colon is at 13, the quote at 14 and the value starts at 15.
  const auto value_start = text.find('"', text.find(':', at)) + 1;
  // Inserts the six characters of a JSON escape, not the control byte itself, so the text still
  // parses and the refusal has to come from the decoded value.
  text.insert(value_start, "\\u0007");
  const std::string tampered = qcfg::tar_write_members(tampered_members);

  auto without_config = *members;
  without_config.front().name = "www/other.json";

  // The cut at 700 bytes keeps the first 512-byte tar block and 188 bytes of what follows, so the
  // archive ends inside a block.
  for (const std::string& body :
       {tampered, std::string("not an archive"), qcfg::tar_write_members(without_config),
        archive.substr(0, 700)}) {
    const Answer a = s.post("/api.php/v1/restore", body, "application/octet-stream");
    EXPECT_EQ(member(parse(a.body), "result"), "Error") << a.body;
    EXPECT_NE(member(parse(a.body), "error"), "<none>") << a.body;
    EXPECT_FALSE(pending()) << a.body;
  }
  EXPECT_TRUE(logged(s.root(), "WEBSERVER restore failed: "));
}

TEST(Backup, FileNameReplacesWhatCannotStandInAHeader) {
  // The space and the slash become one dash each, while the two bytes C3 A9 together become a
  // single dash.
  EXPECT_EQ(sanitize_file_name("192.168.1.2_ZP8-14 x/y\xC3\xA9_Name.qcfg"),
            "192.168.1.2_ZP8-14-x-y-_Name.qcfg");
}

TEST(Backup, AMissingStatusFileStillDownloads) {
  ApiSwitch s;
  s.root().remove("/tmp/30sec.json");
  const Answer a = s.get("/api/v1/backup");
  EXPECT_EQ(a.status, 200);
  EXPECT_FALSE(a.body.empty());
}

TEST(FactoryReset, RemovesTheDatabaseOnlyWhenTheSwitchTakesTheReload) {
  ApiSwitch s;
  s.sw().refuse_connections();
  const Answer refused = s.get("/api.php/v1/factoryreset");
  EXPECT_EQ(refused.status, 500);
  EXPECT_EQ(member(parse(refused.body), "result"), "Error");
  EXPECT_TRUE(s.root().exists("/switch/config.db"));

  s.sw().accept_connections();
  // With 5 lines so far, the wait is for a sixth, and index 5 is the first line sent after this
  // point.
  const auto before = s.sw().lines().size();
  const Answer done = s.get("/api.php/v1/factoryreset");
  EXPECT_EQ(done.body, R"({"result":"OK"})");
  // The "-wal" and "-shm" files belong to SQLite's write-ahead log; left behind, they could be
  // taken for those of a new database.
  for (const char* f : {"/switch/config.db", "/switch/config.db-wal", "/switch/config.db-shm",
                        "/switch/config.db.reset"}) {
    EXPECT_FALSE(s.root().exists(f)) << f;
  }
  ASSERT_TRUE(s.sw().wait_for_lines(before + 1));
  EXPECT_EQ(s.sw().lines()[before], "reload cold");

  // Without a database the reload is still sent.
  EXPECT_EQ(s.get("/api.php/v1/factoryreset").body, R"({"result":"OK"})");
}

}  // namespace
}  // namespace quarvel::webui::test
