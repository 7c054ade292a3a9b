/*
 * Checks how text replies and files from the switch become port status, spanning-tree, cable and
 * MAC table records. The parsers are fed literal replies, while the query tests call the readers
 * against FakeSwitch, whose state or scripted replies are set before the call; several then
 * compare the command lines it received. Where port rows matter, an AreaDb is filled first,
 * because the 10G rows of a spanning-tree reply get their port numbers from the SFP cages stored
 * there. Leaving the simulator out produces the connection failures.
 */
#include "status_readers/switch_status.hpp"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "area_test_db.hpp"
#include "fake_switch/fake_switch.hpp"
#include "status_readers/status_files.hpp"
#include "switch_access/icli_session.hpp"
#include "temp_root.hpp"

namespace quarvel::switch_access {
// gtest finds this by argument-dependent lookup, so it has to sit in the namespace of
// StpPortStatus. It makes a failed comparison of port maps readable.
void PrintTo(const StpPortStatus& p, std::ostream* os) {
  *os << "{" << p.port << ", " << p.role << ", " << p.state << ", " << p.priority << ", "
      << p.path_cost << "}";
}
}  // namespace quarvel::switch_access

namespace quarvel {
namespace {

using fake_switch::FakeSwitch;
using fake_switch::Fault;
using fake_switch::Match;
using fake_switch::Reply;
using fake_switch::SwitchState;
using switch_access::PortStatusError;
using switch_access::SfpCagePorts;
using switch_access::StpPortStatus;
using switch_access::StpStatus;

class SwitchStatusTest : public ::testing::Test {
 protected:
  testing::TempRoot root;
};

// Two cuts are at work. A first line that starts with "#" is dropped as the echo, and the text
// from the last "#" on is dropped as the prompt unless a "}" follows it. For "# echo\n{}# exit\n"
// the start moves past the first newline and the end falls on the second "#", which leaves "{}".
// The "}" rule protects a "#" inside a JSON string.
TEST(StripPromptLines, CutsTheEchoAndTheFinalPrompt) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"# get ports 3\n{\"a\":1}\n# exit\n", "{\"a\":1}\n"},
      {"{\"a\":1}\n", "{\"a\":1}\n"},
      {"no prompt at all", "no prompt at all"},
      {"# get ports 3", ""},                   // one line, the cut ends at its "#"
      {"#\n", ""},                             // a lone prompt line
      {"#", ""},                               // too short to hold an echo
      {"{\"a\":1}# x\n}", "{\"a\":1}# x\n}"},  // a "}" after the last "#" keeps it all
      {"# echo\n{\"a\":\"#\"}\n", "{\"a\":\"#\"}\n"},
      {"# echo\nbody # tail}x", "body # tail}x"},
      {"# echo\n{}# exit\n", "{}"},
      {"# a\n# b\n", ""},  // start after the echo, end at the last "#": nothing between
  };
  for (const auto& c : cases) EXPECT_EQ(switch_access::strip_prompt_lines(c.in), c.out) << c.in;
}

TEST(PortStatusErrorText, BothVariants) {
  // The response is put between quotes as it stands, without escaping, so its own quote shows up
  // bare in the expected text.
  PortStatusError e{PortStatusError::Kind::Status, 7, "EOF while parsing", "{\"N"};
  EXPECT_EQ(e.to_string(),
            "PortStatusError: \"Couldn't get port status for port: 7\", \n"
            "serdes_error: \"EOF while parsing\"\nresponse: \"{\"N\"");
  e.kind = PortStatusError::Kind::Power;
  // The port is signed and printed unchecked, even when it is negative.
  e.port = -1;
  EXPECT_EQ(e.to_string(),
            "PortStatusError: \"Couldn't get port power for port: -1\", \n"
            "serdes_error: \"EOF while parsing\"\nresponse: \"{\"N\"");
}

