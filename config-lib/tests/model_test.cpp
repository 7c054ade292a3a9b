#include <gtest/gtest.h>

#include <cstdlib>

#include "switch_access/switch_access.hpp"
#include "temp_root.hpp"

namespace quarvel {
namespace {

namespace sa = switch_access;
using sa::SwitchModel;

class ModelTest : public ::testing::Test {
 protected:
  void use_model(std::string_view name) { root.write_file("/tmp/switch_model", name); }
  testing::TempRoot root;
};

TEST_F(ModelTest, ParsesModelNames) {
  struct Case {
    const char* name;
    SwitchModel model;
  };
  const Case cases[] = {
      {"ZP8-14-400-IDC", SwitchModel::Port14Idc},  // "IDC" before "DC"
      {"ZP8-14-600-DC", SwitchModel::Port14Dc},
      {"ZP8-14-600-AC", SwitchModel::Port14Ac},
      {"ZP8-8-200-DC", SwitchModel::Port8Dc},
      {"ZP8-6-MINI", SwitchModel::Port6Mini},
      {"xZP8-14-DC-ZP8-6", SwitchModel::Port14Dc},
      {"ZP6-14-600-AC", SwitchModel::Legacy14Ac},
      {"", SwitchModel::Legacy14Ac},
      {"zp8-14-600-ac", SwitchModel::Legacy14Ac},
  };
  for (const auto& c : cases) EXPECT_EQ(sa::parse_model(c.name), c.model) << c.name;
  EXPECT_EQ(static_cast<int>(SwitchModel::Port6Mini), 5);
}

TEST_F(ModelTest, ModelTableRows) {
  struct Row {
    SwitchModel model;
    const char* name;
    sa::PortRange v24, v48, v48h;
    std::uint32_t ports, sfps, fans;
    bool relay, dc, smart_dc, dumb_dc, has_2g5;
  };
  const Row rows[] = {
      {SwitchModel::Legacy14Ac, "ZP6-14-600-AC", {1, 12}, {1, 12}, {1, 8}, 12, 2, 3, 1, 0, 0, 0, 0},
      {SwitchModel::Port14Ac, "ZP8-14-600-AC", {1, 12}, {1, 12}, {1, 8}, 12, 2, 2, 0, 0, 0, 0, 1},
      {SwitchModel::Port14Dc, "ZP8-14-600-DC", {1, 12}, {1, 12}, {1, 8}, 12, 2, 2, 0, 1, 1, 0, 1},
      {SwitchModel::Port14Idc, "ZP8-14-400-IDC", {1, 12}, {1, 12}, {1, 8}, 12, 2, 2, 0, 0, 0, 0, 1},
      {SwitchModel::Port8Dc, "ZP8-8-200-DC", {1, 6}, {1, 6}, {1, 2}, 6, 2, 1, 0, 1, 0, 1, 1},
      {SwitchModel::Port6Mini, "ZP8-6-MINI", {2, 6}, {2, 6}, {2, 2}, 6, 0, 1, 0, 1, 0, 0, 1},
  };
  for (const auto& r : rows) {
    const sa::ModelInfo info = sa::info(r.model);
    EXPECT_EQ(info.model_name, r.name);
    EXPECT_EQ(info.poe_24v_ports, r.v24) << r.name;
    EXPECT_EQ(info.poe_48v_ports, r.v48) << r.name;
    EXPECT_EQ(info.poe_48vh_ports, r.v48h) << r.name;
    EXPECT_EQ(info.port_count, r.ports) << r.name;
    EXPECT_EQ(info.sfp_count, r.sfps) << r.name;
    EXPECT_EQ(info.fan_count, r.fans) << r.name;
    EXPECT_EQ(info.has_user_relay, r.relay) << r.name;
    EXPECT_EQ(info.has_user_input, r.relay) << r.name;
    EXPECT_EQ(info.has_external_temp, r.relay) << r.name;
    EXPECT_EQ(info.has_dc, r.dc) << r.name;
    EXPECT_EQ(info.smart_dc, r.smart_dc) << r.name;
    EXPECT_EQ(info.dumb_dc, r.dumb_dc) << r.name;
    EXPECT_EQ(info.has_2g5, r.has_2g5) << r.name;
    EXPECT_TRUE(info.has_ocp && info.has_power_sensors && info.has_sfp_plus) << r.name;
    EXPECT_EQ(info.serial_port_count, 1u) << r.name;
    EXPECT_EQ(info.power_port_count, 0u) << r.name;
    EXPECT_EQ(sa::parse_model(info.model_name), r.model);
  }
}

TEST_F(ModelTest, CacheIsUsedAsIsAndThePartitionNotRead) {
  root.add_stub("strings", "MODEL=ZP8-8-200-DC\n");
  use_model("ZP8-6-MINI\n");
  EXPECT_EQ(sa::read_model(), "ZP8-6-MINI\n");  // not trimmed
  use_model("");
  EXPECT_EQ(sa::read_model(), "");
  EXPECT_EQ(sa::port_count(true), (std::pair{SwitchModel::Legacy14Ac, 14u}));
  EXPECT_TRUE(root.stub_calls("strings").empty());
}

TEST_F(ModelTest, ReadsTheModelLineAndRefreshesTheCache) {
  struct Case {
    const char* output;
    const char* model;
  };
  const Case cases[] = {
      {"junk\nMAC=00:11:22:33:44:55\nMODEL=ZP8-14-600-DC\nMODEL=ZP8-6-MINI\n", "ZP8-14-600-DC"},
      {"xxMODEL=ZP8-8-200-DC", "ZP8-8-200-DC"},  // after other characters, no line feed
      {"MODEL=A=ZP8-6-MINI\n", "ZP8-6-MINI"},    // text after the last "="
      {"MODEL=\n", ""},
      {"MODEL=ZP8-14-600-AC\r\n", "ZP8-14-600-AC\r"},
      {"MODEL=ZP8-6-\xff\n", "ZP8-6-\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    root.remove("/tmp/switch_model");
    root.add_stub("strings", c.output);
    EXPECT_EQ(sa::read_model(), c.model) << c.output;
    EXPECT_EQ(root.read_file("/tmp/switch_model"), c.model) << c.output;
  }
  const auto calls = root.stub_calls("strings");
  ASSERT_EQ(calls.size(), std::size(cases));
  EXPECT_EQ(calls[0].args, std::vector<std::string>{root.path("/dev/mmcblk0p8")});
}

TEST_F(ModelTest, LookupErrors) {
  root.add_stub("strings", "MAC=1\nMODEL ZP8\n", 1);
  EXPECT_EQ(sa::read_model().error().to_string(), "Couldn't find Model in config partition");
  EXPECT_EQ(sa::port_count(false).error().kind, sa::ModelError::Kind::ModelLineMissing);
  EXPECT_FALSE(sa::model_fan_count());
  EXPECT_FALSE(sa::poe_modes_for_port(1));
  EXPECT_FALSE(sa::model_is_zp8());
  EXPECT_FALSE(root.exists("/tmp/switch_model"));

  const std::string saved = std::getenv("PATH");
  ::setenv("PATH", root.path("/nowhere").c_str(), 1);  // no strings program at all
  const auto unreadable = sa::read_model();
  ::setenv("PATH", saved.c_str(), 1);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().to_string(), "Unable to access config partition");
  EXPECT_EQ((sa::ModelError{sa::ModelError::Kind::ModelValueMissing}).to_string(),
            "Model not found in config model line");
}

TEST_F(ModelTest, PortCounts) {
  struct Case {
    const char* name;
    std::uint32_t with_sfp, without_sfp;
  };
  for (const Case& c :
       {Case{"ZP6-14-600-AC", 14, 12}, Case{"ZP8-14-600-AC", 14, 12}, Case{"ZP8-14-600-DC", 14, 12},
        Case{"ZP8-14-400-IDC", 14, 12}, Case{"ZP8-8-200-DC", 8, 6}, Case{"ZP8-6-MINI", 6, 6}}) {
    use_model(c.name);
    const SwitchModel model = sa::parse_model(c.name);
    EXPECT_EQ(sa::port_count(true), (std::pair{model, c.with_sfp})) << c.name;
    EXPECT_EQ(sa::port_count(false), (std::pair{model, c.without_sfp})) << c.name;
    EXPECT_EQ(sa::model_is_zp8(), model != SwitchModel::Legacy14Ac) << c.name;
    EXPECT_EQ(sa::model_fan_count(), sa::info(model).fan_count) << c.name;
  }
}

TEST_F(ModelTest, PoeModes) {
  using Modes = std::vector<std::string>;
  use_model("ZP8-14-600-AC");
  EXPECT_EQ(sa::poe_modes_for_port(1), (Modes{"OFF", "24V", "48V", "48VH"}));
  EXPECT_EQ(sa::poe_modes_for_port(9), (Modes{"OFF", "24V", "48V"}));
  EXPECT_EQ(sa::poe_modes_for_port(13), (Modes{"OFF"}));
  EXPECT_EQ(sa::poe_modes_for_port(0), (Modes{"OFF"}));
  use_model("ZP8-6-MINI");
  EXPECT_EQ(sa::poe_modes_for_port(1), (Modes{"OFF"}));
  EXPECT_EQ(sa::poe_modes_for_port(2), (Modes{"OFF", "24V", "48V", "48VH"}));
  EXPECT_EQ(sa::poe_modes_for_port(3), (Modes{"OFF", "24V", "48V"}));
  EXPECT_FALSE((sa::PortRange{0, 5}).contains(0));
}

}  // namespace
}  // namespace quarvel
