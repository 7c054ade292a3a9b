// Moving the management VLAN in one apply: the old VLAN's interface goes before the
// VLAN blocks run, and only when that VLAN does not get an address of its own.
#include <gtest/gtest.h>

#include <algorithm>

#include "areas/ipv4.hpp"
#include "areas/vlan.hpp"
#include "boot_fixture.hpp"
#include "fake_switch/fake_switch.hpp"
#include "sql/executor.hpp"
#include "store/apply.hpp"
#include "store/boot.hpp"
#include "tables/config_traits.hpp"
#include "tables/records.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

class VlanMoveTest : public ::testing::Test {
 protected:
  VlanMoveTest() {
    root.write_file("/tmp/switch_model", "ZP8-14-600-AC");
    testing::stub_services(root);
    auto opened = storage::setup_config_db();
    if (!opened) throw std::runtime_error(opened.error());
    db.emplace(std::move(*opened));
    // VLAN 5 exists, without an address; VLAN 1 carries the switch's address.
    stage(vlan(5, "", false));
    EXPECT_TRUE(storage::apply_staged_changes(*db, storage::ShellStepsAt::AfterCommit).ok());
  }

  VlanConfig vlan(int32_t n, std::string address, bool enable) {
    VlanConfig v = vlan::new_config(n, 14);
    v.ipv4_address = std::move(address);
    v.ipv4_netmask = v.ipv4_address == "SYSTEM" ? "SYSTEM" : "255.255.255.0";
    v.ipv4_enable = enable;
    return v;
  }

  void stage(VlanConfig v) {
    v.id.reset();
    v.applied_status = 0;
    ASSERT_TRUE(sql::insert(*db, v));
  }

  // The staged lines of every table in apply order.
  IcliLines batch() {
    IcliLines lines;
    for (const auto& h : storage::apply_handlers()) {
      auto more = h.apply_icli(*db, false);
      lines.insert(lines.end(), more.begin(), more.end());
    }
    return lines;
  }

  // The switch runs a batch after it was written: waits for the switch's address on the
  // new management VLAN, which the IPv4 lines near the end of the batch put there.
  bool address_moved() {
    return sw.wait_for([](const fake_switch::SwitchState& s) {
      const auto found = s.running_config.find("vlan 5");
      return found != s.running_config.end() &&
             std::ranges::find(found->second, "ip address 192.168.1.20 255.255.255.0") !=
                 found->second.end();
    });
  }

  std::vector<std::string> interface(std::string_view name) {
    std::vector<std::string> lines;
    sw.update([&](fake_switch::SwitchState& s) {
      if (auto found = s.running_config.find(std::string(name)); found != s.running_config.end())
        lines = found->second;
    });
    return lines;
  }

  testing::TempRoot root;
  fake_switch::FakeSwitch sw;
  std::optional<storage::ConfigDb> db;
};

TEST_F(VlanMoveTest, TheOldVlanKeepsTheAddressItIsGiven) {
  stage(vlan(1, "10.1.1.1", true));
  stage(vlan(5, "SYSTEM", false));
  const IcliLines lines = batch();
  EXPECT_EQ(std::ranges::count(lines, "no interface vlan 1"), 0);

  const auto report = storage::apply_staged_changes(*db, storage::ShellStepsAt::AfterCommit);
  ASSERT_TRUE(report.ok()) << (report.icli_error ? report.icli_error->to_string() : "");
  ASSERT_TRUE(address_moved());
  const auto one = interface("vlan 1");
  EXPECT_NE(std::ranges::find(one, "ip address 10.1.1.1 255.255.255.0"), one.end());
}

TEST_F(VlanMoveTest, TheOldInterfaceGoesBeforeTheVlanBlocks) {
  // VLAN 1's own address clashes with the switch's and is refused: VLAN 1 gets none.
  stage(vlan(1, "192.168.1.99", true));
  stage(vlan(5, "SYSTEM", false));
  const IcliLines lines = batch();
  const auto removal = std::ranges::find(lines, "no interface vlan 1");
  ASSERT_NE(removal, lines.end());
  EXPECT_EQ(std::ranges::count(lines, "no interface vlan 1"), 1);
  EXPECT_LT(removal, std::ranges::find(lines, "vlan 1"));
  EXPECT_LT(removal, std::ranges::find(lines, "vlan 5"));

  ASSERT_TRUE(storage::apply_staged_changes(*db, storage::ShellStepsAt::AfterCommit).ok());
  ASSERT_TRUE(address_moved());
  const auto one = interface("vlan 1");
  EXPECT_EQ(std::ranges::find(one, "ip address 192.168.1.20 255.255.255.0"), one.end());

  // Nothing moved in the next apply: no removal at all.
  stage(vlan(5, "SYSTEM", true));
  EXPECT_EQ(std::ranges::count(batch(), "no interface vlan 1"), 0);
  EXPECT_EQ(std::ranges::count(batch(), "no interface vlan 5"), 0);
}

}  // namespace
}  // namespace quarvel
