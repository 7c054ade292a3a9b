/*
 * Tests the port area from text input to switch commands. Parsers turn typed text into the stored
 * form, check_config accepts nothing but that stored form, and port_block renders one row as a
 * command block for an interface name. InterfaceNames supplies those names from the SFP numbers of
 * applied rows and the switch model. The database tests then run apply_icli, which picks applied
 * rows at boot and staged rows otherwise. Many expectations index into a block by position, so
 * adding or moving a command shifts them.
 */
#include <gtest/gtest.h>

#include "area_test_db.hpp"
#include "areas/port.hpp"
#include "tables/config_traits.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

using switch_access::ModelError;

// The start position must not exceed the number of lines, or the iterator would pass the end.
IcliLines tail_of(const IcliLines& lines, size_t from) {
  return IcliLines(lines.begin() + static_cast<std::ptrdiff_t>(from), lines.end());
}

TEST(PortAreaTest, DefaultEntry) {
  const PortConfig c = port::new_config(7);
  EXPECT_FALSE(c.id.has_value());
  EXPECT_EQ(c.conf_mark_no, 7);
  EXPECT_EQ(c.name, "Port 7");
  EXPECT_TRUE(c.enable && c.stp && c.stats && c.updated_sfp2 && c.poe_smart);
  EXPECT_FALSE(c.isolation || c.dhcp_snooping || c.shutdown || c.lag_enable);
  EXPECT_EQ(c.link, "AUTO");
  EXPECT_EQ(c.poe, "OFF");
  EXPECT_EQ(c.flow_control, "NONE");
  EXPECT_EQ(c.mtu, 1528);
  EXPECT_EQ(c.tx_limit, 0);
  EXPECT_EQ(c.rx_limit, 0);
  EXPECT_EQ(c.stp_priority, 128);
  EXPECT_EQ(c.stp_path_cost, "AUTO");
  EXPECT_EQ(c.qos_sched, "STRICT");
  EXPECT_EQ(c.lag_priority, 32768);
  EXPECT_EQ(c.lag_timeout, "FAST");
  EXPECT_EQ(c.lag_role, "ACTIVE");
  EXPECT_EQ(c.lag_key, 0);
  EXPECT_EQ(c.bounce, 1);
  EXPECT_EQ(c.sfp_no, 0);
  EXPECT_EQ(c.applied_status, 0);
  EXPECT_EQ(c.marked_delete, 0);
  EXPECT_TRUE(c.allowed_vlans.empty() && c.shutdown_time.empty() && c.startup_time.empty() &&
              c.boot_start_delay.empty());
  // The defaults have to pass the writer's check, so a new entry can be stored unchanged.
  EXPECT_TRUE(port::check_config(c).has_value());
}

TEST(PortAreaTest, RateLimitTexts) {
  struct Case {
    const char* text;
    bool valid;
    int64_t stored;  // kbps, when valid
  };
  // A bare number is divided by 1024 and rounded down, so 2047 gives 1, while K, M and G count in
  // steps of 1024: 12799M is 12799 * 1024 = 13106176. The largest result is 13107099, which is why
  // 13421670399 passes and 13421670400, exactly 13107100 * 1024, does not.
  const Case cases[] = {
      {"1K", true, 1},
      {"1024", true, 1},
      {"2047", true, 1},
      {"13107099K", true, 13107099},
      {"13421670399", true, 13107099},
      {"12799M", true, 13106176},
      {"12G", true, 12582912},
      {"+5K", true, 5},
      {"10Kbit", true, 10},  // only a trailing letter is a suffix to check
      {"1023", false},
      {"0", false},
      {"0K", false},
      {"-5K", false},
      {"13107100K", false},
      {"13421670400", false},
      {"12800M", false},
      {"13G", false},
      {"abc", false},
      {"1.5M", false},
      {"", false},
      {"K", false},
      {"5000000000K", false},            // above the signed 32-bit range before the suffix
      {"9007199254740992K", false},      // wraps to a negative size
      {"18014398509481985Kbit", false},  // 2^64 + 1024 bytes: wraps to 1K
  };
  // The yes-or-no check and the parser must agree on each text. The assertion also protects the
  // dereference below it.
  for (const auto& c : cases) {
    EXPECT_EQ(port::is_valid_rate_limit(c.text), c.valid) << c.text;
    const auto parsed = port::parse_rate_limit(c.text);
    ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(*parsed, c.stored) << c.text;
    }
  }
  EXPECT_EQ(port::parse_rate_limit("  10M ").value(), 10240);
  EXPECT_EQ(port::parse_rate_limit("1023").error().to_string(),
            "Set limit, can enter values such as 10K, 10M, 10G, etc, must be greater than "
            "1024kbps");
}