TEST_F(SwitchStatusTest, PortStatusFromTheSimulator) {
  FakeSwitch sw;
  sw.update([](SwitchState& s) {
    // The simulator's ports count from 0, so index 2 is the port queried as 3 below.
    s.ports[2].link_up = false;
    s.ports[2].tx_packets = 77;
    s.ports[2].counters = {1, 2, 3};
  });
  auto status = switch_access::get_port_status(3);
  ASSERT_TRUE(status) << status.error().to_string();
  EXPECT_EQ(status->number, "3");
  EXPECT_EQ(status->link, "Down");
  // Set as a number in the simulator, but the record carries it as text; the counters stay
  // numeric.
  EXPECT_EQ(status->tx_packets, "77");
  EXPECT_EQ(status->counters, (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(sw.lines(), (std::vector<std::string>{"get ports 3", "exit"}));
  // The simulator notices the closed connection on its own time, so this waits for the count to
  // drop instead of looking once.
  EXPECT_TRUE(sw.wait_for([](const SwitchState& s) { return s.open_connections == 0; }));
}

TEST_F(SwitchStatusTest, PortStatusReplyThatDoesNotDecode) {
  FakeSwitch sw;
  sw.script(Match::exact("get ports 4"), "% Invalid port");
  sw.script(Match::exact("get ports 5"), "{\"Number\":\"5\"}");
  auto invalid = switch_access::get_port_status(4);
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().kind, PortStatusError::Kind::Status);
  EXPECT_EQ(invalid.error().port, 4);
  // A "%" cannot start a JSON value, so decoding stops at the first character. The reply is kept
  // in the error with the echo and prompt already gone.
  EXPECT_EQ(invalid.error().serdes_error, "expected value at line 1 column 1");
  EXPECT_EQ(invalid.error().response, "% Invalid port\n");

  auto partial = switch_access::get_port_status(5);
  ASSERT_FALSE(partial);
  // The object is 14 characters long, and a missing field is noticed only at its closing brace,
  // hence column 14.
  EXPECT_EQ(partial.error().serdes_error, "missing field `Link` at line 1 column 14");
  EXPECT_EQ(partial.error().response, "{\"Number\":\"5\"}\n");
}

TEST_F(SwitchStatusTest, PortStatusWithoutTheSwitchApplicationIsAnError) {
  // No simulator runs here, so the connection fails. The reason travels in serdes_error and, with
  // nothing received, the response stays empty.
  auto status = switch_access::get_port_status(2);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().kind, PortStatusError::Kind::Status);
  EXPECT_EQ(status.error().port, 2);
  EXPECT_TRUE(status.error().serdes_error.starts_with("failed to open stream "))
      << status.error().serdes_error;
  EXPECT_EQ(status.error().response, "");
}

// The cages give the ports behind SFP slots 1 and 2, so with the default a "10G 1/2" row means
// port 14.
StpStatus stp(std::string_view reply, SfpCagePorts cages = {13, 14}) {
  return switch_access::parse_stp_status(reply, cages);
}

TEST(ParseStpStatus, HeaderLines) {
  EXPECT_EQ(stp(""), StpStatus{});
  const StpStatus s =
      stp("  Bridge ID      : 32768.00-11-22-33-44-55 \r\n"
          "Root ID        : 4096.aa-bb:extra\n"
          "Root PathCost  : +200000\n"
          "Max Hops       : 20\n");
  EXPECT_EQ(s.bridge_id, "32768.00-11-22-33-44-55");
  // A value is the trimmed text between the first and the second ":", so "extra" is lost.
  EXPECT_EQ(s.root_id, "4096.aa-bb");
  EXPECT_EQ(s.root_path_cost, 200000);
  // This field is filled from the "Max Hops" line.
  EXPECT_EQ(s.max_age, 20);
  EXPECT_TRUE(s.ports.empty());

  // No ":" gives the empty text and 0; a later instance's values replace earlier ones.
  const StpStatus later =
      stp("Bridge ID 1\nRoot PathCost : x\nMax Hops : 20\nMax Hops : -3\nMax Age : 9\n"
          "Root ID : a\nRoot ID : b\n");
  EXPECT_EQ(later.bridge_id, "");
  EXPECT_EQ(later.root_path_cost, 0);
  // The "Max Age : 9" line comes last and still changes nothing; only "Max Hops" lines count, and
  // the last of them was -3.
  EXPECT_EQ(later.max_age, -3);
  EXPECT_EQ(later.root_id, "b");
}

