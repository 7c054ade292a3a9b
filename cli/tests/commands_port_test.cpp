// Port mode: each command's refusals byte for byte and the row it stages.

#include <optional>

#include "areas/port.hpp"
#include "areas/vlan.hpp"
#include "commands/commands.hpp"
#include "commands_fixture.hpp"

namespace quarvel::cli {
namespace {

using PortModeTest = CommandTest;

// Values are tried just outside both ends of the range, then the extra value where there is one,
// then the upper end. The cases work on port 4 one after the other, so a later command must carry
// over the columns that earlier ones set.
TEST_F(PortModeTest, NumberCommandsStageWithinTheirRanges) {
  struct Case {
    CommandFunction function;
    int32_t low, high;
    int32_t PortConfig::*field;
    // Outside the range and taken too: "in no group", "off".
    std::optional<int32_t> also = std::nullopt;
  };
  const Case cases[] = {
      {port_bounce, 1, 4094, &PortConfig::bounce},
      {port_lag_key, 1, 7, &PortConfig::lag_key, 0},
      {port_lag_priority, 1, 65535, &PortConfig::lag_priority},
      {port_mtu, 1518, 9600, &PortConfig::mtu},
      {port_power_restart_voltage, 9, 60, &PortConfig::restart_voltage, 0},
      {port_power_shutdown_voltage, 9, 60, &PortConfig::shutdown_voltage, 0},
  };
  for (const auto& c : cases) {
    const std::string message =
        "\n Enter a value between <" + std::to_string(c.low) + "-" + std::to_string(c.high) + ">\n";
    // The value below the range must not be the extra one. For the lag key low - 1 is 0, which is
    // accepted, so -1 is tried; for the voltages the extra 0 is not 9 - 1, so 8 is tried. An empty
    // `also` is unequal to a number, which gives low - 1.
    const int32_t below = c.also == c.low - 1 ? c.low - 2 : c.low - 1;
    EXPECT_EQ(run(c.function, arg::NumberAndId{below, 4}), message);
    EXPECT_EQ(run(c.function, arg::NumberAndId{c.high + 1, 4}), message);
    if (c.also) {
      EXPECT_EQ(run(c.function, arg::NumberAndId{*c.also, 4}), "");
      EXPECT_EQ((*staged<PortConfig>(4)).*c.field, *c.also) << message;
    }
    EXPECT_EQ(run(c.function, arg::NumberAndId{c.high, 4}), "");
    EXPECT_EQ((*staged<PortConfig>(4)).*c.field, c.high) << message;
  }
  // Every change started from the one before: one port entry holds them all.
  const auto row = *staged<PortConfig>(4);
  EXPECT_EQ(row.mtu, 9600);
  EXPECT_EQ(row.bounce, 4094);
  // Six upper ends and three extra values were accepted, 6 + 3 = 9; the twelve refused values left
  // no row.
  EXPECT_EQ(staged_rows<PortConfig>().size(), 9u);
}

// Commands that take fixed words store capitals, and the stored word need not be the typed one:
// "On" becomes BOTH and "off" becomes NONE. The lag role also loses the blanks around it. A name
// is free text and keeps its case.
TEST_F(PortModeTest, WordAndTextCommandsStoreTheirStoredForms) {
  struct Case {
    CommandFunction function;
    const char* typed;
    std::string PortConfig::*field;
    const char* stored;  // nullptr: refused with `message`
    const char* message;
  };
  const char* speeds =
      "\n Choose between <Auto, 10G, 2.5G, 1G, 100M-Auto, 100M-F, 100M-H, 10M-Auto, 10M-F, "
      "10M-H>\n";
  const Case cases[] = {
      {port_speed, "10m-auto", &PortConfig::link, "10M-AUTO", ""},
      {port_speed, "5G", &PortConfig::link, nullptr, speeds},
      {port_lag_role, " passive ", &PortConfig::lag_role, "PASSIVE", ""},
      {port_lag_role, "on", &PortConfig::lag_role, nullptr,
       "\n Choose between <active, passive, static>\n"},
      {port_lag_timeout, "slow", &PortConfig::lag_timeout, "SLOW", ""},
      {port_lag_timeout, "medium", &PortConfig::lag_timeout, nullptr,
       "\n Choose between <fast,slow>\n"},
      {port_qos_scheduler, "wrr", &PortConfig::qos_sched, "WRR", ""},
      {port_qos_scheduler, "fifo", &PortConfig::qos_sched, nullptr,
       "\n Choose between <strict,wrr>\n"},
      {port_stp_path_cost, "auto", &PortConfig::stp_path_cost, "AUTO", ""},
      {port_stp_path_cost, "20000", &PortConfig::stp_path_cost, "20000", ""},
      {port_stp_path_cost, "0", &PortConfig::stp_path_cost, nullptr,
       "\n Choose between <1-200000000,auto>\n"},
      {port_stp_path_cost, "200000001", &PortConfig::stp_path_cost, nullptr,
       "\n Choose between <1-200000000,auto>\n"},
      {port_flowcontrol, "On", &PortConfig::flow_control, "BOTH", ""},
      {port_flowcontrol, "off", &PortConfig::flow_control, "NONE", ""},
      {port_flowcontrol, "yes", &PortConfig::flow_control, nullptr, "\n Choose between <on,off>\n"},
      {port_name, "Uplink to core", &PortConfig::name, "Uplink to core", ""},
      {port_name, "", &PortConfig::name, nullptr, "\nEnter at least least 1 characters\n\n"},
      {port_poe, "48vh", &PortConfig::poe, "48VH", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const auto before = staged_rows<PortConfig>().size();
    EXPECT_EQ(run(c.function, arg::TextAndId{c.typed, 5}), c.message);
    if (c.stored != nullptr) {
      EXPECT_EQ((*staged<PortConfig>(5)).*c.field, c.stored);
    } else {
      // Earlier cases have already staged rows for port 5, so a refusal is shown by an unchanged
      // count and not by a missing row.
      EXPECT_EQ(staged_rows<PortConfig>().size(), before);
    }
  }
}

// The accepted modes depend on the port as well as on the word: 48VH is taken on port 5 in the
// test above, port 10 stops at 48V, and port 13 has OFF alone. The message quotes the word in its
// stored capitals.
TEST_F(PortModeTest, PoeModesFollowThePortsOfTheModel) {
  EXPECT_EQ(run(port_poe, arg::TextAndId{"48vh", 10}),
            "\n Invalid POE option '48VH' for port 10\n Valid options: <OFF, 24V, 48V>\n");
  EXPECT_EQ(run(port_poe, arg::TextAndId{"24v", 13}),
            "\n Invalid POE option '24V' for port 13\n Valid options: <OFF>\n");
  EXPECT_EQ(run(port_poe, arg::TextAndId{"48v", 10}), "");
  EXPECT_EQ(staged<PortConfig>(10)->poe, "48V");
}

// A bare number is divided by 1024 and a number with G is multiplied by 1024 * 1024: 1024 is
// stored as 1, and 12G as 12 * 1048576 = 12582912. 1023 would come out below 1 and is refused, as
// is 13G at the other end.
TEST_F(PortModeTest, RatesAreStoredInKilobitsPerSecond) {
  const std::string refused =
      "\n Set limit, can enter values such as 10K, 10M, 10G, etc, must be greater than 1024kbps\n";
  EXPECT_EQ(run(port_qos_txlimit, arg::TextAndId{"1023", 6}), refused);
  EXPECT_EQ(run(port_qos_txlimit, arg::TextAndId{"13G", 6}), refused);
  EXPECT_EQ(run(port_qos_txlimit, arg::TextAndId{"", 6}), refused);
  EXPECT_EQ(run(port_qos_txlimit, arg::TextAndId{"1024", 6}), "");
  EXPECT_EQ(staged<PortConfig>(6)->tx_limit, 1);
  EXPECT_EQ(run(port_qos_rxlimit, arg::TextAndId{"12G", 6}), "");
  EXPECT_EQ(staged<PortConfig>(6)->rx_limit, 12582912);
  EXPECT_EQ(staged<PortConfig>(6)->tx_limit, 1);
}

TEST_F(PortModeTest, StpPriorityTakesMultiplesOf4096) {
  const std::string refused =
      "\n valid priorities: <0,4096,8192,12288,16384,20480,24576,28672,32768,36864,40960,45056,"
      "49152,53248,57344,61440>\n";
  // 40961 is one past a multiple, 65536 is a multiple but above the largest listed value, -4096 is
  // a multiple below zero, and 127 is next to the default 128, which is accepted further down.
  for (int32_t bad : {40961, 65536, 127, -4096}) {
    EXPECT_EQ(run(port_stp_priority, arg::NumberAndId{bad, 2}), refused) << bad;
  }
  EXPECT_FALSE(staged<PortConfig>(2));
  EXPECT_EQ(run(port_stp_priority, arg::NumberAndId{40960, 2}), "");
  EXPECT_EQ(staged<PortConfig>(2)->stp_priority, 40960);
  // A port's default is taken too: the way back to it.
  EXPECT_EQ(run(port_stp_priority, arg::NumberAndId{128, 2}), "");
  EXPECT_EQ(staged<PortConfig>(2)->stp_priority, 128);
}

TEST_F(PortModeTest, FlagsCompareWithTheAppliedRowOnly) {
  // The default port has stats and smart PoE on, isolation off.
  EXPECT_EQ(run(port_stats, arg::Id{7}), "\n Port already included in stats\n");
  EXPECT_EQ(run(port_poe_smart, arg::Id{7}), "\n Smart POE already enabled\n");
  EXPECT_EQ(run(port_no_isolation, arg::Id{7}), "\n Port isolation already disabled\n");
  EXPECT_FALSE(staged<PortConfig>(7));

  EXPECT_EQ(run(port_isolation, arg::Id{7}), "");
  EXPECT_EQ(run(port_isolation, arg::Id{7}), "");  // merely staged: staged again
  EXPECT_EQ(staged_rows<PortConfig>().size(), 2u);
  EXPECT_EQ(run(port_shutdown, arg::Id{7}), "");
  EXPECT_EQ(run(port_dhcpsnooping, arg::Id{7}), "");
  auto row = *staged<PortConfig>(7);
  EXPECT_TRUE(row.isolation && row.shutdown && row.dhcp_snooping);

  // A staged row that clears stats does not silence the message.
  row.stats = false;
  stage(row);
  EXPECT_EQ(run(port_stats, arg::Id{7}), "\n Port already included in stats\n");
}

TEST_F(PortModeTest, AllowedVlansNameExistingVlans) {
  const std::string usage = "\nEnter a comma delimited set of vlans (example: 1,3,5 )\n";
  // VLAN 3 is staged and not applied, yet a port may already name it, so a VLAN and its ports can
  // be set up in one round of changes.
  stage(vlan::new_config(3, 14));
  EXPECT_EQ(run(port_allowedvlans, arg::TextAndId{"", 1}), usage);
  EXPECT_EQ(run(port_allowedvlans, arg::TextAndId{"1, 3", 1}), usage);
  EXPECT_EQ(run(port_allowedvlans, arg::TextAndId{"1,x", 1}), usage);
  EXPECT_EQ(run(port_allowedvlans, arg::TextAndId{"1,4000", 1}), "\n Vlan 4000 does not exist\n");
  EXPECT_FALSE(staged<PortConfig>(1));
  // A repeated number and an unsorted order are accepted, and the text is kept as typed, with no
  // sorting or merging.
  EXPECT_EQ(run(port_allowedvlans, arg::TextAndId{"3,1,3", 1}), "");
  EXPECT_EQ(staged<PortConfig>(1)->allowed_vlans, "3,1,3");
}

TEST_F(PortModeTest, ShowListsOnlyThisPortsChanges) {
  run(port_name, arg::TextAndId{"printer", 8});
  EXPECT_EQ(run(port_show, arg::Id{9}), "\nNo pending changes\n");
  EXPECT_EQ(run(port_show, arg::Id{8}), "\nPORT 8\n\n--------------\n\nname: Port 8 => printer\n");
}

// A row that came in another way (an old backup) with a role the apply cannot send: the
// stored value stays while another column changes, and a change of it is judged.
TEST_F(PortModeTest, OnlyTheChangedValueIsJudged) {
  auto row = *applied<PortConfig>(11);
  row.lag_role = "active";
  // The row goes in through the fixture and so bypasses the handlers' checks; the role command
  // itself would have stored the word in capitals.
  stage(row);
  EXPECT_EQ(run(port_mtu, arg::NumberAndId{2000, 11}), "");
  EXPECT_EQ(staged<PortConfig>(11)->mtu, 2000);
  EXPECT_EQ(staged<PortConfig>(11)->lag_role, "active");
  EXPECT_EQ(run(port_lag_role, arg::TextAndId{"bogus", 11}),
            "\n Choose between <active, passive, static>\n");
}

// The model is handed to the base, which sets up the database for it before the test body runs, so
// a port number without applied rows can be tried.
class SmallPortModeTest : public CommandTest {
 protected:
  SmallPortModeTest() : CommandTest("ZP8-8-200-DC") {}
};

TEST_F(SmallPortModeTest, APortWithoutRowsStartsFromItsDefaults) {
  ASSERT_FALSE(applied<PortConfig>(12));
  // A default port has stats on, but the comparison is with an applied row and port 12 has none,
  // so the command stages a row and does not answer "already included". The MTU command then
  // builds on that row.
  EXPECT_EQ(run(port_stats, arg::Id{12}), "");
  EXPECT_EQ(run(port_mtu, arg::NumberAndId{2000, 12}), "");
  auto expected = port::new_config(12);
  expected.mtu = 2000;
  auto row = *staged<PortConfig>(12);
  row.id.reset();
  EXPECT_EQ(row, expected);
}

}  // namespace
}  // namespace quarvel::cli