TEST(PortAreaTest, WriterChecks) {
  EXPECT_EQ(port::parse_path_cost(" auto ").value(), "AUTO");
  EXPECT_EQ(port::parse_path_cost("20000").value(), "20000");
  EXPECT_EQ(port::parse_path_cost("200000000").value(), "200000000");
  // The range is 1 to 200000000 with both ends included. Text with a newline must fail, as it
  // would otherwise add a second command to the port's block.
  for (const char* bad : {"0", "200000001", "-1", "", "12a", "1\nno shutdown"}) {
    EXPECT_EQ(port::parse_path_cost(bad).error().to_string(), "Choose between <1-200000000,auto>")
        << bad;
  }
  EXPECT_EQ(port::parse_lag_role(" passive").value(), "PASSIVE");
  EXPECT_EQ(port::parse_lag_role("Static").value(), "STATIC");
  EXPECT_EQ(port::parse_lag_role("static\n").value(), "STATIC");  // trimmed like any blank
  EXPECT_EQ(port::parse_lag_role("on").error().to_string(),
            "Choose between <active, passive, static>");
  // A newline inside the text is not trimmed, unlike the trailing one above, so the role is
  // refused.
  EXPECT_EQ(port::parse_lag_role("active\nend").error().to_string(),
            "Choose between <active, passive, static>");
  EXPECT_EQ(port::parse_lag_timeout("slow").value(), "SLOW");
  EXPECT_EQ(port::parse_lag_timeout("medium").error().to_string(), "Choose between <fast,slow>");

  using Kind = port::PortInputError::Kind;
  // Lambdas without captures convert to this plain function pointer. Each change is made to a new
  // default row, so one field alone is responsible for the refusal.
  struct Case {
    void (*change)(PortConfig&);
    Kind kind;
  };
  // The row check is stricter than the parsers: lower-case auto is accepted as input by
  // parse_path_cost but refused in a row, where AUTO is the stored form.
  const Case cases[] = {
      {[](PortConfig& c) { c.stp_path_cost = "auto"; }, Kind::InvalidPathCost},
      {[](PortConfig& c) { c.stp_path_cost = "5\nno spanning-tree"; }, Kind::InvalidPathCost},
      {[](PortConfig& c) { c.lag_role = "active"; }, Kind::InvalidLagRole},
      {[](PortConfig& c) { c.lag_timeout = "FAST\r"; }, Kind::InvalidLagTimeout},
      {[](PortConfig& c) { c.tx_limit = 13107100; }, Kind::InvalidRateLimit},
      {[](PortConfig& c) { c.rx_limit = -1; }, Kind::InvalidRateLimit},
  };
  for (const auto& c : cases) {
    PortConfig config = port::new_config(1);
    c.change(config);
    EXPECT_EQ(port::check_config(config), std::unexpected(port::PortInputError{c.kind}));
  }
  PortConfig ok = port::new_config(1);
  ok.tx_limit = 13107099;
  ok.stp_path_cost = "20000";
  ok.lag_role = "STATIC";
  ok.lag_timeout = "SLOW";
  EXPECT_TRUE(port::check_config(ok).has_value());
}