TEST(ParseStpStatus, PortRows) {
  const StpStatus s =
      stp("Interface  Role            State       Pri  PathCost\n"
          "10G 1/2    RootPort        Forwarding  128  2000\n"
          "10G 1/3    RootPort        Forwarding  128  2000\n"
          "1G 1/7     DesignatedPort  Learning    x    y\n"
          "2.5G 1/5   Alternate       Discarding  64\n"
          "2.5G 1/7   BackupPort      Blocking    16   40 extra\n"
          "2.5G 1/x/2 Designated      Forwarding  128  5\n"
          "Gi 1/3     Designated      Forwarding  128  5\n");
  // Of the eight lines, three ports remain. "10G 1/2" goes through cage 2 to port 14, and "10G
  // 1/3" has no cage and is dropped. The 2.5G row for port 7 replaces the 1G row before it, port 5
  // is dropped for want of a path cost, and "1/x/2" has no readable number and lands on port 0.
  // The heading and the unknown "Gi" speed are passed over. Role names lose their "Port" ending.
  const std::map<std::int32_t, StpPortStatus> want = {
      {14, {14, "Root", "Forwarding", 128, 2000}},
      {7, {7, "Backup", "Blocking", 16, 40}},
      {0, {0, "Designated", "Forwarding", 128, 5}},
  };
  EXPECT_EQ(s.ports, want);
  // Words that are not numbers fall back to priority 128 and path cost 0.
  EXPECT_EQ(stp("1G 1/7 DesignatedPort Learning x y").ports.at(7),
            (StpPortStatus{7, "Designated", "Learning", 128, 0}));
}

TEST(ParseStpStatus, SfpRowsFollowTheCagePorts) {
  const std::string reply =
      "10G 1/1 RootPort Forwarding 128 2000\n"
      "10G 1/2 DesignatedPort Forwarding 128 2000\n";
  // The 8-port model: cages behind ports 7 and 8.
  const StpStatus eight = stp(reply, {7, 8});
  ASSERT_EQ(eight.ports.size(), 2u);
  EXPECT_EQ(eight.ports.at(7).role, "Root");
  EXPECT_EQ(eight.ports.at(8).role, "Designated");
  // No SFP cages: the rows name no port.
  EXPECT_TRUE(stp(reply, {}).ports.empty());
  // A cage port of 0 means no port, so the "10G 1/1" row is dropped and only port 14 is left.
  EXPECT_EQ(stp(reply, {0, 14}).ports.size(), 1u);
}

TEST(SfpCagePorts, FromTheNewestAppliedPortRows) {
  testing::AreaDb area(testing::kModel8);
  EXPECT_EQ(switch_access::sfp_cage_ports(area.db), SfpCagePorts{});
  area.add_ports(8);
  EXPECT_EQ(switch_access::sfp_cage_ports(area.db), (SfpCagePorts{7, 8}));
  // A staged row does not count; a newer applied row of port 8 moves cage 2 away.
  PortConfig moved = port::new_config(8);
  // Zero marks the port as having no SFP slot, so once this row is applied nothing claims cage 2
  // and its entry falls back to 0.
  moved.sfp_no = 0;
  area.add(moved, false);
  EXPECT_EQ(switch_access::sfp_cage_ports(area.db), (SfpCagePorts{7, 8}));
  area.add(moved, true);
  EXPECT_EQ(switch_access::sfp_cage_ports(area.db), (SfpCagePorts{7, 0}));
}

