// The staging gate: every staging insert refuses a bad value with its table and column,
// and lets good values, deletion markers and every default row through.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "area_test_db.hpp"
#include "areas/access_control.hpp"
#include "areas/credentials.hpp"
#include "areas/ipv4.hpp"
#include "areas/ipv6.hpp"
#include "areas/ntp.hpp"
#include "areas/ping_watchdog.hpp"
#include "areas/port.hpp"
#include "areas/qos.hpp"
#include "areas/radius.hpp"
#include "areas/snmp.hpp"
#include "areas/ssh_keys.hpp"
#include "areas/storm_control.hpp"
#include "areas/stp.hpp"
#include "areas/switch.hpp"
#include "areas/table_list.hpp"
#include "areas/vlan.hpp"
#include "boot_fixture.hpp"
#include "fake_switch/fake_switch.hpp"
#include "sql/executor.hpp"
#include "store/boot.hpp"
#include "tables/column_rules.hpp"
#include "tables/config_traits.hpp"
#include "tables/stage_gate.hpp"

namespace quarvel {
namespace {

template <class R>
auto stage(storage::ConfigDb& db, const R& row) {
  return TableOps<R>::stage(db, row);
}

template <class R>
size_t row_count(storage::ConfigDb& db) {
  auto rows = sql::fetch<R>(db, sql::select<R>());
  if (!rows) throw std::runtime_error(rows.error().to_string());
  return rows->size();
}

// One case: a row with one bad value, and the column that holds it.
struct BadValue {
  std::string name;
  std::function<std::expected<int64_t, StageError>(storage::ConfigDb&)> stage;
  std::function<size_t(storage::ConfigDb&)> rows;
  std::string_view table;
  std::string_view column;
};

template <class R>
BadValue bad(std::string name, R row, std::string_view column) {
  return {std::move(name), [row](storage::ConfigDb& db) { return stage(db, row); }, &row_count<R>,
          R::kTable, column};
}

template <class R, class F>
R with(R row, F&& change) {
  change(row);
  return row;
}

IPv4Config static_ipv4() {
  IPv4Config row = ipv4::default_config();
  row.mode = "STATIC";
  row.address = "192.168.1.2";
  row.netmask = "255.255.255.0";
  row.gateway = "192.168.1.1";
  return row;
}

PortBounceConfig daily_bounce() {
  return {.conf_mark_no = 1,
          .port = 0,  // no port yet
          .enable = true,
          .cut_power_for = 5,
          .schedule_type = "Daily",
          .hour = 3};
}

std::vector<BadValue> bad_values() {
  return {
      bad("access ip", with(access_control::new_config(3), [](auto& r) { r.ip = "300.1.1.1"; }),
          "ip"),
      bad("access description",
          with(access_control::new_config(3), [](auto& r) { r.description = "a\nb"; }),
          "description"),
      bad("credentials name", CredentialsConfig{.name = "admin "}, "name"),
      bad("credentials password", CredentialsConfig{.name = "admin", .password = " pw"},
          "password"),
      bad("credentials hash", CredentialsConfig{.name = "admin", .icli_hash = "x\ry"}, "icli_hash"),
      bad("ipv4 mode", with(static_ipv4(), [](auto& r) { r.mode = "BOOTP"; }), "mode"),
      bad("ipv4 address", with(static_ipv4(), [](auto& r) { r.address = "192.168.1"; }), "address"),
      bad("ipv4 netmask", with(static_ipv4(), [](auto& r) { r.netmask = "255.0.255.0"; }),
          "netmask"),
      bad("ipv4 gateway", with(static_ipv4(), [](auto& r) { r.gateway = "gw"; }), "gateway"),
      bad("ipv4 dns", with(static_ipv4(), [](auto& r) { r.secondary_dns = "8.8.8"; }),
          "secondary_dns"),
      bad("ipv6 mode", with(ipv6::default_config(), [](auto& r) { r.mode = "SLAAC"; }), "mode"),
      bad("ipv6 address", with(ipv6::default_config(), [](auto& r) { r.address = "2601::1/129"; }),
          "address"),
      bad("ipv6 gateway", with(ipv6::default_config(), [](auto& r) { r.gateway = "gw"; }),
          "gateway"),
      bad("ipv6 dns", with(ipv6::default_config(), [](auto& r) { r.primary_dns = "8.8.8.8"; }),
          "primary_dns"),
      bad("ipv6 dns with prefix",
          with(ipv6::default_config(), [](auto& r) { r.secondary_dns = "2001:db8::1/64"; }),
          "secondary_dns"),
      // The daemon runs none of these.
      bad("bounce schedule case", with(daily_bounce(), [](auto& r) { r.schedule_type = "DAILY"; }),
          "schedule_type"),
      bad("bounce no schedule", with(daily_bounce(), [](auto& r) { r.schedule_type = ""; }),
          "schedule_type"),
      bad("bounce weekday", with(daily_bounce(), [](auto& r) { r.weekday = "Funday"; }), "weekday"),
      bad("weekly bounce without its day",
          with(daily_bounce(), [](auto& r) { r.schedule_type = "Weekly"; }), "weekday"),
      bad("ntp host", with(ntp::default_config(), [](auto& r) { r.host = "pool\x1b[2J"; }), "host"),
      bad("ntp zone", with(ntp::default_config(), [](auto& r) { r.zone = "Mars/Olympus"; }),
          "zone"),
      bad("port tx limit", with(port::new_config(2), [](auto& r) { r.tx_limit = -1; }), "tx_limit"),
      bad("port rx limit",
          with(port::new_config(2), [](auto& r) { r.rx_limit = port::kMaxRateLimit + 1; }),
          "rx_limit"),
      bad("port path cost", with(port::new_config(2), [](auto& r) { r.stp_path_cost = "cheap"; }),
          "stp_path_cost"),
      bad("port lag role", with(port::new_config(2), [](auto& r) { r.lag_role = "active"; }),
          "lag_role"),
      bad("port lag timeout", with(port::new_config(2), [](auto& r) { r.lag_timeout = "SOON"; }),
          "lag_timeout"),
      bad("port name C1 control", with(port::new_config(2), [](auto& r) { r.name = "p\xc2\x85"; }),
          "name"),
      bad("qos type", with(qos::new_rule(1), [](auto& r) { r.qos_type = "COLOUR"; }), "qos_type"),
      bad("qos port", with(qos::new_rule(1), [](auto& r) { r.port = -1; }), "port"),
      bad("qos queue", with(qos::new_rule(1), [](auto& r) { r.queue = 8; }), "queue"),
      bad("qos value", with(qos::new_rule(1), [](auto& r) { r.value = "0x800\nend"; }), "value"),
      bad("radius host", with(radius::default_config(), [](auto& r) { r.host = "a b"; }), "host"),
      bad("radius secret", with(radius::default_config(), [](auto& r) { r.secret = "s\n"; }),
          "secret"),
      bad("snmp community", with(snmp::default_config(), [](auto& r) { r.community = "pub\x7f"; }),
          "community"),
      bad("ssh key", with(ssh_keys::new_config(1), [](auto& r) { r.key = "ssh-rsa A\nB"; }), "key"),
      bad("storm limit",
          with(storm_control::default_config(), [](auto& r) { r.multicast = "lots"; }),
          "multicast"),
      bad("stp version", with(stp::default_config(), [](auto& r) { r.version = "PVST"; }),
          "version"),
      bad("msti vlan list",
          with(stp::msti_config_for_ports(1, 4), [](auto& r) { r.vlan_list = "1,x"; }),
          "vlan_list"),
      bad("vlan address",
          with(vlan::new_config(5, 4),
               [](auto& r) {
                 r.ipv4_enable = true;
                 r.ipv4_address = "10.0.0.300";
               }),
          "ipv4_address"),
      bad("vlan ipv6",
          with(vlan::new_config(5, 4),
               [](auto& r) {
                 r.ipv6_enable = true;
                 r.ipv6_address = "fe80::1";
               }),
          "ipv6_address"),
      bad("switch host name", SwitchConfig{.host_name = "sw\n1"}, "host_name"),
      bad("watchdog host", with(ping_watchdog::new_config(1), [](auto& r) { r.hostname = "h\t"; }),
          "hostname"),
      bad("syslog exclude", SyslogConfig{.port = "514", .exclude = "\n"}, "exclude"),
      bad("switch host name blank",
          with(switch_cfg::default_config(), [](auto& r) { r.host_name = "my switch"; }),
          "host_name"),
      bad("switch host name short",
          with(switch_cfg::default_config(), [](auto& r) { r.host_name = "sw"; }), "host_name"),
      bad("latitude", LocationConfig{.latitude = "90"}, "latitude"),
      bad("longitude", LocationConfig{.longitude = "east"}, "longitude"),
      bad("tftp server", AutoBackupConfig{.tftp_url = "10.0.0.1 x"}, "tftp_url"),
  };
}

TEST(StageGateTest, BadValuesAreRefusedWithTableAndColumn) {
  testing::AreaDb area(testing::kModel14);
  for (const auto& c : bad_values()) {
    SCOPED_TRACE(c.name);
    const auto staged = c.stage(area.db);
    ASSERT_FALSE(staged);
    EXPECT_EQ(staged.error().kind, StageError::Kind::Refused);
    EXPECT_EQ(staged.error().where, std::string(c.table) + "." + std::string(c.column));
    EXPECT_FALSE(staged.error().reason.empty());
    EXPECT_EQ(c.rows(area.db), 0u);
  }
}

// A control character in any text column of any record is refused with that column.
TEST(StageGateTest, EveryTextColumnRefusesControlCharacters) {
  int columns = 0;
  for_each_record_type([&]<class R>() {
    for_each_field<R>([&](const auto& field) {
      if constexpr (std::decay_t<decltype(field)>::kind == FieldKind::Text) {
        for (const char* text : {"a\nb", "\x01", "x\xc2\x9b"}) {
          R row{};
          row.*(field.member) = text;
          const auto checked = stage_gate::check(row);
          ASSERT_FALSE(checked) << R::kTable << "." << field.name;
          EXPECT_TRUE(checked.error().where.starts_with(std::string(R::kTable) + "."));
          EXPECT_EQ(checked.error().column(), field.name);
        }
        ++columns;
      }
    });
  });
  EXPECT_GT(columns, 60);
}

TEST(StageGateTest, GoodValuesAreStaged) {
  testing::AreaDb area(testing::kModel14);
  auto& db = area.db;
  const auto staged = [&](auto row) {
    const auto id = stage(db, row);
    EXPECT_TRUE(id) << (id ? "" : id.error().to_string());
  };
  staged(with(access_control::new_config(1), [](auto& r) { r.ip = "10.0.0.0/8"; }));
  staged(with(access_control::new_config(2), [](auto& r) { r.ip = "10.1.0.0/16"; }));
  staged(static_ipv4());
  staged(with(ipv6::default_config(), [](auto& r) {
    r.mode = "STATIC";
    r.enable = true;
    r.address = "2601::1/64";
    r.gateway = "2601::fe";
    r.primary_dns = "2001:4860:4860::8888";
    r.secondary_dns = "::ffff:8.8.8.8";
  }));
  staged(daily_bounce());
  staged(with(daily_bounce(), [](auto& r) {
    r.schedule_type = "Weekly";
    r.weekday = "monday";  // the daemon reads the day in any case
  }));
  staged(with(daily_bounce(), [](auto& r) {
    r.conf_mark_no = 2;
    r.schedule_type = "Monthly";
    r.day_of_the_month = 31;
  }));
  staged(with(port::new_config(1), [](auto& r) {
    r.tx_limit = port::kMaxRateLimit;
    r.lag_role = "PASSIVE";
    r.lag_timeout = "SLOW";
    r.stp_path_cost = "2000";
    r.name = "Uplink – Gebäude 3";
  }));
  // A changed type keeps the old value; the builder leaves such a rule out.
  const QosRuleConfig ether = with(qos::new_rule(1), [](auto& r) { r.value = "0x800"; });
  staged(ether);
  staged(with(ether, [](auto& r) { r.qos_type = "DSCP"; }));
  staged(with(radius::default_config(), [](auto& r) {
    r.host = "10.0.0.9";
    r.secret = "two words";
  }));
  for (const int32_t vlan : {1, 20, 4094}) area.add(vlan::new_config(vlan, 4), true);
  staged(with(stp::msti_config_for_ports(2, 4), [](auto& r) { r.vlan_list = " 1,20,4094 "; }));
  staged(with(storm_control::default_config(), [](auto& r) { r.broadcast = "1024K"; }));
  staged(with(vlan::new_config(7, 4), [](auto& r) {
    r.ipv4_enable = true;
    r.ipv4_address = "10.7.0.1";
    r.ipv4_netmask = "255.255.0.0";
  }));

  // The row goes in as staged, whatever the record said.
  auto row = with(ntp::default_config(), [](auto& r) {
    r.id = 99;
    r.applied_status = 1;
    r.host = "pool.ntp.org";
  });
  ASSERT_TRUE(SingleRowConfig<NtpConfig>::stage(db, row));
  const auto stored = SingleRowConfig<NtpConfig>::load_staged_or_applied(db, true);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->host, "pool.ntp.org");
  EXPECT_NE(stored->id, 99);
}

// A deletion marker passes whatever its values: they are never sent, and an entry stored
// before the gate existed must stay removable.
TEST(StageGateTest, DeletionMarkersPass) {
  testing::AreaDb area(testing::kModel14);
  auto marker = with(access_control::new_config(4), [](auto& r) {
    r.ip = "bogus";
    r.description = "old\nvalue";
    r.marked_delete = 1;
  });
  EXPECT_TRUE(MultiRowConfig<AccessControlConfig>::stage(area.db, marker));
  auto port = with(port::new_config(3), [](auto& r) {
    r.lag_role = "x";
    r.marked_delete = 1;
  });
  EXPECT_TRUE(MultiRowConfig<PortConfig>::stage(area.db, port));
  EXPECT_EQ(MultiRowConfig<PortConfig>::staged_mark_nos(area.db), std::vector<int32_t>{3});
}

// Only what changes is judged: a value stored before a rule was tightened stays while
// another column changes, and is judged again once it is changed itself.
TEST(StageGateTest, JudgesOnlyWhatChanges) {
  testing::AreaDb area(testing::kModel14);
  auto& db = area.db;
  PortConfig old = with(port::new_config(3), [](auto& r) {
    r.lag_role = "active";
    r.name = "old\tname";
  });
  ASSERT_TRUE(sql::insert(db, with(old, [](auto& r) { r.applied_status = 1; })));
  EXPECT_TRUE(stage(db, with(old, [](auto& r) { r.mtu = 2000; })));
  const auto again = stage(db, with(old, [](auto& r) { r.lag_role = "ACTIVEX"; }));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().where, "portconfigs.lag_role");
  // The staged row is now the newest: it is what the next change is compared with.
  EXPECT_TRUE(stage(db, with(old, [](auto& r) {
                      r.mtu = 2000;
                      r.enable = false;
                    })));
  // A new entry is judged whole.
  EXPECT_FALSE(stage(db, with(old, [](auto& r) { r.conf_mark_no = 9; })));
  // A bounce stored in upper case before its rule stays editable.
  const PortBounceConfig bounce = with(daily_bounce(), [](auto& r) { r.schedule_type = "DAILY"; });
  ASSERT_TRUE(sql::insert(db, with(bounce, [](auto& r) { r.applied_status = 1; })));
  EXPECT_TRUE(stage(db, with(bounce, [](auto& r) { r.hour = 4; })));
  // A rule that reads another column is judged when that one changes.
  IPv4Config dhcp = ipv4::default_config();
  dhcp.mode = "DHCP";
  dhcp.address.clear();
  ASSERT_TRUE(stage(db, dhcp));
  const auto static_mode = stage(db, with(dhcp, [](auto& r) { r.mode = "STATIC"; }));
  ASSERT_FALSE(static_mode);
  EXPECT_EQ(static_mode.error().where, "ipv4configs.address");
}