TEST(PortAreaTest, SpeedDuplexTable) {
  struct Case {
    const char* link;
    const char* speed;
    const char* duplex;
  };
  // The match is exact and case-sensitive. AUTO gives full duplex, whereas an unknown setting,
  // including lower-case auto and the empty text, falls back to auto for both values.
  const Case cases[] = {
      {"AUTO", "auto", "full"},     {"10M-H", "10", "half"},        {"10M-F", "10", "full"},
      {"10M-AUTO", "10", "auto"},   {"100M-H", "100", "half"},      {"100M-F", "100", "full"},
      {"100M-AUTO", "100", "auto"}, {"1G", "1000", "auto"},         {"1G-H", "1000", "half"},
      {"1G-F", "1000", "full"},     {"1G-AUTO", "auto-1g", "auto"}, {"2.5G", "2500", "auto"},
      {"10G", "10g", "auto"},       {"5G", "auto", "auto"},         {"auto", "auto", "auto"},
      {"", "auto", "auto"},
  };
  for (const auto& c : cases) {
    const auto [speed, duplex] = port::speed_duplex(c.link);
    EXPECT_EQ(speed, c.speed) << c.link;
    EXPECT_EQ(duplex, c.duplex) << c.link;
  }
}

TEST(PortAreaTest, InterfaceNaming) {
  testing::TempRoot root;
  // The map leads from a port number to its SFP number, and the flag tells whether copper ports
  // are 2.5G. Port 13 with SFP number 1 is therefore named 10GigabitEthernet 1/1.
  const port::InterfaceNames zp8({{13, 1}, {14, 2}}, true);
  EXPECT_EQ(zp8(5), "int 2.5GigabitEthernet 1/5");
  EXPECT_EQ(zp8(13), "int 10GigabitEthernet 1/1");
  EXPECT_EQ(zp8(14), "int 10GigabitEthernet 1/2");
  EXPECT_EQ(zp8(20), "int 2.5GigabitEthernet 1/20");  // no applied row: copper

  const port::InterfaceNames legacy({{3, 2}}, false);
  EXPECT_EQ(legacy(1), "int GigabitEthernet 1/1");
  EXPECT_EQ(legacy(3), "int 10GigabitEthernet 1/2");  // the cage number, whatever the port
  EXPECT_TRUE(root.switch_log_entries().empty());

  const port::InterfaceNames unknown(
      {{8, 2}}, std::unexpected(ModelError{ModelError::Kind::PartitionUnreadable}));
  EXPECT_EQ(unknown(8), "int 10GigabitEthernet 1/2");
  EXPECT_TRUE(root.switch_log_entries().empty());  // an SFP port needs no model
  // Two copper lookups with an unreadable model both fall back to 1G but leave a single log entry.
  EXPECT_EQ(unknown(1), "int GigabitEthernet 1/1");
  EXPECT_EQ(unknown(2), "int GigabitEthernet 1/2");
  EXPECT_EQ(root.switch_log_entries(),
            std::vector<std::string>{"PORT-UTILS unable to parse model type, defaulting to 1G"});
}

TEST(PortAreaTest, DefaultBlockOnCopperPort) {
  // The full default block has 21 lines, a number the boot tests below multiply by. Features that
  // are off are sent as explicit "no" commands, and groups 1 to 7 are all left, so the result does
  // not depend on what the port had before.
  const IcliLines expected{"conf t",
                           "int 2.5GigabitEthernet 1/5",
                           "mtu 1528",
                           "speed auto no-hdx",
                           "no qos shaper",
                           "no qos policer",
                           "flowcontrol off",
                           "no pvlan isolation",
                           "spanning-tree",
                           "spanning-tree mst 0 cost auto",
                           "spanning-tree mst 0 port-priority 128",
                           "no lacp",
                           "no aggregation group 1",
                           "no aggregation group 2",
                           "no aggregation group 3",
                           "no aggregation group 4",
                           "no aggregation group 5",
                           "no aggregation group 6",
                           "no aggregation group 7",
                           "no shutdown",
                           "end"};
  EXPECT_EQ(port::port_block(port::new_config(5), "int 2.5GigabitEthernet 1/5", true), expected);
}

