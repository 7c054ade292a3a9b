/*
 * Checks how the status document and the neighbour list are put together from files, database
 * answers and built-in defaults. The fixture writes the input files under a temporary root and
 * takes the database answers from a fake, so a test can change one source and read again. The
 * expected fallback is built from the same fake that the reader gets, which is what makes
 * comparing whole documents possible. The last test leaves the fake aside and runs the
 * database-backed inputs on newly created tables.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/config_db.hpp"
#include "json/writer.hpp"
#include "sql/executor.hpp"
#include "status/status_records.hpp"
#include "status_fake_inputs.hpp"
#include "status_readers/db_status_inputs.hpp"
#include "status_readers/status_files.hpp"
#include "tables/records.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

std::string status_text(const StatusDataJson& s, json::Layout layout = json::Layout::pretty) {
  std::string out;
  json::Writer w(out, layout);
  s.write_json(w);
  return out;
}

class StatusReaderTest : public ::testing::Test {
 protected:
  // Uses its own eight ports instead of the fixture's two, and version 4 instead of the default 0,
  // so a decoded document cannot be mistaken for the fallback.
  StatusDataJson written() {
    testing::FakeStatusInputs other;
    other.ports = {1, 2, 3, 4, 5, 6, 7, 8};
    StatusDataJson s = StatusDataJson::with_defaults(other);
    s.uptime = "12.5";
    s.model = "QX-14";
    s.config_version = 4;
    s.fan_type = "NEW";  // the file's value is always replaced
    return s;
  }
  testing::TempRoot root;
  testing::FakeStatusInputs inputs;
};

TEST_F(StatusReaderTest, DefaultDocumentWhenTheFileIsMissingOrUnusable) {
  const StatusDataJson fallback = StatusDataJson::with_defaults(inputs);
  // The second entry parses but lacks the document's fields. The last is a good document cut after
  // 5000 characters, which is a broken one only as long as the full text is longer than that.
  const std::vector<std::string> unusable = {"", "{}", "{\"Uptime\":", "not json",
                                             status_text(written()).substr(0, 5000)};
  for (const auto& content : unusable) {
    root.write_file("/tmp/30sec.json", content);
    EXPECT_EQ(bidir_data::read_status_30sec(inputs), fallback) << content.substr(0, 40);
    // Equal content alone would not show where it came from, so the checked reader must also say
    // that it fell back.
    const auto checked = bidir_data::read_status_30sec_checked(inputs);
    EXPECT_TRUE(checked.fell_back) << content.substr(0, 40);
    EXPECT_EQ(checked.status, fallback);
  }
  root.remove("/tmp/30sec.json");
  const StatusDataJson s = bidir_data::read_status_30sec(inputs);
  EXPECT_EQ(s, fallback);
  EXPECT_TRUE(bidir_data::read_status_30sec_checked(inputs).fell_back);
  EXPECT_EQ(s.fan_speeds, (std::vector<std::string>{"0", "0", "0"}));
  ASSERT_EQ(s.usage_data.size(), 30u);
  EXPECT_EQ(s.usage_data.front().timestamp, 8000u);
  EXPECT_EQ(s.usage_data.back().timestamp, 8029u);
  EXPECT_EQ(s.usage_data.front().power_per_port.size(), 14u);
  ASSERT_EQ(s.ports.size(), 2u);
  EXPECT_EQ(s.ports[1].number, "2");
  EXPECT_EQ(s.lacp_port_status.at(1).port, 2);
  EXPECT_EQ(s.lacp_port_status.at(1).priority, 32768);
  EXPECT_EQ(s.lacp_port_status.at(1).port_state, "Not active");
  ASSERT_EQ(s.mstp.msti.size(), 1u);
  EXPECT_EQ(s.mstp.bridge_id, "12288.02-5A-7C-FF-FF-FF");
  // The first two bytes hold the priority, 48 * 256 + 0 = 12288, and the other six are the address
  // 02-5A-7C-FF-FF-FF, so this is the bridge_id above in byte form.
  EXPECT_EQ(s.mstp.msti[0].designated_root,
            (std::vector<std::uint32_t>{48, 0, 2, 0x5A, 0x7C, 255, 255, 255}));
  EXPECT_EQ(s.mstp.msti[0].stp_port_status.at(0).status, "Discarding");
  EXPECT_EQ(s.config_version, 0);
  EXPECT_EQ(s.board_temp_2, "-1");
  EXPECT_TRUE(s.door_status);
  EXPECT_EQ(s.external_humidity, -1);
}

TEST_F(StatusReaderTest, DefaultPortEntriesShowNoInventedTraffic) {
  const PortDataJson p = PortDataJson::with_defaults(5);
  EXPECT_EQ(p.link, "Down");
  for (const auto* count :
       {&p.tx_packets, &p.tx_octets, &p.tx_errors, &p.rx_packets, &p.rx_octets, &p.rx_errors}) {
    EXPECT_EQ(*count, "0");
  }
  EXPECT_EQ(p.counters, std::vector<std::uint32_t>(71, 0));
}

TEST_F(StatusReaderTest, DefaultDocumentFollowsPortsAndModel) {
  inputs.ports = {};
  inputs.fans = std::nullopt;
  inputs.config_version = 9;
  const StatusDataJson s = StatusDataJson::with_defaults(inputs);
  // The count must be checked before the second with_defaults call below, which asks for the ports
  // again and would raise it.
  EXPECT_EQ(inputs.port_queries, 3);  // spanning-tree ports, LACP entries, port entries
  EXPECT_TRUE(s.ports.empty());
  EXPECT_TRUE(s.lacp_port_status.empty());
  ASSERT_EQ(s.mstp.msti.size(), 1u);
  EXPECT_TRUE(s.mstp.msti[0].stp_port_status.empty());
  // Without a fan count the document shows two fans; with one it follows the count, as the last
  // check does with 1.
  EXPECT_EQ(s.fan_speeds, (std::vector<std::string>{"0", "0"}));
  EXPECT_EQ(s.config_version, 9);
  inputs.fans = 1;
  EXPECT_EQ(StatusDataJson::with_defaults(inputs).fan_speeds, std::vector<std::string>{"0"});
}

TEST_F(StatusReaderTest, DecodesTheFileAndCompletesIt) {
  const StatusDataJson file = written();
  // Text after the document is not looked at.
  root.write_file("/tmp/30sec.json", status_text(file) + "\n}garbage");
  // The first line is the switch's fan type and the later ones are per fan. The carriage return
  // and the spaces around LEG are trimmed, and the blank line adds no entry.
  root.write_file("/switch/fan_test_results", "MIXED\r\nNEW\n\n  LEG  \n");
  StatusDataJson s = bidir_data::read_status_30sec(inputs);
  EXPECT_EQ(s.uptime, "12.5");
  EXPECT_EQ(s.ports.size(), 8u);
  EXPECT_EQ(s.fan_type, "MIXED");
  EXPECT_EQ(s.fan_types, (std::vector<std::string>{"NEW", "LEG"}));
  EXPECT_EQ(s.config_version, 4);  // no applied switch row: the file's value stays
  EXPECT_FALSE(bidir_data::read_status_30sec_checked(inputs).fell_back);
  // An applied version in the database wins over the 4 in the file.
  inputs.config_version = 11;
  EXPECT_EQ(bidir_data::read_status_30sec(inputs).config_version, 11);

  // A blank first line leaves the switch's fan type empty, not the per-fan lines.
  root.write_file("/switch/fan_test_results", " \xe2\x80\x83\nLEG\n");
  // The first line is a space and U+2003, an em space, so trimming has to know Unicode white space
  // and not just ASCII.
  s = bidir_data::read_status_30sec(inputs);
  EXPECT_EQ(s.fan_type, "");
  EXPECT_EQ(s.fan_types, std::vector<std::string>{"LEG"});
  // No report (or one that is not UTF-8): both empty, whatever the file said.
  root.write_file("/switch/fan_test_results", "NEW\n\xff\n");
  // The byte 0xFF cannot occur in UTF-8, and it discards the whole report, the readable NEW line
  // included.
  s = bidir_data::read_status_30sec(inputs);
  EXPECT_EQ(s.fan_type, "");
  EXPECT_TRUE(s.fan_types.empty());
  root.remove("/switch/fan_test_results");
  EXPECT_EQ(bidir_data::read_status_30sec(inputs).fan_type, "");
}

TEST_F(StatusReaderTest, DiscoveryNeighbours) {
  EXPECT_TRUE(bidir_data::read_discovery_neighbors().empty());  // no file
  const std::string neighbor =
      R"({"MAC":"m","Product":"p","Protocol":"CDP","IP":"10.0.0.2","Name":"core","Port":"3",)"
      R"("PortID":"Gi0/1","VLAN":"1","Timestamp":-4,"lldpRemPortIdSubtype":5})";
  // The same neighbour is listed twice and both entries are kept: the reader does not remove
  // duplicates.
  root.write_file("/tmp/discovery.json", R"({"Discovery":[)" + neighbor + "," + neighbor + "]}\n");
  const auto found = bidir_data::read_discovery_neighbors();
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "core");
  EXPECT_EQ(found[0].timestamp, -4);
  // The entry that has only a MAC is not completed with defaults; the result is an empty list.
  for (const std::string bad : {R"({"Discovery":[]})", R"({"Discovery":[]}x)",
                                "{\"Discovery\":[]}\xff", R"({"Discovery":[{"MAC":"m"}]})"}) {
    root.write_file("/tmp/discovery.json", bad);
    EXPECT_TRUE(bidir_data::read_discovery_neighbors().empty()) << bad;
  }
}

}  // namespace
}  // namespace quarvel

namespace quarvel {
namespace {

TEST(DbStatusInputs, ReadsTheAppliedRowsAndTheModel) {
  testing::TempRoot root;
  auto db = storage::open_config_db(true);
  status::DbStatusInputs inputs(db);
  EXPECT_TRUE(inputs.applied_port_numbers().empty());
  EXPECT_FALSE(inputs.applied_config_version());

  // Inserted as 2, 1 but expected as 1, 2, so the answer is in port order, not insertion order.
  // The rows are added after inputs was built, so they are read at the time of the call.
  for (int32_t port : {2, 1}) {
    ASSERT_TRUE(sql::insert(db, PortConfig{.conf_mark_no = port, .applied_status = 1}));
  }
  ASSERT_TRUE(sql::insert(db, PortConfig{.conf_mark_no = 3, .applied_status = 0}));
  ASSERT_TRUE(sql::insert(db, SwitchConfig{.config_version = 7, .applied_status = 1}));
  // The newer row is not applied, so version 7 has to win over 8.
  ASSERT_TRUE(sql::insert(db, SwitchConfig{.config_version = 8, .applied_status = 0}));
  EXPECT_EQ(inputs.applied_port_numbers(), (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(inputs.applied_config_version(), 7);
}

}  // namespace
}  // namespace quarvel