TEST(StpStatusQuery, EightPortModelNamesItsSfpPorts) {
  testing::AreaDb area(testing::kModel8);
  area.add_ports(8);
  // The reply comes from the simulator and the cage numbers from the area's rows, so both have to
  // describe the same 8-port model.
  FakeSwitch sw({.model_kind = 4});
  sw.update([](SwitchState& s) {
    s.bridge_id = "4096.02-5A-7C-00-00-01";
    s.root_path_cost = 2000;
    s.ports[7].stp_role = "RootPort";
    s.ports[7].stp_path_cost = 2000;
    s.ports[2].stp_state = "Discarding";
  });
  auto status = switch_access::get_stp_status();
  ASSERT_TRUE(status) << status.error().text;
  EXPECT_EQ(status->bridge_id, "4096.02-5A-7C-00-00-01");
  // Only the bridge ID and the root path cost were changed above, so the root ID and max age are
  // the simulator's defaults.
  EXPECT_EQ(status->root_id, "32768.00-11-22-33-44-55");
  EXPECT_EQ(status->root_path_cost, 2000);
  EXPECT_EQ(status->max_age, 20);
  ASSERT_EQ(status->ports.size(), 8u);
  // Index 7 in the simulator is port 8, which is behind cage 2: its row arrives with a 10G name
  // and is mapped back to 8.
  EXPECT_EQ(status->ports.at(8), (StpPortStatus{8, "Root", "Forwarding", 128, 2000}));
  EXPECT_EQ(status->ports.at(7), (StpPortStatus{7, "Designated", "Forwarding", 128, 2000}));
  EXPECT_EQ(status->ports.at(3).state, "Discarding");
  EXPECT_EQ(sw.lines(), (std::vector<std::string>{"show spanning-tree", "exit"}));
}

TEST(StpStatusQuery, WithoutTheSwitchApplicationIsAnError) {
  testing::AreaDb area(testing::kModel14);
  auto status = switch_access::get_stp_status();
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().text.starts_with("failed to open stream ")) << status.error().text;
}

// A reply that stops short is an error, never an empty record.
TEST(StpStatusQuery, ASilentSwitchIsAnError) {
  testing::AreaDb area(testing::kModel14);
  FakeSwitch sw;
  // Both commands are silenced, so the spanning-tree reader and the JSON port reader are each
  // driven into the reply timeout.
  for (const char* line : {"show spanning-tree", "get ports 3"}) {
    sw.script(Match::exact(line), Reply("x").with(Fault::NoReply));
  }
  const IcliLimits saved = icli_limits();
  // The 200 ms limit keeps the two waits short, and it appears in the expected message as "0.2 s".
  set_icli_limits({.reply = std::chrono::milliseconds(200)});
  auto status = switch_access::get_stp_status();
  auto port = switch_access::get_port_status(3);
  // Put back before the first ASSERT, which would return from the test and leave the short limit
  // in force for later tests.
  set_icli_limits(saved);
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text,
            "failed to read stream icli input failure: \"no reply from the switch application for "
            "0.2 s\"");
  ASSERT_FALSE(port);
  EXPECT_TRUE(port.error().serdes_error.starts_with("failed to read stream "))
      << port.error().to_string();
}

TEST(CableTest, OneLinePerPortKeepsAHeldSessionInStep) {
  testing::AreaDb area(testing::kModel14);
  area.add_ports(14);
  FakeSwitch sw;
  sw.update([](SwitchState& s) {
    // Line-by-line writes: a second prompt would be read as the next port's reply.
    s.write_mode = fake_switch::WriteMode::PerLine;
    s.write_pause = std::chrono::milliseconds(5);
    // Indexes count from 0: port 2 gets a short on pair 3, port 3 gets length 40 on pair 4 against
    // 12 on pair 1, and port 4 gets 7 on all pairs. The expected verdicts follow: a short with
    // equal lengths is a dead short, unequal lengths are a bad end, and four equal lengths of 7
    // pass.
    s.ports[1].cable.status[2] = "Short";
    s.ports[2].cable.length[3] = "40";
    s.ports[3].cable = {.status = {"OK", "OK", "OK", "OK"}, .length = {"7", "7", "7", "7"}};
  });
  auto session = icli_session::open("admin", {});
  ASSERT_TRUE(session);
  std::vector<std::string> errors;
  std::vector<std::uint32_t> first_lengths;
  for (int port = 1; port <= 4; ++port) {
    // All four commands share one session, so text left unread after one port would turn up in the
    // result of the next.
    auto result = switch_access::run_cable_diagnostics(*session, port);
    ASSERT_TRUE(result) << result.error().text;
    errors.push_back(result->error);
    first_lengths.push_back(result->pair_1_length);
    EXPECT_EQ(result->pair_2_status, "OK");
  }
  EXPECT_EQ(errors, (std::vector<std::string>{"", "FAIL - DEAD SHORT", "BAD END OR CABLE", ""}));
  EXPECT_EQ(first_lengths, (std::vector<std::uint32_t>{12, 12, 12, 7}));
  // The session is still open at this point, which is why no "exit" ends the list.
  EXPECT_EQ(sw.lines(),
            (std::vector<std::string>{
                "veriphy int 2.5GigabitEthernet 1/1", "veriphy int 2.5GigabitEthernet 1/2",
                "veriphy int 2.5GigabitEthernet 1/3", "veriphy int 2.5GigabitEthernet 1/4"}));
  EXPECT_TRUE(sw.snapshot().unrecognised.empty());
}