TEST(PortAreaTest, BlockVariants) {
  // Speed lines by link setting and port kind; the block up to the speed lines is fixed.
  struct SpeedCase {
    const char* link;
    int32_t sfp_no;
    IcliLines speed_lines;
  };
  // The same AUTO link differs by port kind: copper adds no-hdx and SFP does not. A duplex line
  // appears just for the half and full settings.
  const SpeedCase speeds[] = {
      {"AUTO", 0, {"speed auto no-hdx"}},
      {"AUTO", 1, {"speed auto"}},
      {"10M-H", 0, {"speed 10", "duplex half"}},
      {"100M-F", 0, {"speed 100", "duplex full"}},
      {"100M-AUTO", 0, {"speed 100"}},
      {"1G", 0, {"speed 1000"}},
      {"1G-AUTO", 0, {"speed auto 10 100 1000"}},
      {"2.5G", 0, {"speed 2500"}},
      {"10G", 2, {"speed 10g"}},
      {"5G", 0, {"speed auto"}},
  };
  for (const auto& s : speeds) {
    PortConfig row = port::new_config(3);
    row.link = s.link;
    row.sfp_no = s.sfp_no;
    const IcliLines block = port::port_block(row, "if", true);
    // Three lines come before the speed part: conf t, the interface and the mtu.
    const IcliLines got(block.begin() + 3, block.begin() + 3 + std::ssize(s.speed_lines));
    EXPECT_EQ(got, s.speed_lines) << s.link;
    // Finding the shaper line directly afterwards proves that no surplus duplex line was sent.
    EXPECT_EQ(block[3 + s.speed_lines.size()], "no qos shaper") << s.link;
  }

  // A disabled port sends only its shutdown, whatever else changed.
  PortConfig off = port::new_config(4);
  off.enable = false;
  off.mtu = 9000;
  off.lag_enable = true;
  EXPECT_EQ(port::port_block(off, "if", true), (IcliLines{"conf t", "if", "shutdown", "end"}));

  PortConfig row = port::new_config(2);
  row.tx_limit = 1000;
  row.rx_limit = 2000;
  row.flow_control = "ON";
  row.isolation = true;
  row.stp_path_cost = "20000";
  row.stp_priority = 64;
  row.lag_enable = true;
  row.lag_key = 3;
  row.lag_role = "PASSIVE";
  row.lag_timeout = "SLOW";
  IcliLines block = port::port_block(row, "if", true);
  // With one speed line at index 3, the shaper is at index 4 and the spanning-tree priority at
  // index 10.
  EXPECT_EQ(IcliLines(block.begin() + 4, block.begin() + 11),
            (IcliLines{"qos shaper 1000", "qos policer 2000", "flowcontrol on", "pvlan isolation",
                       "spanning-tree", "spanning-tree mst 0 cost 20000",
                       "spanning-tree mst 0 port-priority 64"}));
  // Indexes 11 to 18 hold "no lacp" and the seven group removals, so the port leaves its old group
  // before it joins group 3 at index 19.
  EXPECT_EQ(tail_of(block, 19),
            (IcliLines{"aggregation group 3 mode passive", "lacp", "lacp port-priority 32768",
                       "lacp timeout slow", "no shutdown", "end"}));

  row.lag_role = "STATIC";
  block = port::port_block(row, "if", true);
  // A static group is joined with mode on and gets none of the three lacp lines.
  EXPECT_EQ(tail_of(block, 19), (IcliLines{"aggregation group 3 mode on", "no shutdown", "end"}));

  // The spanning-tree area switched off wins over the port's own flag.
  block = port::port_block(row, "if", false);
  EXPECT_EQ(block[7], "pvlan isolation");
  // Without spanning tree the cost and priority lines disappear too, so "no lacp" moves up from
  // index 11 to index 9.
  EXPECT_EQ(block[8], "no spanning-tree");
  EXPECT_EQ(block[9], "no lacp");
  row.stp = false;
  EXPECT_EQ(port::port_block(row, "if", true)[8], "no spanning-tree");
}