// Every number or text column has a rule of its own, or is a free text (within the length
// bound) for a reason given with it; the list of free texts names no column with a rule.
TEST(StageGateTest, EveryColumnHasARuleOrIsAFreeText) {
  const auto free_text = [](std::string_view table, std::string_view column) {
    return std::ranges::any_of(column_rules::kFreeText, [&](const auto& f) {
      return f.table == table && f.column == column;
    });
  };
  size_t listed = 0;
  for_each_record_type([&]<class R>() {
    for_each_field<R>([&](const auto& field) {
      constexpr FieldKind kind = std::decay_t<decltype(field)>::kind;
      if constexpr (kind == FieldKind::Id || kind == FieldKind::Bool) return;
      const std::string_view name = field.name;
      if (name == "applied_status" || name == "marked_delete") return;
      if (name == "conf_mark_no" && !std::is_same_v<R, VlanConfig>) return;  // a list key
      const auto names = [&](const auto& rule) { return rule.column == name; };
      const bool ruled = std::ranges::any_of(stage_gate::column_rules<R>(), names) ||
                         std::ranges::any_of(stage_gate::reference_rules<R>(), names);
      const bool free = free_text(R::kTable, name);
      EXPECT_NE(ruled, free) << R::kTable << "." << name
                             << (ruled ? " has a rule and is listed as free text"
                                       : " has neither a rule nor a free-text entry");
      if (free) ++listed;
    });
  });
  EXPECT_EQ(listed, column_rules::kFreeText.size()) << "a free-text entry names no column";
}

