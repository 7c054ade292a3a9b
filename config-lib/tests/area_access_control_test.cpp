/*
 * Checks how access entries are parsed and turned into switch command batches. The plain tests
 * hand text or a single entry straight to the access_control functions. The database tests store
 * rows with add(), whose second argument marks a row as applied or staged, and compare what
 * apply_icli builds from the whole table. Its flag chooses the source: true writes out the applied
 * entries, false only what the staged rows change.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "area_db_test.hpp"
#include "areas/access_control.hpp"

namespace quarvel {
namespace {

AccessControlConfig entry(int32_t number, std::string ip, bool enable = true) {
  auto c = access_control::new_config(number);
  c.ip = std::move(ip);
  c.enable = enable;
  return c;
}

TEST(AreaAccessControlTest, NewEntry) {
  AccessControlConfig expected;
  expected.conf_mark_no = 7;
  expected.enable = true;
  EXPECT_EQ(access_control::new_config(7), expected);
}

TEST(AreaAccessControlTest, AddressAndBlockParsing) {
  const struct {
    const char* text;
    bool address;
    std::optional<access_control::AddressRange> block;
  } cases[] = {
      {"10.0.0.5", true, std::nullopt},
      {"10", true, std::nullopt},
      {"255.255.255.255", true, std::nullopt},
      {"001.2.3.4", true, std::nullopt},
      {"300.1.1.1", false, std::nullopt},
      {"1.2.3.4.5", false, std::nullopt},
      {"1..2", false, std::nullopt},
      {"1.2.3.", false, std::nullopt},
      {"1234.1.1.1", false, std::nullopt},
      {"+1.2.3.4", false, std::nullopt},
      {"", false, std::nullopt},
      {"192.168.1.0/24", false, access_control::AddressRange{"192.168.1.0", "192.168.1.255"}},
      {"10.0.0.5/8", false, access_control::AddressRange{"10.0.0.0", "10.255.255.255"}},
      {"10.1/16", false, access_control::AddressRange{"10.1.0.0", "10.1.255.255"}},
      {"10.0.0.5/0", false, access_control::AddressRange{"0.0.0.0", "255.255.255.255"}},
      {"10.0.0.5/32", false, access_control::AddressRange{"10.0.0.5", "10.0.0.5"}},
      {"10.0.0.5/33", false, std::nullopt},
      {"10.0.0.5/", false, std::nullopt},
      {"10.0.0.5/008", false, std::nullopt},
      {"300.0.0.5/8", false, std::nullopt},
      {"10.0.0.5/8\n", false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(access_control::parse_address(c.text).has_value(), c.address) << c.text;
    EXPECT_EQ(access_control::parse_block(c.text), c.block) << c.text;
    const std::string_view text = c.text;
    // Without a slash, find gives npos and substr keeps the whole text. Any dot count other than
    // three skips the check_ip comparison: 10.1/16 has one, 1.2.3.4.5 has four.
    const bool short_form = std::ranges::count(text.substr(0, text.find('/')), '.') != 3;
    if (!short_form) {
      EXPECT_EQ(access_control::check_ip(c.text).has_value(), c.address || c.block) << c.text;
    }
  }
  // Short forms are read from stored rows but refused as new input.
  for (const char* text : {"10", "10.1", "1.2", "10.1.2", "10.1/16"}) {
    EXPECT_FALSE(access_control::check_ip(text)) << text;
  }
  EXPECT_EQ(access_control::check_ip("x").error().to_string(),
            "Enter an IPv4 address (example: 192.168.1.10) or an address block (example: "
            "192.168.1.0/24)");
  EXPECT_TRUE(access_control::check_description("office VPN"));
  EXPECT_EQ(access_control::check_description("a\nb").error().to_string(),
            "Description must not hold a line break or other control character");
}

TEST(AreaAccessControlTest, EntryLines) {
  EXPECT_EQ(access_control::entry_lines(3, entry(3, "192.168.1.0/24")),
            (IcliLines{"conf t", "access management",
                       "access management 3 1 192.168.1.0 to 192.168.1.255 all", "end"}));
  EXPECT_EQ(
      access_control::entry_lines(3, entry(3, "10.0.0.5")),
      (IcliLines{"conf t", "access management", "access management 3 1 10.0.0.5 all", "end"}));
  for (const char* unusable : {"300.1.1.1", ""}) {
    // An enabled entry whose address cannot be parsed must not turn access management on either,
    // so the batch holds nothing between its frame lines.
    EXPECT_EQ(access_control::entry_lines(3, entry(3, unusable)), (IcliLines{"conf t", "end"}));
  }
  EXPECT_EQ(access_control::entry_lines(4, entry(4, "10.0.0.5", false)),
            (IcliLines{"conf t", "no access management 4", "end"}));
  EXPECT_EQ(access_control::no_entries_lines(),
            (IcliLines{"conf t", "no access management", "end"}));
}

// A staged deletion carries the entry's applied values; it must revoke the range.
TEST(AreaAccessControlTest, DeletionRevokesTheEntry) {
  auto deletion = entry(5, "10.0.0.0/8");
  // The entry is still enabled here, so the deletion mark has to win over the enable flag.
  deletion.marked_delete = 1;
  EXPECT_EQ(access_control::entry_lines(5, deletion),
            (IcliLines{"conf t", "no access management 5", "end"}));
}

class AreaAccessControlDbTest : public testing::AreaDbTest {};

const IcliLines kAccessOff{"conf t", "no access management", "end"};

TEST_F(AreaAccessControlDbTest, EmptyTableTurnsAccessManagementOff) {
  EXPECT_EQ(access_control::apply_icli(db, true), kAccessOff);
  EXPECT_EQ(access_control::apply_icli(db, false), kAccessOff);
  add(entry(1, "10.0.0.0/8"), true);
  // With an applied entry and nothing staged the result is an empty list, not an empty conf t/end
  // frame and not the switch-off batch.
  EXPECT_TRUE(access_control::apply_icli(db, false).empty());
  EXPECT_EQ(access_control::apply_icli(db, true),
            (IcliLines{"conf t", "access management",
                       "access management 1 1 10.0.0.0 to 10.255.255.255 all", "end"}));
}

TEST_F(AreaAccessControlDbTest, StagedEntriesAndDeletions) {
  add(entry(1, "10.0.0.0/8"), true);
  add(entry(2, "192.168.1.7"), true);
  add(entry(4, "192.168.1.8", false), false);
  auto deletion = entry(2, "192.168.1.7");
  deletion.marked_delete = 1;
  add(deletion, false);
  // Entry 1 stays, so access management stays on.
  EXPECT_EQ(access_control::apply_icli(db, false),
            (IcliLines{"conf t", "no access management 2", "end", "conf t",
                       "no access management 4", "end"}));
}

TEST_F(AreaAccessControlDbTest, DeletingTheLastEntryTurnsAccessManagementOff) {
  add(entry(3, "10.0.0.0/8"), true);
  auto deletion = entry(3, "10.0.0.0/8");
  deletion.marked_delete = 1;
  add(deletion, false);
  // The entry is removed first. Since no entry is left after that, a second block turns the whole
  // feature off.
  EXPECT_EQ(access_control::apply_icli(db, false),
            (IcliLines{"conf t", "no access management 3", "end", "conf t", "no access management",
                       "end"}));
}

}  // namespace
}  // namespace quarvel