TEST(PortAreaTest, UnsafeStoredTextNeverReachesALine) {
  testing::TempRoot root;
  PortConfig row = port::new_config(6);
  // The text is lower-cased for the command, as the expected log entry shows, but the newline
  // remains and causes that one line to be dropped.
  row.stp_path_cost = "AUTO\nno spanning-tree";
  row.lag_enable = true;
  row.lag_role = "ACTIVE";
  const port::InterfaceNames names({}, true);
  const IcliLines lines = port::build_lines(std::span(&row, 1), true, names);
  for (const auto& line : lines) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  // Nineteen lines up to the group removals plus six for the LACP group and the end make 25, less
  // the dropped cost line.
  EXPECT_EQ(lines.size(), 24u);  // the full block with LACP, but the cost line
  // The priority line takes index 9, where the cost line would have been.
  EXPECT_EQ(lines[9], "spanning-tree mst 0 port-priority 128");
  EXPECT_EQ(root.switch_log_entries(),
            std::vector<std::string>{"APPLY PORT 6 ICLI line left out, it holds a control "
                                     "character: spanning-tree mst 0 cost auto\\nno "
                                     "spanning-tree"});
}

// ---- On the database ---------------------------------------------------------------

using testing::AreaDb;

TEST(PortAreaDbTest, InterfaceNamesFromTheAppliedRows) {
  AreaDb t(testing::kModel14);
  // The last two ports are the SFP ones here, so 13 and 14 are named 10G 1/1 and 1/2.
  t.add_ports(14);
  PortConfig staged_sfp = port::new_config(5);
  staged_sfp.sfp_no = 2;
  t.add(staged_sfp, false);  // only the applied row names a port
  EXPECT_EQ(port::interface_name(5), "int 2.5GigabitEthernet 1/5");
  EXPECT_EQ(port::interface_name(t.db, 13), "int 10GigabitEthernet 1/1");
  EXPECT_EQ(port::interface_name(14), "int 10GigabitEthernet 1/2");
  EXPECT_EQ(port::interface_name(t.db, 20), "int 2.5GigabitEthernet 1/20");
  const auto names = port::interface_names(t.db);
  EXPECT_EQ(names(12), "int 2.5GigabitEthernet 1/12");
  EXPECT_EQ(names(14), "int 10GigabitEthernet 1/2");

  // The new model takes effect at the next call, so a name lookup must not keep an earlier model.
  // SFP port 13 keeps its name because the model matters for copper ports alone.
  t.root.write_file("/tmp/switch_model", testing::kModelLegacy);
  EXPECT_EQ(port::interface_name(t.db, 3), "int GigabitEthernet 1/3");
  EXPECT_EQ(port::interface_name(t.db, 13), "int 10GigabitEthernet 1/1");

  // No model at all: 1G, and the switch log says so.
  t.root.remove("/tmp/switch_model");
  t.root.add_stub("strings", "", 1);
  EXPECT_EQ(port::interface_name(3), "int GigabitEthernet 1/3");
  EXPECT_EQ(t.root.switch_log_entries(),
            std::vector<std::string>{"PORT-UTILS unable to parse model type, defaulting to 1G"});
}

TEST(PortAreaDbTest, PortCountIgnoresStagedRows) {
  AreaDb t(testing::kModel8);
  EXPECT_EQ(port::port_count(t.db), 0);
  t.add_ports(8);
  t.add(port::new_config(3), false);
  // The result is a number of distinct ports, not of rows, so this duplicate must not raise it to
  // 9.
  t.add(port::new_config(3), true);  // a second applied row of one port
  t.add(port::new_config(9), false);
  EXPECT_EQ(port::port_count(t.db), 8);
  t.drop_table("portconfigs");
  // The same failed query is returned as an error by count_ports but thrown by port_count, so
  // callers must choose the form they can handle.
  EXPECT_FALSE(port::count_ports(t.db).has_value());
  EXPECT_THROW(port::port_count(t.db), TaskAbort);
}