// References to other rows are judged against the rows in force, where the referring
// column changes or the entry is new: a row that refers to a VLAN removed since stays
// editable, and a removal is never held up by what refers to it.
TEST(StageGateTest, ReferencesAreJudgedWhereTheyChange) {
  testing::AreaDb area(testing::kModel14);
  auto& db = area.db;
  area.add_ports(14);
  area.add(vlan::new_config(1, 14), true);
  area.add(vlan::new_config(30, 14), true);
  // Applied when VLAN 31 still existed.
  const STPMstiConfig instance =
      with(stp::msti_config_for_ports(1, 14), [](auto& r) { r.vlan_list = "1,31"; });
  area.add(instance, true);

  const auto refused = [&](const auto& row, std::string_view where, std::string_view reason) {
    const auto staged = stage(db, row);
    ASSERT_FALSE(staged) << where;
    EXPECT_EQ(staged.error().where, where);
    EXPECT_EQ(staged.error().reason, reason);
  };
  // A port is U, D or Q in one VLAN at most; VLAN 1 holds every port untagged.
  VlanConfig ten = vlan::new_config(10, 14);
  ten.port_tags[2] = 'D';
  refused(ten, "vlanconfigs.port_tags", "port 3: Port already UnTagged in VLAN 1");
  ten.port_tags[2] = 'T';
  EXPECT_TRUE(stage(db, ten));

  // "no vlan 30" stages the deletion whatever lists it; the instance that lists a VLAN
  // gone since stays editable, its list is judged once it changes.
  EXPECT_TRUE(stage(db, with(vlan::new_config(30, 14), [](auto& r) { r.marked_delete = 1; })));
  EXPECT_TRUE(stage(db, with(instance, [](auto& r) { r.priorities.replace(0, 3, "4096"); })));
  refused(with(instance, [](auto& r) { r.vlan_list = "1,99"; }), "stpmsticonfigs.vlan_list",
          "Vlan 99 does not exist");
  EXPECT_TRUE(stage(db, with(instance, [](auto& r) { r.vlan_list = "1,10"; })));

  // Ports the switch has; 0 is an entry without a port.
  refused(MirrorConfig{.port = 15}, "mirrorconfigs.port", "the switch has no such port");
  refused(MirrorConfig{.ports = "1,15"}, "mirrorconfigs.ports",
          "must be a comma list of the switch's port numbers");
  EXPECT_TRUE(stage(db, MirrorConfig{.port = 14, .ports = "1,2"}));
  refused(with(ping_watchdog::new_config(1), [](auto& r) { r.port = 15; }),
          "pingwatchdogconfigs.port", "the switch has no such port");
  EXPECT_TRUE(stage(db, ping_watchdog::new_config(2)));
  QosRuleConfig rule = with(qos::new_rule(1), [](auto& r) {
    r.qos_type = "VLAN ID";
    r.value = "31";
  });
  refused(rule, "qosruleconfigs.value",
          qos::QosRuleInputError{qos::QosRuleInputError::Kind::InvalidVlanId}.to_string());
  rule.value = "10";
  EXPECT_TRUE(stage(db, rule));
  refused(with(rule, [](auto& r) { r.port = 15; }), "qosruleconfigs.port",
          qos::QosRuleInputError{qos::QosRuleInputError::Kind::PortOutOfRange}.to_string());
}

