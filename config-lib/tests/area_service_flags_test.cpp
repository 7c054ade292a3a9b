#include <gtest/gtest.h>

#include "configs/service_flags.hpp"

namespace quarvel {
namespace {

TEST(AreaServiceFlagsTest, NamesMapToTheirFlags) {
  const struct {
    const char* name;
    bool QuarvelProcsConfig::*flag;
  } cases[] = {
      {"stats", &QuarvelProcsConfig::stats_enable},
      {"fans", &QuarvelProcsConfig::fans_enable},
      {"poe", &QuarvelProcsConfig::poe_enable},
      {"power", &QuarvelProcsConfig::power_enable},
      {"watchdog", &QuarvelProcsConfig::watchdog_enable},
  };
  for (const auto& c : cases) {
    auto config = service_flags::default_config();
    EXPECT_EQ(service_flags::service_enabled(config, c.name), true) << c.name;
    ASSERT_TRUE(service_flags::set_service_enabled(config, c.name, false));
    EXPECT_FALSE(config.*c.flag) << c.name;
    EXPECT_EQ(service_flags::service_enabled(config, c.name), false) << c.name;
    config.*c.flag = true;
    EXPECT_EQ(config, service_flags::default_config()) << c.name << " touched another flag";
  }
}

TEST(AreaServiceFlagsTest, UnknownNamesAreRefused) {
  auto config = service_flags::default_config();
  for (const char* name : {"Fans", "FANS", "fan", "", "stats "}) {
    EXPECT_EQ(service_flags::service_enabled(config, name), std::nullopt) << name;
    EXPECT_FALSE(service_flags::set_service_enabled(config, name, false)) << name;
  }
  EXPECT_EQ(config, service_flags::default_config());
}

}  // namespace
}  // namespace quarvel