TEST(PortAreaDbTest, BootSendsEveryAppliedPort) {
  for (const auto& [model, ports] :
       {std::pair{testing::kModel14, 14}, std::pair{testing::kModel8, 8}}) {
    AreaDb t(model);
    t.add_ports(ports);
    t.add(port::new_config(1), false);  // staged rows play no part at boot
    const IcliLines lines = port::apply_icli(t.db, true);
    ASSERT_EQ(lines.size(), static_cast<size_t>(21 * ports)) << model;
    for (int32_t p = 1; p <= ports; ++p) {
      const size_t at = static_cast<size_t>(21 * (p - 1));
      // The last two ports are SFP. With 14 ports, port 13 gets number 13 - 14 + 2 = 1.
      const bool sfp = p >= ports - 1;
      EXPECT_EQ(lines[at + 1], sfp ? "int 10GigabitEthernet 1/" + std::to_string(p - ports + 2)
                                   : "int 2.5GigabitEthernet 1/" + std::to_string(p));
      EXPECT_EQ(lines[at + 3], sfp ? "speed auto" : "speed auto no-hdx");
      EXPECT_EQ(lines[at + 8], "spanning-tree");  // no spanning-tree row: on
    }
  }
}

TEST(PortAreaDbTest, BootSendsTheNewestAppliedRowOfAPort) {
  AreaDb t(testing::kModel14);
  t.add_ports(14);
  PortConfig off = port::new_config(2);
  off.enable = false;
  t.add(off, true);  // a second, newer applied row of port 2
  const IcliLines lines = port::apply_icli(t.db, true);
  // Thirteen full blocks and the four-line block of the disabled port 2, which starts at 21, right
  // after port 1.
  ASSERT_EQ(lines.size(), 21u * 13u + 4u);
  EXPECT_EQ(IcliLines(lines.begin() + 21, lines.begin() + 25),
            (IcliLines{"conf t", "int 2.5GigabitEthernet 1/2", "shutdown", "end"}));
}

TEST(PortAreaDbTest, ApplySendsTheStagedPorts) {
  AreaDb t(testing::kModel14);
  t.add_ports(14);
  EXPECT_TRUE(port::apply_icli(t.db, false).empty());

  PortConfig off = port::new_config(3);
  off.enable = false;
  t.add(off, false);
  t.add(port::new_config(9), false);  // identical to the applied row: still sent
  STPConfig stp;
  stp.enable = true;
  t.add(stp, true);
  stp.enable = false;
  t.add(stp, false);

  const IcliLines lines = port::apply_icli(t.db, false);
  // Port 3 is disabled and takes 4 lines. Port 9 takes 21 less the cost and priority lines, which
  // go away with spanning tree.
  ASSERT_EQ(lines.size(), 4u + 19u);  // with the spanning-tree switch off
  EXPECT_EQ(IcliLines(lines.begin(), lines.begin() + 4),
            (IcliLines{"conf t", "int 2.5GigabitEthernet 1/3", "shutdown", "end"}));
  EXPECT_EQ(lines[5], "int 2.5GigabitEthernet 1/9");
  // Index 8 within the block of port 9, which starts after the 4 lines of port 3.
  EXPECT_EQ(lines[12], "no spanning-tree");  // the staged spanning-tree switch is off

  // Without a staged spanning-tree row the applied one decides; at boot only it does.
  ASSERT_TRUE(SingleRowConfig<STPConfig>::discard_staged(t.db));
  EXPECT_EQ(port::apply_icli(t.db, false)[12], "spanning-tree");
  stp.enable = false;
  // This newer applied row replaces the earlier one that had spanning tree on, and index 8 now
  // falls in the block of port 1.
  t.add(stp, true);
  EXPECT_EQ(port::apply_icli(t.db, true)[8], "no spanning-tree");
}

}  // namespace
}  // namespace quarvel