// Rows staged together are judged once all are in: a port moved from one VLAN to
// another in one post passes whichever VLAN is written first.
TEST(StageGateTest, ABatchJudgesItsReferencesOnceEveryRowIsIn) {
  testing::AreaDb area(testing::kModel14);
  auto& db = area.db;
  area.add_ports(4);
  const VlanConfig one = with(vlan::new_config(1, 4), [](auto& r) { r.port_tags = "UUUE"; });
  const VlanConfig ten = with(vlan::new_config(10, 4), [](auto& r) { r.port_tags = "EEEU"; });
  area.add(one, true);
  area.add(ten, true);
  const auto named = [](std::string_view column) { return "VLANs[1]." + std::string(column); };

  stage_gate::ReferenceBatch later;
  ASSERT_TRUE(config_traits::stage_row(db, with(ten, [](auto& r) { r.port_tags = "EEUE"; }), &later,
                                       named));
  ASSERT_TRUE(
      config_traits::stage_row(db, with(one, [](auto& r) { r.port_tags = "UUEU"; }), &later));
  EXPECT_TRUE(later.judge(db));

  // Rows that still clash once all are in are refused with the name their writer gave.
  stage_gate::ReferenceBatch clash;
  ASSERT_TRUE(config_traits::stage_row(db, with(ten, [](auto& r) { r.port_tags = "UEUE"; }), &clash,
                                       named));
  const auto judged = clash.judge(db);
  ASSERT_FALSE(judged);
  EXPECT_EQ(judged.error().to_string(),
            "VLANs[1].port_tags: port 1: Port already UnTagged in VLAN 1");
}