TEST(CableTest, FailedExchangeIsAnError) {
  testing::AreaDb area(testing::kModelLegacy);
  area.add_ports(14);
  FakeSwitch sw({.model_kind = 0});
  // The rule matches by prefix and stays in force, so the second attempt is cut off in the same
  // way as the first and the call has to give up.
  sw.script(Match::prefix("veriphy"), Reply("GigabitEthernet 1/2 OK 1").with(Fault::EofMidReply));
  auto session = icli_session::open("admin", {});
  ASSERT_TRUE(session);
  auto result = switch_access::run_cable_diagnostics(*session, 2);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text,
            "Failed to run cable diagnostics: ICLI returned EOF after reconnect");
  // Sent once, retried once on a fresh connection: the 1G name of the legacy model.
  EXPECT_EQ(sw.lines(), (std::vector<std::string>{"veriphy int GigabitEthernet 1/2",
                                                  "veriphy int GigabitEthernet 1/2"}));
}

TEST(CableDiagnostics, Verdicts) {
  struct Case {
    std::string reply;
    std::array<std::uint32_t, 4> lengths;
    std::array<std::string, 4> statuses;
    std::string error;
  };
  // Each pair starts as "OK" with length 3, and a row that begins with an interface name
  // overwrites status and length word by word. The verdict comes afterwards: lengths that differ,
  // such as 10, 12, 10, 10, give "BAD END OR CABLE"; otherwise a "Short" on a pair gives "FAIL -
  // DEAD SHORT". "Open" alone with equal lengths gives no error.
  const Case cases[] = {
      {"", {3, 3, 3, 3}, {"OK", "OK", "OK", "OK"}, ""},
      {"Interface  Pair A  Length\n% no result\n", {3, 3, 3, 3}, {"OK", "OK", "OK", "OK"}, ""},
      // The echoed command is no result row.
      {"# veriphy int 2.5GigabitEthernet 1/5\n% Invalid interface\n",
       {3, 3, 3, 3},
       {"OK", "OK", "OK", "OK"},
       ""},
      {"2.5GigabitEthernet 1/5  OK  10  Short  10  OK  10  OK  10\n",
       {10, 10, 10, 10},
       {"OK", "Short", "OK", "OK"},
       "FAIL - DEAD SHORT"},
      {"GigabitEthernet 1/5  Open  10  OK  12  OK  10  OK  10\r\n",
       {10, 12, 10, 10},
       {"Open", "OK", "OK", "OK"},
       "BAD END OR CABLE"},
      // Unequal lengths win over a short.
      {"10GigabitEthernet 1/1  Short  1  OK  2  OK  3  OK  4 extra words\n",
       {1, 2, 3, 4},
       {"Short", "OK", "OK", "OK"},
       "BAD END OR CABLE"},
      // A length that is no number reads as 3; missing words keep the start values.
      {"2.5GigabitEthernet 1/5  Open  -1  Open\n", {3, 3, 3, 3}, {"Open", "Open", "OK", "OK"}, ""},
      // A later row overwrites an earlier one.
      {"GigabitEthernet 1/1 Short 5 Short 5 Short 5 Short 5\n\n"
       "GigabitEthernet 1/1 OK 7 OK 7 OK 7 OK 7\n",
       {7, 7, 7, 7},
       {"OK", "OK", "OK", "OK"},
       ""},
  };
  for (const auto& c : cases) {
    const CableDiagnostics d = bidir_data::parse_cable_diagnostics(c.reply);
    EXPECT_EQ((std::array{d.pair_1_length, d.pair_2_length, d.pair_3_length, d.pair_4_length}),
              c.lengths)
        << c.reply;
    EXPECT_EQ((std::array{d.pair_1_status, d.pair_2_status, d.pair_3_status, d.pair_4_status}),
              c.statuses)
        << c.reply;
    EXPECT_EQ(d.error, c.error) << c.reply;
    // read_veriphy_fields stops short of the verdict, so with the error cleared the two results
    // must be equal.
    CableDiagnostics fields = d;
    fields.error.clear();
    EXPECT_EQ(bidir_data::read_veriphy_fields(c.reply), fields) << c.reply;
  }
}

