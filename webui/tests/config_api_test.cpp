/*
 * Drives the configuration endpoints of the web API against a simulated switch and checks both the
 * answer and what is left in the configuration database. Each test builds its own ApiSwitch,
 * usually takes the current document from a GET, edits one member and posts it back. A post only
 * adds staged rows beside the applied ones; a later apply promotes them and a discard drops them.
 * The tests therefore look at pending(), at rows loaded straight from the database and at a fresh
 * GET, since an answer alone does not show which rows changed.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api_fixture.hpp"
#include "areas/snmp.hpp"
#include "areas/switch.hpp"
#include "backup/tar.hpp"
#include "db/config_db.hpp"
#include "json/codec.hpp"
#include "json/value.hpp"
#include "simulator_process.hpp"
#include "sql/executor.hpp"
#include "store/apply.hpp"
#include "tables/column_rules.hpp"
#include "tables/config_traits.hpp"
#include "tables/records.hpp"

namespace quarvel::webui::test {
namespace {

// The newest staged switch row's configuration version, or -1.
std::int64_t staged_version() {
  auto db = storage::open_config_db(false);
  // Passing true asks for a staged row only: with nothing staged the result is empty and does not
  // fall back to the applied row.
  auto row = SingleRowConfig<SwitchConfig>::load_staged_or_applied(db, true);
  return row ? row->config_version : -1;
}

std::string with_member(const std::string& doc_text, const std::string& key,
                        const std::string& value) {
  // The qualifier is needed: an unqualified call would find only this function, which hides the
  // one in test and takes no json::Value.
  return test::with_member(doc_text, key, json::Value(value));
}

std::string with_switch_name(const std::string& doc_text, const std::string& name) {
  return with_member(doc_text, "Switch_Name", name);
}

TEST(ConfigApi, PostStagesOnlyAndApplyMakesItTheDocument) {
  ApiSwitch s;
  const Answer first = s.get("/api.php/v1/config");
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.content_type, "application/json");
  const json::Value doc = parse(first.body);
  EXPECT_EQ(member(doc, "Credentials_HashedPassword"), "");
  // An exact count, so adding or removing a top-level member of the document means updating it
  // here.
  EXPECT_EQ(doc.as_object()->size(), 148u);

  // Staged twice: two raised versions, the applied document unchanged.
  const std::string changed = with_switch_name(first.body, "Lab switch");
  // Both posts carry the version of the applied document, and the second is still accepted, so
  // staging does not itself make a page stale. If the applied version is 7, the posts stage 8 and
  // then 9, which is the +2 expected below.
  for (int i = 0; i < 2; ++i) {
    const Answer posted = s.post("/api.php/v1/config", changed);
    EXPECT_EQ(posted.status, 200);
    EXPECT_EQ(posted.body, R"({"result":"Ok"})");
  }
  const auto applied_version =
      static_cast<std::int64_t>(*doc.as_object()->find("Config_Version")->as_u64());
  EXPECT_EQ(staged_version(), applied_version + 2);
  // A GET serves the applied rows, so it stays byte for byte the same while changes are staged.
  EXPECT_EQ(s.get("/api.php/v1/config").body, first.body);

  const Answer applied = s.post("/api.php/v1/apply");
  EXPECT_EQ(applied.body, R"({"result":"Ok"})");
  EXPECT_FALSE(pending());
  EXPECT_FALSE(s.root().exists("/tmp/applying-updates"));
  const json::Value after = parse(s.get("/api.php/v1/config").body);
  EXPECT_EQ(member(after, "Switch_Name"), "Lab switch");
  EXPECT_EQ(member(after, "Credentials_HashedPassword"), "");

  // The page from before the apply would undo it: refused, nothing staged.
  const Answer stale = s.post("/api.php/v1/config", with_switch_name(first.body, "Old page"));
  // first.body still carries the version read before the apply, which is how the conflict is
  // recognised.
  EXPECT_EQ(stale.status, 409);
  EXPECT_NE(member(parse(stale.body), "error").find("reload"), std::string::npos) << stale.body;
  EXPECT_FALSE(pending());

  // Nothing staged: still delivered and Ok.
  EXPECT_EQ(s.post("/api.php/v1/apply").body, R"({"result":"Ok"})");
}

TEST(ConfigApi, RefusedDocumentsAndBodiesStageNothing) {
  ApiSwitch s;
  const std::string doc = s.get("/api.php/v1/config").body;
  // The newline is a control character inside the text, and the error has to name the member that
  // holds it.
  const Answer control = s.post("/api.php/v1/config", with_switch_name(doc, "a\nb"));
  EXPECT_EQ(control.status, 422);
  EXPECT_EQ(member(parse(control.body), "result"), "Error");
  EXPECT_NE(member(parse(control.body), "error").find("Switch_Name"), std::string::npos)
      << control.body;
  EXPECT_FALSE(pending());

  // Only a failure status is required here; the exact code is left open.
  EXPECT_GE(s.post("/api.php/v1/config", "{\"Switch_Name\":1}").status, 400);
  EXPECT_FALSE(pending());
}

// A text longer than its column's bound is refused with the member's path and the rule,
// from a page post and from a restored archive alike; the bound itself is taken.
TEST(ConfigApi, OverLongTextsAreRefusedWithTheMemberThatHoldsThem) {
  ApiSwitch s;
  const std::string doc = s.get("/api.php/v1/config").body;
  const std::string bound = std::to_string(column_rules::kMaxTextBytes);
  const std::string huge(10 * 1024 * 1024, 'n');
  // Parses a new copy on each call, so doc itself stays unchanged for the other cases. Index 2 is
  // the third port, matching the zero-based Ports[2] in the expected path.
  auto with_port_name = [&](const std::string& name) {
    auto v = parse(doc);
    v.as_object()->find("Ports")->as_array()->at(2).as_object()->insert_or_assign(
        "Name", json::Value(name));
    return json::to_text(v);
  };
  struct Case {
    std::string body, error;  // error "": staged
  };
  // One byte over the bound is the smallest text refused, and exactly the bound is the largest
  // taken. The community has its own limit and its own wording, in characters instead of bytes.
  const Case cases[] = {
      {with_switch_name(doc, huge), "Switch_Name: must not be longer than " + bound + " bytes"},
      {with_port_name(std::string(column_rules::kMaxTextBytes + 1, 'p')),
       "Ports[2].Name: must not be longer than " + bound + " bytes"},
      {with_member(doc, "SNMP_Server_Community", std::string(snmp::kMaxTextBytes + 1, 'c')),
       "SNMP_Server_Community: Community must not be longer than " +
           std::to_string(snmp::kMaxTextBytes) + " characters"},
      {with_switch_name(doc, std::string(column_rules::kMaxTextBytes, 'n')), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const Answer a = s.post("/api.php/v1/config", c.body);
    if (c.error.empty()) {
      EXPECT_EQ(a.status, 200) << a.body.substr(0, 200);
      EXPECT_TRUE(pending());
      // Drops what the accepted case staged; otherwise the pending() checks that follow would see
      // its rows.
      EXPECT_EQ(s.post("/api.php/v1/discard").body, R"({"result":"Ok"})");
      continue;
    }
    EXPECT_EQ(a.status, 422);
    EXPECT_EQ(member(parse(a.body), "error"), c.error);
    EXPECT_FALSE(pending());
  }

  // The switch's own backup with the name made 10 MB long.
  auto members = qcfg::tar_read_members(s.get("/api/v1/backup").body);
  ASSERT_TRUE(members) << members.error();
  // The next line overwrites the first archive member, so it must be the configuration document.
  ASSERT_EQ(members->front().name, "www/config.json");
  members->front().data = with_switch_name(members->front().data, huge);
  const Answer restored =
      s.post("/api.php/v1/restore", qcfg::tar_write_members(*members), "application/octet-stream");
  EXPECT_EQ(member(parse(restored.body), "result"), "Error");
  // Searches for the message instead of comparing it whole, so a restore may put other text around
  // it.
  EXPECT_NE(member(parse(restored.body), "error")
                .find("Switch_Name: must not be longer than " + bound + " bytes"),
            std::string::npos)
      << restored.body.substr(0, 300);
  EXPECT_FALSE(pending());
}

TEST(ConfigApi, StagingIntoALockedDatabaseAnswersAnError) {
  ApiSwitch s;
  const std::string doc = with_switch_name(s.get("/api.php/v1/config").body, "Locked");
  auto holder = storage::open_config_db(false);
  // Holding an exclusive transaction on a second connection keeps the post from writing. The
  // document was fetched beforehand, so only the post meets the lock.
  ASSERT_TRUE(holder.run_statement("BEGIN EXCLUSIVE", {}));
  const Answer a = s.post("/api.php/v1/config", doc);
  // Released before the checks, so pending() is not itself run against the lock.
  ASSERT_TRUE(holder.run_statement("ROLLBACK", {}));
  EXPECT_EQ(a.status, 500);
  EXPECT_EQ(member(parse(a.body), "result"), "Error");
  EXPECT_FALSE(pending());
}

TEST(ConfigApi, DiscardDropsStagedRowsAndThePendingImport) {
  ApiSwitch s;
  const std::string doc = s.get("/api.php/v1/config").body;
  ASSERT_EQ(s.post("/api.php/v1/config", with_switch_name(doc, "Gone")).status, 200);
  ASSERT_TRUE(pending());
  // Written by hand, so the discard has a file to remove as well as rows.
  s.root().write_file("/switch/pending-import", "x");
  EXPECT_EQ(s.post("/api.php/v1/discard").body, R"({"result":"Ok"})");
  EXPECT_FALSE(pending());
  EXPECT_FALSE(s.root().exists("/switch/pending-import"));
  // Again, with nothing to discard and no file.
  EXPECT_EQ(s.post("/api.php/v1/discard").body, R"({"result":"Ok"})");
}

TEST(ConfigApi, ImportPasswordTrimsAndRefusesWhatCannotBeAPassword) {
  ApiSwitch s;
  struct Case {
    std::string body;
    int status;
    std::string answer;
  };
  // Whitespace alone trims down to nothing, so both bodies get the same answer: status 200 with
  // the failure in the result member.
  const Case refused[] = {
      {" \r\n\t ", 200, R"({"error":"empty password","result":"Error"})"},
      {"", 200, R"({"error":"empty password","result":"Error"})"},
  };
  for (const Case& c : refused) {
    const Answer a = s.post("/api.php/v1/importpassword", c.body, "text/plain");
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.body, c.answer);
  }
  // Trimming reaches only the ends, so the inner newline remains and is refused with 422.
  const Answer inner = s.post("/api.php/v1/importpassword", "pass\nword", "text/plain");
  EXPECT_EQ(inner.status, 422);
  EXPECT_EQ(member(parse(inner.body), "result"), "Error");
  EXPECT_FALSE(pending());

  EXPECT_EQ(s.post("/api.php/v1/importpassword", " N3w-secret\n", "text/plain").body,
            R"({"result":"Ok"})");
  auto db = storage::open_config_db(false);
  auto staged = SingleRowConfig<CredentialsConfig>::load_staged_or_applied(db, true);
  ASSERT_TRUE(staged);
  EXPECT_EQ(staged->password, "N3w-secret");
  // Only the credentials row is staged; a staged switch row would mean a raised Config_Version.
  EXPECT_FALSE(SingleRowConfig<SwitchConfig>::load_staged_or_applied(db, true))
      << "the version is not raised";
}

TEST(ConfigApi, ApplyThatCannotReachTheSwitchKeepsTheStagedRows) {
  ApiSwitch s;
  const std::string doc = s.get("/api.php/v1/config").body;
  ASSERT_EQ(s.post("/api.php/v1/config", with_switch_name(doc, "Unsent")).status, 200);
  s.sw().remove_socket();
  const Answer a = s.post("/api.php/v1/apply");
  // The failure is reported in the body, not the status, and under "Error" with a capital, unlike
  // the "error" of a refused post.
  EXPECT_EQ(a.status, 200);
  const json::Value v = parse(a.body);
  EXPECT_EQ(member(v, "result"), "Error");
  EXPECT_NE(member(v, "Error"), "<none>");
  EXPECT_TRUE(pending());
  EXPECT_FALSE(s.root().exists("/tmp/applying-updates"));
  // The GET must still show the name from before, as the staged one never became applied.
  EXPECT_EQ(member(parse(s.get("/api.php/v1/config").body), "Switch_Name"),
            member(parse(doc), "Switch_Name"));
}

// A flag that cannot be set or cleared does not stop the apply; the switch log says so.
TEST(ConfigApi, ApplyLogsAFlagItCannotSetOrClear) {
  ApiSwitch s;
  // A directory at the flag's path makes both creating and removing the file fail, even for a
  // process running as root.
  ASSERT_EQ(::mkdir(s.root().path("/tmp/applying-updates").c_str(), 0755), 0);
  EXPECT_EQ(s.post("/api.php/v1/apply").body, R"({"result":"Ok"})");
  std::vector<std::string> flag_lines;
  for (const auto& entry : s.root().switch_log_entries()) {
    if (entry.find("/tmp/applying-updates") != std::string::npos) flag_lines.push_back(entry);
  }
  // Comparing the whole list also fixes the order, setting before clearing, and rules out further
  // lines about the flag.
  EXPECT_EQ(flag_lines,
            (std::vector<std::string>{
                "WEBSERVER error setting /tmp/applying-updates: Failed to create file: Is a "
                "directory",
                "WEBSERVER error clearing /tmp/applying-updates: Failed to remove file: Is a "
                "directory"}));
}

TEST(ConfigApi, ApplyThatTheSwitchDoesNotConfirmKeepsTheStagedRows) {
  using Halt = testing::SimulatorProcess::Halt;
  ApiSwitch s;
  // Shortens the write limit to one second, so the stopped case fails quickly.
  testing::ShortIcliLimits limits({.write = std::chrono::seconds(1)});
  s.sw().remove_socket();
  for (const Halt halt : {Halt::Stop, Halt::Kill}) {
    SCOPED_TRACE(halt == Halt::Stop ? "stopped" : "killed");
    {
      // The inner scope closes this connection before the apply runs.
      auto db = storage::open_config_db(false);
      auto port = *MultiRowConfig<PortConfig>::load_staged_or_applied(db, false, 3);
      // Clearing the id makes the insert add a new row next to the applied one, and applied_status
      // 0 marks it as staged.
      port.id.reset();
      port.mtu = 9000;
      port.applied_status = 0;
      ASSERT_TRUE(sql::insert(db, port));
    }
    testing::SimulatorProcess sim(s.root(), testing::SimulatorProcess::slow_reader());
    // The post runs inside the callback, so the simulator is halted while the apply is under way.
    const Answer a = sim.halt_during(halt, [&] { return s.post("/api.php/v1/apply"); });
    const json::Value v = parse(a.body);
    EXPECT_EQ(member(v, "result"), "Error");
    EXPECT_TRUE(member(v, "Error").starts_with("not confirmed by the switch application: "))
        << a.body;
    EXPECT_TRUE(pending());
    EXPECT_FALSE(s.root().exists("/tmp/applying-updates"));
    auto db = storage::open_config_db(false);
    // Passing false loads the applied row: still 1528, not the staged 9000, so an unconfirmed
    // apply promotes nothing.
    EXPECT_EQ(MultiRowConfig<PortConfig>::load_staged_or_applied(db, false, 3)->mtu, 1528);
  }
}

TEST(ConfigApi, ApplyStatusFollowsTheFlagFile) {
  ApiSwitch s;
  EXPECT_EQ(s.get("/api.php/v1/applystatus").body, R"({"result":"OK","reverted":false})");
  // No apply is running here; the file alone turns the status to INPROGRESS.
  s.root().write_file("/tmp/applying-updates", "flag");
  EXPECT_EQ(s.get("/api.php/v1/applystatus").body, R"({"result":"INPROGRESS","reverted":false})");
}

}  // namespace
}  // namespace quarvel::webui::test