TEST(StageGateTest, DatabaseFailureIsNoRefusal) {
  testing::AreaDb area(testing::kModel14);
  area.drop_table(NtpConfig::kTable);
  const auto staged = SingleRowConfig<NtpConfig>::stage(area.db, ntp::default_config());
  ASSERT_FALSE(staged);
  EXPECT_EQ(staged.error().kind, StageError::Kind::DbFailure);
  EXPECT_EQ(staged.error().where, "ntpconfigs");
  EXPECT_TRUE(staged.error().column().empty());
  EXPECT_TRUE(staged.error().to_string().starts_with("ntpconfigs: ")) << staged.error().to_string();

  const auto refused =
      stage_gate::check(with(ntp::default_config(), [](auto& r) { r.zone = "Nowhere"; }));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "ntpconfigs.zone: unknown time zone");
}

// Every row a new database starts with, and every new entry a writer starts from, passes.
TEST(StageGateTest, EveryDefaultRowPasses) {
  testing::TempRoot root;
  root.write_file("/tmp/switch_model", "ZP8-14-600-AC");
  testing::stub_services(root);
  fake_switch::FakeSwitch sw({.model_kind = 1});
  auto db = storage::setup_config_db();
  ASSERT_TRUE(db) << db.error();
  int rows = 0;
  for_each_record_type([&]<class R>() {
    auto stored = sql::fetch<R>(*db, sql::select<R>());
    ASSERT_TRUE(stored) << R::kTable;
    for (const auto& row : *stored) {
      const auto checked = stage_gate::check(row);
      EXPECT_TRUE(checked) << checked.error().to_string();
      ++rows;
    }
  });
  EXPECT_GT(rows, 40);

  const auto passes = [](const auto& row) {
    const auto checked = stage_gate::check(row);
    EXPECT_TRUE(checked) << checked.error().to_string();
  };
  passes(access_control::new_config(1));
  passes(ping_watchdog::new_config(1));
  passes(qos::new_rule(1));
  passes(ssh_keys::new_config(1));
  passes(vlan::new_config(9, 14));
  passes(stp::msti_config_for_ports(3, 14));
  passes(port::new_config(14));
  passes(credentials::default_config());
}

}  // namespace
}  // namespace quarvel