TEST_F(SwitchStatusTest, MacTableFromTheFileTheSwitchWrites) {
  FakeSwitch sw;
  sw.update([](SwitchState& s) {
    s.mac_entries = {{"00:11:22:33:44:55", "3", 1, "Acme", "192.168.1.50"},
                     {"66:77:88:99:aa:bb", "10", 4094, "", ""}};
  });
  // The entries exist only in the simulator's state until the dump command runs, so the first read
  // finds no file.
  auto missing = switch_access::read_mac_table();
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, "No such file or directory (os error 2)");

  // The file is written before the prompt: a held exchange has it in place.
  auto session = icli_session::open("admin", {});
  ASSERT_TRUE(session);
  ASSERT_TRUE(icli_session::exec(*session, {"mac table dump"}));
  auto table = switch_access::read_mac_table();
  ASSERT_TRUE(table) << table.error().text;
  ASSERT_EQ(table->mac_table.size(), 2u);
  EXPECT_EQ(table->mac_table[0],
            (MacTableEntry{"00:11:22:33:44:55", "3", 1, "Acme", "192.168.1.50"}));
  EXPECT_EQ(table->mac_table[1].vlan_id, 4094u);
}

TEST_F(SwitchStatusTest, MacTableForms) {
  const std::string entry = R"(["aa","1",2,"M","10.0.0.1"])";
  // Records may also come as arrays with their fields in order: the outer array is the table
  // record, its first element the list of entries, and each entry again an array. Decoding ends
  // with the first complete value, which is why the text after it does no harm.
  root.write_file("/tmp/mactable.json", "[[" + entry + "]]\ntrailing text is not looked at");
  auto table = switch_access::read_mac_table();
  ASSERT_TRUE(table) << table.error().text;
  EXPECT_EQ(table->mac_table, (std::vector<MacTableEntry>{{"aa", "1", 2, "M", "10.0.0.1"}}));

  struct Case {
    std::string content;
    std::string error;
  };
  // An unknown key is skipped, so the first case fails only at the closing brace, its 12th
  // character. In an empty file no character was read, hence column 0.
  const Case failures[] = {
      {"{\"Other\":[]}", "missing field `MACTable` at line 1 column 12"},
      {"{\"MACTable\":[" + std::string(R"({"MAC":"a","Port":"1","VLAN_ID":-1,)") +
           R"("Manufacturer":"","Last_IP":""}]})",
       "invalid value: integer `-1`, expected u32 at line 1 column 48"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : failures) {
    root.write_file("/tmp/mactable.json", c.content);
    auto bad = switch_access::read_mac_table();
    ASSERT_FALSE(bad) << c.content;
    EXPECT_EQ(bad.error().text, c.error) << c.content;
  }
}

}  // namespace
}  // namespace quarvel
