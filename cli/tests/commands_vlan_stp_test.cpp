// VLAN mode, the spanning-tree commands and the MSTI-instance mode.

#include "areas/stp.hpp"
#include "areas/vlan.hpp"
#include "commands/commands.hpp"
#include "commands_fixture.hpp"

namespace quarvel::cli {
namespace {

// Kept apart because one bad input can print it up to three times, as the refused cases below
// show.
constexpr std::string_view kUsage =
    "\n To change port tag enter the port number followed by a space then the tag (i.e. \"5 U\") "
    "where [port_number <E,U,T,D,Q>]\n";

using VlanModeTest = CommandTest;

// The list has one letter per port, and port 1 is the first letter. The callers may pass fewer
// letters than the 14 ports to build an incomplete row.
VlanConfig vlan_row(int32_t number, std::string tags) {
  VlanConfig row = vlan::new_config(number, 14);
  row.port_tags = std::move(tags);
  return row;
}

TEST_F(VlanModeTest, PortTagsAreCheckedThenStaged) {
  const std::string usage(kUsage);
  struct Case {
    const char* typed;
    std::string printed;
  };
  // The tag must be exactly one letter after a single blank, so "3 UT" and "3  U" fail alike.
  // Input with missing parts gets the usage text more than once, and an empty line also fails the
  // port check.
  const Case refused[] = {
      {"0 U", "\n Port number must greater than 0\n"},
      {"-2 T", "\n Port number must greater than 0\n"},
      {"x U", usage + "\n Port number must greater than 0\n"},
      {"15 T", "\n Port number must smaller than the number of ports\n"},
      {"3 UT", "\n Requested tag must be either <E,U,T,D,Q>\n"},
      {"3  U", "\n Requested tag must be either <E,U,T,D,Q>\n"},
      {"3 X", "\n Requested tag must be either <E,U,T,D,Q>\n"},
      {"5", usage + usage},
      {"", usage + usage + usage + "\n Port number must greater than 0\n"},
  };
  for (const auto& c : refused) {
    EXPECT_EQ(run(vlan_port, arg::TextAndId{c.typed, 20}), c.printed) << c.typed;
  }
  EXPECT_FALSE(staged<VlanConfig>(20));

  // A VLAN without rows starts from its new entry.
  EXPECT_EQ(run(vlan_port, arg::TextAndId{"3 t", 20}), "");
  // The third letter belongs to port 3, and the typed "t" is stored in upper case.
  EXPECT_EQ(staged<VlanConfig>(20)->port_tags, "EETEEEEEEEEEEE");
  EXPECT_EQ(run(vlan_port, arg::TextAndId{"14 t", 20}), "");
  // Port 14 is the last valid one. The T of port 3 is still there, so the second command continued
  // from the staged row.
  EXPECT_EQ(staged<VlanConfig>(20)->port_tags, "EETEEEEEEEEEET");
}

TEST_F(VlanModeTest, UntaggedDoubleTaggedAndQinQPortsBelongToOneVlan) {
  // VLAN 1 (applied only) holds every port untagged.
  EXPECT_EQ(run(vlan_port, arg::TextAndId{"3 U", 20}), "\n Port already UnTagged in VLAN 1\n");
  // Staging VLAN 1 with port 3 tagged takes away its untagged claim on that port, although the
  // applied row still has it. The next refusal therefore comes from VLAN 30.
  stage(vlan_row(1, "UUTUUUUUUUUUUU"));
  stage(vlan_row(30, "EEDEEEEEEEEEEE"));
  EXPECT_EQ(run(vlan_port, arg::TextAndId{"3 U", 20}),
            "\n Port already Double Tagged in VLAN 30\n");
  // A plain tag may be shared, so T is accepted although VLAN 30 still holds the port double
  // tagged.
  EXPECT_EQ(run(vlan_port, arg::TextAndId{"3 T", 20}), "");

  // A VLAN staged for deletion holds nothing.
  auto gone = vlan_row(30, "EEDEEEEEEEEEEE");
  gone.marked_delete = 1;
  stage(gone);
  EXPECT_EQ(run(vlan_port, arg::TextAndId{"3 q", 20}), "");
  EXPECT_EQ(staged<VlanConfig>(20)->port_tags[2], 'Q');
}

TEST_F(VlanModeTest, AShortLetterListIsReportedNotSilentlyKept) {
  // Port 6 exists on the switch but lies beyond these four letters, so there is no position to
  // change.
  stage(vlan_row(40, "EEEE"));
  EXPECT_EQ(run(vlan_port, arg::TextAndId{"6 T", 40}), "\n VLAN 40 has no tag for port 6\n");
  // The one row is the one staged by the test itself.
  EXPECT_EQ(staged_rows<VlanConfig>().size(), 1u);
}

TEST_F(VlanModeTest, NameShowAndUndoingAStagedDeletion) {
  EXPECT_EQ(run(vlan_name, arg::TextAndId{"", 50}), "\nEnter at least 1 character\n");
  EXPECT_EQ(run(vlan_show, arg::Id{50}), "\nNo pending changes\n");

  auto applied_row = vlan_row(50, "TTEEEEEEEEEEEE");
  applied_row.id.reset();
  // Makes this the applied row, with tags that differ from a new entry's so that the two can be
  // told apart below.
  applied_row.applied_status = 1;
  ASSERT_TRUE(sql::insert(db, applied_row));
  // A deletion is staged as the entry's new row, marked.
  auto deletion = vlan::new_config(50, 14);
  deletion.marked_delete = 1;
  stage(deletion);

  // Editing an entry marked for deletion takes the mark off and says so. The new row starts from
  // the applied one, since the deletion's row holds only default tags.
  EXPECT_EQ(run(vlan_name, arg::TextAndId{"voice", 50}),
            "\n VLAN 50 is no longer staged for deletion\n");
  const auto row = *staged<VlanConfig>(50);
  EXPECT_EQ(row.marked_delete, 0);
  EXPECT_EQ(row.description, "voice");
  EXPECT_EQ(row.port_tags, "TTEEEEEEEEEEEE");  // as applied, not as the deletion's row
  // Only what differs from the applied row is listed. The old description is empty, so nothing
  // stands before the arrow.
  EXPECT_EQ(run(vlan_show, arg::Id{50}), "\nVLAN 50\n\n--------------\n\ndescription:  => voice\n");
  // The mark is already gone, so this second rename prints nothing.
  EXPECT_EQ(run(vlan_name, arg::TextAndId{"voice 2", 50}), "");
}

using StpTest = CommandTest;

TEST_F(StpTest, BridgeSettingsKeepTheirRanges) {
  struct Case {
    CommandFunction function;
    int32_t low, high;
    // A pointer to member lets one loop read back whichever setting the command is meant to
    // change.
    int32_t STPConfig::*field;
  };
  const Case cases[] = {
      {config_stp_forward_delay, 4, 30, &STPConfig::forward_delay},
      {config_stp_hello_time, 1, 10, &STPConfig::hello_time},
      {config_stp_max_age, 6, 20, &STPConfig::max_age},
  };
  for (const auto& c : cases) {
    const std::string message =
        "\nEnter a value between " + std::to_string(c.low) + "-" + std::to_string(c.high) + "\n";
    // Just outside each end is refused and the lower end is taken. For the forward delay, 3 and 31
    // fail and 4 is stored.
    EXPECT_EQ(run(c.function, arg::Number{c.low - 1}), message);
    EXPECT_EQ(run(c.function, arg::Number{c.high + 1}), message);
    EXPECT_EQ(run(c.function, arg::Number{c.low}), "");
    EXPECT_EQ(SingleRowConfig<STPConfig>::load_staged_or_applied(db, true).value().*c.field, c.low);
  }
  const std::string priorities =
      "\n valid priorities: <0,4096,8192,12288,16384,20480,24576,28672,32768,36864,40960,45056,"
      "49152,53248,57344,61440>\n";
  // Priorities are multiples of 4096 up to 15 * 4096 = 61440. 40961 is one off a valid step, and
  // 65536 is a multiple but lies past the end.
  EXPECT_EQ(run(config_stp_priority, arg::Number{40961}), priorities);
  EXPECT_EQ(run(config_stp_priority, arg::Number{65536}), priorities);
  EXPECT_EQ(run(config_stp_priority, arg::Number{53248}), "");
  EXPECT_EQ(run(config_stp_version, arg::Text{"pvst"}),
            "Enter a value between STP, RSTP, or MSTP\n");
  EXPECT_EQ(run(config_stp_version, arg::Text{"mstp"}), "");
  auto row = *SingleRowConfig<STPConfig>::load_staged_or_applied(db, true);
  EXPECT_EQ(row.priority, 53248);
  EXPECT_EQ(row.version, "mstp");
  // The value 6 was set in the loop above, so the later commands kept it.
  EXPECT_EQ(row.max_age, 6);

  // "stp" starts again from the defaults, switched on.
  EXPECT_EQ(run(config_stp, arg::NoArg{}), "");
  row = *SingleRowConfig<STPConfig>::load_staged_or_applied(db, true);
  EXPECT_EQ(row.max_age, 20);
  EXPECT_EQ(row.version, "RSTP");
  EXPECT_TRUE(row.enable);
}

// Name and revision take no instance number: they are stored in the single bridge row, not with an
// MSTI.
TEST_F(StpTest, RegionNameAndRevisionAreBridgeSettings) {
  EXPECT_EQ(run(msti_name, arg::Text{""}), "\n Description should be larger than 1 character\n");
  // The revision spans 0 to 65535, so the values tried are the nearest ones outside.
  EXPECT_EQ(run(msti_revision, arg::Number{65536}),
            "\n Revision must be a number between 0-65535\n");
  EXPECT_EQ(run(msti_revision, arg::Number{-1}), "\n Revision must be a number between 0-65535\n");
  EXPECT_FALSE(SingleRowConfig<STPConfig>::has_staged_changes(db));
  EXPECT_EQ(run(msti_name, arg::Text{"campus"}), "");
  EXPECT_EQ(run(msti_revision, arg::Number{7}), "");
  const auto row = *SingleRowConfig<STPConfig>::load_staged_or_applied(db, true);
  EXPECT_EQ(row.cist_regionname, "campus");
  EXPECT_EQ(row.cist_revision, 7);
}

TEST_F(StpTest, InstancePortValuesAndVlanLists) {
  EXPECT_EQ(run(msti_show, arg::Id{3}), "\nNo pending changes\n");
  // 100 is not a multiple of 4096. The refusals that follow cover a missing value, a path cost
  // below 1, a port past the 14th, a blank in the list and a VLAN that does not exist.
  EXPECT_EQ(run(msti_port_priority, arg::TextAndId{"3 100", 3}),
            "\n valid priorities: <0,4096,8192,12288,16384,20480,24576,28672,32768,36864,40960,"
            "45056,49152,53248,57344,61440>\n");
  EXPECT_EQ(run(msti_port_priority, arg::TextAndId{"3", 3}),
            "\n Enter port number followed by a space and then the priority (example: \"3 "
            "32768\")\n");
  EXPECT_EQ(run(msti_port_path_cost, arg::TextAndId{"2 0", 3}),
            "\n valid path_costs: <1-200000000,auto>\n");
  EXPECT_EQ(run(msti_port_path_cost, arg::TextAndId{"15 auto", 3}),
            "\n Port must be greater than or equal to 1 and less than or equal to the total port "
            "count\n");
  EXPECT_EQ(run(msti_vlan_list, arg::TextAndId{"1, 20", 3}),
            "\n Input must be a comma separated list of vlans (example:  1,2,3,4 ) or a single "
            "vlan (example 5 )\n");
  // VLAN 1 exists, but one unknown number is enough to refuse the whole list.
  EXPECT_EQ(run(msti_vlan_list, arg::TextAndId{"1,20", 3}), "\n Vlan 20 does not exist\n");
  EXPECT_FALSE(staged<STPMstiConfig>(3));

  EXPECT_EQ(run(msti_port_priority, arg::TextAndId{"3 4096", 3}), "");
  EXPECT_EQ(run(msti_port_path_cost, arg::TextAndId{"2 5000", 3}), "");
  EXPECT_EQ(run(msti_port_path_cost, arg::TextAndId{"4 Auto", 3}), "");
  EXPECT_EQ(run(msti_vlan_list, arg::TextAndId{"1", 3}), "");
  const auto row = *staged<STPMstiConfig>(3);
  // Ports not named keep 128, which is not among the priorities that can be typed. In the same way
  // the untouched path costs stay 0, a value the command refuses.
  EXPECT_EQ(row.priorities, "128,128,4096,128,128,128,128,128,128,128,128,128,128,128");
  // "Auto" is accepted in any case and stored as AUTO. The fourth position is port 4.
  EXPECT_EQ(row.path_costs, "0,5000,0,AUTO,0,0,0,0,0,0,0,0,0,0");
  EXPECT_EQ(row.vlan_list, "1");
  // The heading is 28 characters long, and the test leaves the list of changes after it unchecked.
  EXPECT_EQ(run(msti_show, arg::Id{3}).substr(0, 28), "\nSTPMSTI 3\n\n--------------\n\n");
}

TEST_F(StpTest, AShortInstanceListAndAStagedDeletion) {
  auto short_row = *applied<STPMstiConfig>(4);
  // Two entries for 14 ports, so port 5 has no position in the list.
  short_row.priorities = "128,128";
  stage(short_row);
  EXPECT_EQ(run(msti_port_priority, arg::TextAndId{"5 4096", 4}),
            "\n MSTI instance 4 holds no priority for port 5\n");
  EXPECT_EQ(staged_rows<STPMstiConfig>().size(), 1u);

  auto deletion = stp::msti_config_for_ports(4, 14);
  deletion.marked_delete = 1;
  stage(deletion);
  EXPECT_EQ(run(msti_port_priority, arg::TextAndId{"2 8192", 4}),
            "\n MSTI instance 4 is no longer staged for deletion\n");
  // The list has 14 entries again, so the edit did not continue from the short row staged before
  // the deletion. Port 2 holds the new value and the others their defaults.
  const auto row = *staged<STPMstiConfig>(4);
  EXPECT_EQ(row.marked_delete, 0);
  EXPECT_EQ(row.priorities, "128,8192,128,128,128,128,128,128,128,128,128,128,128,128");
}

}  // namespace
}  // namespace quarvel::cli
