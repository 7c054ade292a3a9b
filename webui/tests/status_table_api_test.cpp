/*
 * Drives the status, table and log routes of the web API through a fixture that joins a temporary
 * root with a fake switch. A test plants files or scripts switch replies, sends a request, then
 * compares status, body and log. Several routes answer a default document when their file is
 * missing. The last test runs requests in parallel to show which routes wait for a running cable
 * test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <string>

#include "api_fixture.hpp"
#include "db/config_db.hpp"
#include "json/codec.hpp"
#include "json/value.hpp"
#include "status_readers/db_status_inputs.hpp"
#include "status_readers/status_files.hpp"

namespace quarvel::webui::test {
namespace {

// A JSON answer is compact with its members in name order: written again from
// its own value it is the same text.
void expect_canonical(const Answer& a) {
  EXPECT_EQ(a.content_type, "application/json");
  // A body such as {"b":1,"a":2} would come back as {"a":2,"b":1} and fail, as would one with
  // spaces between its members.
  EXPECT_EQ(json::to_text(parse(a.body)), a.body);
}

// A status file as the daemon writes it, with the given address and model.
void write_status(const ApiSwitch& s, const char* file, const std::string& ip) {
  auto db = storage::open_config_db(false);
  status::DbStatusInputs inputs(db);
  // Starts from a complete document built by the real reader, so the file has the full set of
  // members and just the address needs to be replaced.
  StatusDataJson st = bidir_data::read_status_30sec(inputs);
  st.ip_address = ip;
  s.root().write_file(file, json::encode_text(st));
}

TEST(StatusApi, SnapshotsAndAddressComeFromTheStatusFile) {
  ApiSwitch s;
  // No file: the default document.
  const Answer fallback = s.get("/api.php/v1/status/30sec");
  EXPECT_EQ(fallback.status, 200);
  expect_canonical(fallback);

  write_status(s, "/tmp/30sec.json", "10.1.2.3");
  const Answer snap = s.get("/api.php/v1/status/30sec?ignored=1");
  expect_canonical(snap);
  EXPECT_EQ(*parse(snap.body).as_object()->find("IP_Address")->as_string(), "10.1.2.3");
  // The address comes out of the same 30-second file, so it follows what was written there.
  EXPECT_EQ(s.get("/api.php/v1/clientip").body, R"({"IP":"10.1.2.3","result":"Ok"})");

  // The other two resolutions read their own files.
  for (const char* resolution : {"5min", "1hr"}) {
    const std::string route = std::string("/api.php/v1/status/") + resolution;
    write_status(s, (std::string("/tmp/") + resolution + ".json").c_str(),
                 std::string("10.0.0.") + (resolution[0] == '5' ? "5" : "1"));
    const Answer a = s.get(route);
    expect_canonical(a);
    EXPECT_EQ(*parse(a.body).as_object()->find("IP_Address")->as_string(),
              std::string("10.0.0.") + (resolution[0] == '5' ? "5" : "1"));
  }
}

TEST(StatusApi, BootIdIsTrimmedOrTheFixedText) {
  ApiSwitch s;
  EXPECT_EQ(s.get("/api.php/v1/bootid").body, R"({"BootID":"123123123123123","result":"Ok"})");
  // The trailing newline must not reach the JSON answer.
  s.root().write_file("/proc/sys/kernel/random/boot_id", "0f5e2c1a-8d3b-4a6e-9c71-2b4d5e6f7a8b\n");
  EXPECT_EQ(s.get("/api.php/v1/bootid").body,
            R"({"BootID":"0f5e2c1a-8d3b-4a6e-9c71-2b4d5e6f7a8b","result":"Ok"})");
}

TEST(TableApi, PortDetailQueryAndReplies) {
  ApiSwitch s;
  struct Case {
    const char* target;
    int status;
    const char* body;
  };
  // The port is read as a signed 32-bit number: 2147483648 is one above the largest, 2147483647. A
  // repeated port is refused, while an unknown parameter such as x is ignored.
  const Case cases[] = {
      {"/api.php/v1/portdetail", 400, "Failed to deserialize query string: missing field `port`"},
      {"/api.php/v1/portdetail?port=abc", 400,
       "Failed to deserialize query string: invalid digit found in string"},
      {"/api.php/v1/portdetail?port=2147483648", 400,
       "Failed to deserialize query string: number too large to fit in target "
       "type"},
      {"/api.php/v1/portdetail?port=1&port=2", 400,
       "Failed to deserialize query string: duplicate field `port`"},
      {"/api.php/v1/portdetail?port=3&x=y", 200,
       R"({"PortDetail":{"Detail":"simulated","Port":3}})"},
  };
  for (const Case& c : cases) {
    const Answer a = s.get(c.target);
    EXPECT_EQ(a.status, c.status) << c.target;
    EXPECT_EQ(a.body, c.body) << c.target;
  }
  // Ports the switch does not have never reach it.
  EXPECT_EQ(s.get("/api.php/v1/portdetail?port=15").status, 400);
  // -1 is a valid number for the parser, so this refusal comes from the range of ports and not
  // from reading the query.
  EXPECT_EQ(s.get("/api.php/v1/portdetail?port=-1").status, 400);
  for (const auto& line : s.sw().lines()) {
    // The space before the number keeps a command ending in, say, 115 from matching.
    EXPECT_FALSE(line.ends_with(" 15") || line.ends_with(" -1")) << line;
  }

  s.sw().script(fake_switch::Match::prefix("get port detail"), "no json here");
  // A reply that isn't JSON still gives an answer with an empty object; the failure shows in the
  // log.
  EXPECT_EQ(s.get("/api.php/v1/portdetail?port=2").body, R"({"PortDetail":{}})");
  EXPECT_TRUE(logged(s.root(), "WEBSERVER ICLI command failed: "));
}

TEST(TableApi, CableTestAnswersItsResultOrAnError) {
  ApiSwitch s;
  // Indexes here start at 0 and the API counts from 1: ports[1] is port 2, and status[2] appears
  // as Pair_3_Status.
  s.sw().update([](fake_switch::SwitchState& st) { st.ports[1].cable.status[2] = "Short"; });
  const Answer a = s.get("/api.php/v1/CableDiagnostics?port=2");
  EXPECT_EQ(a.status, 200);
  expect_canonical(a);
  // Kept in a variable because cd points into it and is used in the lines below.
  const json::Value v = parse(a.body);
  const auto* cd = v.as_object()->find("CableDiagnostics");
  ASSERT_NE(cd, nullptr) << a.body;
  EXPECT_EQ(*cd->as_object()->find("Pair_3_Status")->as_string(), "Short");
  EXPECT_EQ(*cd->as_object()->find("Pair_1_Length")->as_u64(), 12u);

  s.sw().script(fake_switch::Match::prefix("veriphy"),
                fake_switch::Reply("x").with(fake_switch::Fault::EofMidReply));
  // The connection ends in the middle of the reply, which the route reports as 502 with an error
  // document and a log line.
  const Answer failed = s.get("/api.php/v1/CableDiagnostics?port=2");
  EXPECT_EQ(failed.status, 502);
  EXPECT_EQ(*parse(failed.body).as_object()->find("result")->as_string(), "Error");
  EXPECT_TRUE(logged(s.root(), "WEBSERVER Failed to run cable diagnostics: "));
}

TEST(TableApi, MacTableDiscoveryAndTheirFiles) {
  ApiSwitch s;
  // A missing file gives an empty table to the client and a line in the log.
  EXPECT_EQ(s.get("/api.php/v1/mactable").body, R"({"MACTable":[]})");
  EXPECT_TRUE(logged(s.root(), "WEBSERVER failed to retrieve mactable.json, "));
  s.root().write_file("/tmp/mactable.json",
                      R"({"MACTable":[{"MAC":"00:11:22:33:44:55","Port":"3","VLAN_ID":1,)"
                      R"("Manufacturer":"Acme","Last_IP":"10.0.0.9"}]})");
  const std::string table = s.get("/api.php/v1/mactable").body;
  // The file lists MAC first, but the answer puts the members in name order, starting with
  // Last_IP. The file's text is therefore parsed and written anew, not passed through.
  EXPECT_EQ(table,
            R"({"MACTable":[{"Last_IP":"10.0.0.9","MAC":"00:11:22:33:44:55","Manufacturer":"Acme",)"
            R"("Port":"3","VLAN_ID":1}]})");

  const Answer clear = s.post("/api.php/v1/mactable", "anything", "text/plain");
  EXPECT_EQ(clear.status, 501);
  EXPECT_EQ(clear.body, R"({"error":"clearing the MAC table is not supported","result":"Error"})");
  // The refused request must leave the table as it was.
  EXPECT_EQ(s.get("/api.php/v1/mactable").body, table);

  EXPECT_EQ(s.get("/api.php/v1/discovery").body, R"({"Discovery":[]})");
  s.root().write_file("/tmp/discovery.json", "not a document");
  // A file that can't be parsed gives the same empty list as a missing one.
  EXPECT_EQ(s.get("/api.php/v1/discovery").body, R"({"Discovery":[]})");
}

TEST(TableApi, SwitchLogReadAndClear) {
  ApiSwitch s;
  s.root().remove("/var/log/messages");
  EXPECT_EQ(s.get("/api.php/v1/syslog").body, R"({"messages":""})");
  // Clearing a log that doesn't exist succeeds and must not create the file.
  EXPECT_EQ(s.get("/api.php/v1/syslog/clear").body, R"({"result":"Ok"})");
  EXPECT_FALSE(s.root().exists("/var/log/messages"));

  s.root().write_file("/var/log/messages", "a\nb\r\nc\n");
  // Both line endings become a plain newline between lines, and the last line has none after it:
  // "a\nb\r\nc\n" is answered as a, b and c joined by two newlines.
  EXPECT_EQ(s.get("/api.php/v1/syslog").body, R"({"messages":"a\nb\nc"})");
  EXPECT_EQ(s.get("/api.php/v1/syslog/clear").body, R"({"result":"Ok"})");
  EXPECT_EQ(s.get("/api.php/v1/syslog").body, R"({"messages":""})");

  // A log that cannot be removed.
  std::filesystem::create_directories(s.root().path("/var/log/messages/x"));
  // A directory with an entry in it now stands at the log's path, so a plain removal fails.
  const Answer failed = s.get("/api.php/v1/syslog/clear");
  EXPECT_EQ(failed.status, 500);
  EXPECT_EQ(*parse(failed.body).as_object()->find("result")->as_string(), "Error");
}

TEST(LockRules, ALockedTaskHoldsBackLockedRoutesOnly) {
  ApiSwitch s;
  // The cable test holds config_lock until its reply is let go below; the delay only
  // bounds a run that fails before that.
  s.sw().script(fake_switch::Match::prefix("veriphy"),
                fake_switch::Reply("GigabitEthernet 1/2 OK").after(fake_switch::Millis(30000)));
  // Counts finished requests. Each of the two tasks takes its number after its answer has arrived,
  // so the lower number finished first. Declared before the futures, it outlives the tasks that
  // refer to it.
  std::atomic<int> order{0};
  auto cable = std::async(std::launch::async, [&] {
    auto a = s.get("/api.php/v1/CableDiagnostics?port=2");
    return std::pair{a.status, ++order};
  });
  // The status request may start only once the switch has received the cable command; otherwise it
  // could get the lock first and the order would prove nothing. If this assertion fails, the
  // future's destructor still waits for the cable request, which the 30 s delay bounds.
  ASSERT_TRUE(s.sw().wait_for([](const fake_switch::SwitchState& st) {
    for (const auto& l : st.lines()) {
      if (l.starts_with("veriphy")) return true;
    }
    return false;
  }));
  auto status = std::async(std::launch::async, [&] {
    auto a = s.get("/api.php/v1/status/30sec");
    return std::pair{a.status, ++order};
  });
  // Neither locked nor blocking: answered while the cable test still runs.
  EXPECT_EQ(s.get("/api.php/v1/bootid").status, 200);
  EXPECT_EQ(s.get("/api.php/v1/applystatus").status, 200);
  EXPECT_EQ(s.get("/api.php/v1/portdetail?port=1").status, 200);
  // Zero means that neither task has finished, so the three answers above came while the cable
  // test was still held.
  EXPECT_EQ(order.load(), 0);
  // Must come before the get() calls below, which would otherwise sit out the full delay.
  s.sw().release_delayed();
  const auto [cable_status, cable_at] = cable.get();
  const auto [status_status, status_at] = status.get();
  EXPECT_EQ(cable_status, 200);
  EXPECT_EQ(status_status, 200);
  // Expected is 1 for the cable test and 2 for the status request, which had to wait for the lock.
  EXPECT_LT(cable_at, status_at);
}

}  // namespace
}  // namespace quarvel::webui::test
